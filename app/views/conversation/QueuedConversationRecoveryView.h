#pragma once

// The sheet in which the person reviews the queued follow-ups of a
// conversation that can no longer take them: where they were going, the
// messages and the unsent draft, a warning that one may already have been
// delivered, and "Copy Text", "Close" and "Restore Draft" (which puts them
// into a new draft with the same agent; nothing is sent). Keeps no state: it
// redraws from the workspace session, which closes it once a restore went
// through.
//
// QueuedConversationRecoveryHost opens the sheet on a window while the
// session holds a recovery under review, and closes it when the review ends.

#include "app/conversations/WorkspaceSession.h"
#include "app/views/components/ErrorViewEnvironment.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velko {

class ErrorActionsView;

class QueuedConversationRecoveryView : public QDialog
{
    Q_OBJECT

public:
    QueuedConversationRecoveryView(std::shared_ptr<WorkspaceSession> workspace, QueuedConversationRecovery recovery,
                                   ErrorViewEnvironment errors, QWidget *parent = nullptr);
    ~QueuedConversationRecoveryView() override;

    const QueuedConversationRecovery &recovery() const { return m_recovery; }

    // The queued texts, then the unsent draft's, empty ones left out, a blank line between.
    static QString copyText(const QueuedConversationRecovery &recovery);

    void copyToPasteboard();
    void close();
    void showExistingDraft();
    void retryRestore(const QUuid &errorID);

    QString destinationText() const;
    QString blockReasonText() const;
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *restoreButton() const { return m_restore; }
    QPushButton *showDraftButton() const { return m_showDraft; }
    ErrorActionsView *errorActions() const { return m_errorActions; }
    bool isSaving() const;

protected:
    void reject() override;

private:
    void refresh();

    std::shared_ptr<WorkspaceSession> m_workspace;
    QueuedConversationRecovery m_recovery;
    ErrorViewEnvironment m_errors;
    QLabel *m_destination;
    QLabel *m_reason;
    QPushButton *m_showDraft;
    QLabel *m_errorText;
    QVBoxLayout *m_listLayout;
    ErrorActionsView *m_errorActions = nullptr;
    QWidget *m_saving;
    QPushButton *m_copy;
    QPushButton *m_close;
    QPushButton *m_restore;
};

class QueuedConversationRecoveryHost : public QObject
{
    Q_OBJECT

public:
    QueuedConversationRecoveryHost(std::shared_ptr<WorkspaceSession> workspace, ErrorViewEnvironment errors,
                                   QWidget *window);
    ~QueuedConversationRecoveryHost() override;

    QueuedConversationRecoveryView *sheet() const { return m_sheet; }

private:
    void refresh();

    std::weak_ptr<WorkspaceSession> m_workspace;
    ErrorViewEnvironment m_errors;
    QPointer<QWidget> m_window;
    QPointer<QueuedConversationRecoveryView> m_sheet;
};

} // namespace velko
