#pragma once

// The follow-up messages waiting in the conversation's queue, one
// QueuedFollowUpRow each in queue order, below the transcript. Rows of
// messages that stay keep their widgets; it hides itself when the queue is
// empty.

#include "app/views/components/ErrorViewEnvironment.h"

#include <QtCore/QHash>
#include <QtCore/QUuid>
#include <QtWidgets/QScrollArea>

#include <functional>
#include <memory>

class QUndoStack;
class QVBoxLayout;

namespace velko {

class ConversationModel;
class QueuedFollowUpRow;

class QueuedFollowUpList : public QScrollArea
{
    Q_OBJECT

public:
    QueuedFollowUpList(std::shared_ptr<ConversationModel> model, std::function<void()> focusComposer,
                       ErrorViewEnvironment errors, QUndoStack *undoStack, QWidget *parent = nullptr);

    QList<QueuedFollowUpRow *> rows() const;
    QSize sizeHint() const override;

private:
    void refresh();

    std::shared_ptr<ConversationModel> m_model;
    std::function<void()> m_focusComposer;
    ErrorViewEnvironment m_errors;
    QUndoStack *m_undoStack;
    QWidget *m_column;
    QVBoxLayout *m_layout;
    QHash<QUuid, QueuedFollowUpRow *> m_rows;
    const void *m_watchedQueue = nullptr;
    QMetaObject::Connection m_queueConnection;
};

} // namespace velko
