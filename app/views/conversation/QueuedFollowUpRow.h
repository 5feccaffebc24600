#pragma once

// One follow-up message waiting in the conversation's queue, shown in the
// transcript below the running reply: what will happen to it ("Queued After
// This Run", "Sending Queued Message…", "Review Queued Message", "Queued
// Message Wasn't Sent"), its text and files, why the queue waits or stopped,
// the recovery that fits, and "Edit" and "Remove from Queue" (with undo).
// Keeps no state: it redraws from the model and its queue, and shows nothing
// once the message has left the queue.
//
//   auto *row = new velko::QueuedFollowUpRow(model, message.id, [composer] { composer->setFocus(); },
//                                            environment, transcript);

#include "app/conversations/QueuedFollowUp.h"
#include "app/views/components/ErrorViewEnvironment.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QUndoStack;
class QVBoxLayout;

namespace velko {

class ConversationModel;
class ConversationSymbolLabel;
class ErrorActionsView;

class QueuedFollowUpRow : public QWidget
{
    Q_OBJECT

public:
    QueuedFollowUpRow(std::shared_ptr<ConversationModel> model, const QUuid &messageID,
                      std::function<void()> focusComposer, ErrorViewEnvironment errors, QUndoStack *undoStack,
                      QWidget *parent = nullptr);
    ~QueuedFollowUpRow() override;

    const QUuid &messageID() const { return m_messageID; }
    // The message as the queue holds it now; none once it has left.
    std::optional<QueuedFollowUp> message() const;

    QString title() const;
    QString messageText() const;
    QStringList attachmentNames() const;
    // The state notice shown (ended, suspended, review, or the error's text); empty when none.
    QString noticeText() const;
    // The queue notes shown on the first message, in order.
    QStringList queueNotes() const;
    QPushButton *editButton() const { return m_edit; }
    QPushButton *removeButton() const { return m_remove; }
    QPushButton *tryAgainButton() const { return m_tryAgain; }
    QPushButton *reviewButton() const { return m_review; }
    ErrorActionsView *errorActions() const { return m_errorActions; }

    static QString stateTitle(const QueuedFollowUp::State &state, bool suspended);
    static QString queuedTitle();
    static QString endedNotice();
    static QString suspendedNotice();
    static QString needsReviewNotice();
    static QString openModelNote();
    static QString memoryQueueNote();

private:
    void refresh();

    std::shared_ptr<ConversationModel> m_model;
    QUuid m_messageID;
    std::function<void()> m_focusComposer;
    ErrorViewEnvironment m_errors;
    QPointer<QUndoStack> m_undoStack;
    ConversationSymbolLabel *m_title;
    QLabel *m_text;
    QWidget *m_files;
    QVBoxLayout *m_filesLayout;
    QLabel *m_notice;
    QPushButton *m_review;
    QPushButton *m_tryAgain;
    ErrorActionsView *m_errorActions = nullptr;
    QLabel *m_explanationNote;
    QLabel *m_openModelNote;
    QLabel *m_memoryNote;
    QWidget *m_sending;
    QPushButton *m_edit;
    QPushButton *m_remove;
    QStringList m_shownFiles;
};

} // namespace velko
