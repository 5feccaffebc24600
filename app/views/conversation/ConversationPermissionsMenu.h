#pragma once

// The "Agent Permissions" control of the main window's toolbar: it shows
// when the conversation's agent asks before acting (its autonomy level,
// which holds for all of the agent's conversations), lets the person change
// it, and opens the agent's settings, skill catalog and MCP servers. It does
// not act itself: it calls the closures it is given, which the toolbar turns
// into composer command requests for the shown conversation.

#include "app/agents/AutonomyLevel.h"

#include <QtWidgets/QToolButton>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace velko {

class AgentConfiguration;

class ConversationPermissionsMenu : public QToolButton
{
    Q_OBJECT

public:
    ConversationPermissionsMenu(std::shared_ptr<AgentConfiguration> configuration, QString agentName,
                                std::function<void(AutonomyLevel)> chooseAutonomy,
                                std::function<void(const QString &command)> open, QWidget *parent = nullptr);
    ~ConversationPermissionsMenu() override;

    // The stored level; none when unrecognised or without a configuration.
    std::optional<AutonomyLevel> storedLevel() const;
    bool isSaving() const;
    // The menu as it stands now (rebuilt before it opens and on every change).
    QMenu *permissionsMenu() const { return m_menu; }
    // The picker's options, "Agent Settings…" and the others, by their text.
    QAction *action(const QString &text) const;

    static QString toolbarTitle(std::optional<AutonomyLevel> level);
    static QString levelDescription(std::optional<AutonomyLevel> level);
    static QString optionText(AutonomyLevel level);

private:
    void refresh();
    void rebuildMenu();

    std::shared_ptr<AgentConfiguration> m_configuration;
    QString m_agentName;
    std::function<void(AutonomyLevel)> m_chooseAutonomy;
    std::function<void(const QString &)> m_open;
    QMenu *m_menu;
};

} // namespace velko
