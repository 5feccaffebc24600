#pragma once

// AgentsInspector: the Participants tab of the conversation inspector: the
// conversation's own agent and every agent it brought in, each with what
// happened between them (runs started for it, messages sent to it, tasks
// assigned to it); local machines are marked as such. A row's menu shows the
// agent on the Agents page or starts a conversation with it. While the tab
// shows, the participants' profiles are read into the workspace's agent
// directory (only when the key may read agents).

#include "app/agents/Participant.h"
#include "app/agents/mascot/AgentFace.h"

#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QListWidget;
class QVBoxLayout;

namespace velko {

class AgentDirectory;
class ConversationModel;
class WorkspaceSession;

struct AgentsInspectorSetup
{
    std::shared_ptr<AgentDirectory> agents;
    QSet<QString> scopes;
    std::optional<QString> headAgentId; // the company's Head Agent
    std::function<QString(const std::optional<QString> &agentId)> agentName;
    std::function<std::optional<AgentFace>(const std::optional<QString> &agentId)> agentFace;
    // Whether the person may start a conversation with the agent, and does so.
    std::function<bool(const QString &agentId)> canTalk;
    std::function<void(const QString &agentId)> talk;
    // Shows the Agents page; empty: not offered.
    std::function<void(const QString &agentId)> showAgent;

    static AgentsInspectorSetup forWorkspace(const std::shared_ptr<WorkspaceSession> &workspace);
};

class AgentsInspector : public QWidget
{
    Q_OBJECT

public:
    AgentsInspector(std::shared_ptr<ConversationModel> model, AgentsInspectorSetup setup, QWidget *parent = nullptr);
    ~AgentsInspector() override;

    QListWidget *list() const { return m_list; }
    // Per row: its name and its caption.
    QList<QPair<QString, QString>> rowTexts() const;
    // The texts under the rows: status line and permission notes.
    QStringList noteTexts() const;
    // The entries of a participant's menu, in order.
    QStringList menuTexts(const std::optional<QString> &participantId) const;
    void triggerMenuEntry(const QString &participantId, const QString &entry);

    // The caption of a participant's row.
    QString captionText(const Participant &participant, const std::optional<QString> &name) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool has(const QString &scope) const;
    std::optional<QString> nameOf(const Participant &participant) const;
    void scheduleRebuild();
    void rebuild();
    void loadProfiles();
    QList<QPair<QString, std::function<void()>>> menuEntries(const QString &participantId) const;

    std::shared_ptr<ConversationModel> m_model;
    AgentsInspectorSetup m_setup;
    QVBoxLayout *m_column = nullptr;
    QListWidget *m_list = nullptr;
    QWidget *m_notes = nullptr;
    QList<Participant> m_participants;
    QStringList m_loadedIds;
    bool m_rebuildQueued = false;
};

} // namespace velko
