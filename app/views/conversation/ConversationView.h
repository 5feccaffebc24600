#pragma once

// The detail of the main window while a conversation is selected: the
// transcript, a top bar with the subtitle (who the conversation is with) and
// the context meter, and a bottom bar that stacks
// the conversation's notes over the composer: the status banner (offline,
// reconnecting, a lost stream, the last failed action), the archived banner,
// the hired-agent banner, then exactly one of the ended-conversation bar, the
// composer and the read-only note. The bottom bar never takes the room the
// transcript needs for four lines of text plus 32 pixels (at least 120).
//
// It speaks run events (a decision the run waits for, urgently; the end of a
// reply), loads a conversation that was never loaded when it is first shown,
// and keeps the hire of a hired agent current while it is open. It keeps only
// presentation state; everything it shows comes from the conversation model
// and the window's workspace session.
//
//   auto *view = new velko::ConversationView(model, selection, title, agentName, projectName,
//                                            connectivity, environment, detailPane);

#include "app/agents/AgentHire.h"
#include "app/conversations/ConversationSelection.h"
#include "app/conversations/RunAnnouncement.h"
#include "app/views/conversation/ConversationEnvironment.h"
#include "app/views/conversation/ConversationSymbolLabel.h"
#include "app/views/shell/FocusedActionPublisher.h"

#include "sdk/core/async/TaskHandle.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QLabel;
class QMimeData;
class QPushButton;
class QVBoxLayout;

namespace velko {

class ComposerView;
class ConnectivityMonitor;
class TranscriptView;
class ConversationDialogQueue;
class ConversationRunRefinement;
class ConversationExportFlow;
class ConversationToolsPresenter;
class ContextMeterView;
class ConversationModel;
class EndedConversationBar;
class HiredAgentBanner;
class InlineFilePreviewPresenter;
class StatusBanner;
class WorkspaceSession;

class ConversationView : public QWidget, public FocusedActionPublisher
{
    Q_OBJECT

public:
    ConversationView(std::shared_ptr<ConversationModel> model, ConversationSelection selection, QString title,
                     QString agentName, std::optional<QString> projectName,
                     std::shared_ptr<ConnectivityMonitor> connectivity, ConversationEnvironment environment,
                     QWidget *parent = nullptr);
    ~ConversationView() override;

    const std::shared_ptr<ConversationModel> &model() const { return m_model; }
    const ConversationSelection &selection() const { return m_selection; }
    const QString &title() const { return m_title; }
    // "Agent · AI agent", "Project · Agent · Hired"…
    QString subtitle() const;
    // Where the subtitle shows: the line above the transcript, beside the context meter.
    QLabel *subtitleLabel() const { return m_subtitleLabel; }

    // The parts, for the window and for tests.
    TranscriptView *transcript() const { return m_transcript; }
    ComposerView *composer() const { return m_composer; }
    QWidget *bottomBar() const { return m_bottomBar; }
    StatusBanner *statusBanner() const { return m_status; }
    QWidget *archivedBanner() const { return m_archived; }
    QPushButton *unarchiveButton() const { return m_unarchive; }
    HiredAgentBanner *hiredAgentBanner() const { return m_hired; }
    EndedConversationBar *endedBar() const { return m_ended; }
    ConversationSymbolLabel *readOnlyNote() const { return m_readOnly; }
    QString readOnlyText() const;
    ContextMeterView *contextMeter() const { return m_meter; }
    ConversationDialogQueue *dialogs() const { return m_dialogs; }
    ConversationToolsPresenter *tools() const { return m_tools; }
    ConversationExportFlow *exportFlow() const { return m_export; }
    // The preview of the files inside the conversation's messages, and their save failures.
    InlineFilePreviewPresenter *filePreviews() const { return m_filePreviews; }
    // What the window gave this conversation: recovery actions, stored flags.
    const ConversationEnvironment &environment() const { return m_environment; }

    // The presence of the conversation's hired agent; none without a hire
    // (or without a workspace or an agent record).
    std::optional<AgentHire::Presence> hirePresence() const;
    // Whether files dropped on the transcript are taken.
    bool canAcceptTranscriptDrop() const;
    // A drag with files hovers over the transcript (and the highlight shows).
    bool isTranscriptDropTargeted() const { return m_dropTargeted; }
    // The conversation's commands for the menus: export, share, attach.
    std::shared_ptr<ConversationActions> conversationActions() const override { return m_actions; }

    // The most the bottom bar may take of a height: the height less four
    // lines of body text at the scale plus 32 (at least 120), never below 0.
    static int bottomBarMaxHeight(int height, double textScale);
    static QString subtitleText(const QString &agentName, const std::optional<QString> &projectName,
                                const std::optional<QString> &hireLabel);
    static QString archivedText();
    static QString unarchiveTitle();
    static QString readOnlyText(const std::optional<QString> &refusal);

signals:
    void subtitleChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void refreshArchived();
    void refreshHire();
    void refreshContext();
    void refreshRefinement();
    void watchAnnouncements();
    void unarchive();
    void openNewHireCommand();
    void applyBottomBarHeight();
    void takeFocusRequest();
    void setDropTargeted(bool targeted);
    bool acceptDrop(const QMimeData *data);
    std::shared_ptr<WorkspaceSession> workspace() const { return m_environment.workspace.lock(); }

    std::shared_ptr<ConversationModel> m_model;
    ConversationSelection m_selection;
    QString m_title;
    QString m_agentName;
    std::optional<QString> m_projectName;
    std::shared_ptr<ConnectivityMonitor> m_connectivity;
    ConversationEnvironment m_environment;

    QWidget *m_topBar;
    QLabel *m_subtitleLabel = nullptr;
    ContextMeterView *m_meter = nullptr;
    TranscriptView *m_transcript;
    QWidget *m_bottomBar;
    QVBoxLayout *m_bottomLayout;
    StatusBanner *m_status;
    QWidget *m_archived;
    QPushButton *m_unarchive;
    HiredAgentBanner *m_hired;
    EndedConversationBar *m_ended = nullptr;
    ComposerView *m_composer = nullptr;
    ConversationSymbolLabel *m_readOnly;
    ConversationDialogQueue *m_dialogs;
    ConversationToolsPresenter *m_tools;
    ConversationExportFlow *m_export;
    InlineFilePreviewPresenter *m_filePreviews;

    std::optional<RunAnnouncement::State> m_announcementState;
    QString m_subtitle;
    bool m_loadedOnce = false;
    vrax::TaskHandle<> m_unarchiveTask;
    std::shared_ptr<ConversationActions> m_actions;
    QWidget *m_dropHighlight = nullptr;
    bool m_dropTargeted = false;
    std::weak_ptr<ConversationRunRefinement> m_requestedRefinement;
};

} // namespace velko
