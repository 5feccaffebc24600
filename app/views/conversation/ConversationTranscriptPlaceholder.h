#pragma once

// A plain stand-in for the transcript until the virtualised transcript view
// takes its place: the entries as simple paragraphs, "You" or the agent's
// name over each, then one QueuedFollowUpRow per queued follow-up message.

#include "app/views/components/ErrorViewEnvironment.h"

#include <QtCore/QHash>
#include <QtCore/QUuid>
#include <QtWidgets/QScrollArea>

#include <functional>
#include <memory>

class QLabel;
class QUndoStack;
class QVBoxLayout;

namespace velko {

class ConversationModel;
class QueuedFollowUpRow;

class ConversationTranscriptPlaceholder : public QScrollArea
{
    Q_OBJECT

public:
    ConversationTranscriptPlaceholder(std::shared_ptr<ConversationModel> model, QString agentName,
                                      std::function<void()> focusComposer, ErrorViewEnvironment errors,
                                      QUndoStack *undoStack, QWidget *parent = nullptr);

    QList<QueuedFollowUpRow *> queuedRows() const;

private:
    void refreshEntries();
    void refreshQueue();

    std::shared_ptr<ConversationModel> m_model;
    QString m_agentName;
    std::function<void()> m_focusComposer;
    ErrorViewEnvironment m_errors;
    QUndoStack *m_undoStack;
    QWidget *m_column;
    QVBoxLayout *m_entries;
    QVBoxLayout *m_queue;
    QHash<QUuid, QueuedFollowUpRow *> m_rows;
    const void *m_watchedQueue = nullptr;
    QMetaObject::Connection m_queueConnection;
};

} // namespace velko
