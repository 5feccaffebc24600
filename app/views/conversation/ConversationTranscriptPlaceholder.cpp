#include "app/views/conversation/ConversationTranscriptPlaceholder.h"

#include "app/conversations/ConversationFollowUpQueue.h"
#include "app/conversations/ConversationModel.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/conversation/QueuedFollowUpRow.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace velko {

ConversationTranscriptPlaceholder::ConversationTranscriptPlaceholder(std::shared_ptr<ConversationModel> model,
                                                                     QString agentName,
                                                                     std::function<void()> focusComposer,
                                                                     ErrorViewEnvironment errors, QUndoStack *undoStack,
                                                                     QWidget *parent)
    : QScrollArea(parent), m_model(std::move(model)), m_agentName(std::move(agentName)),
      m_focusComposer(std::move(focusComposer)), m_errors(std::move(errors)), m_undoStack(undoStack),
      m_column(new QWidget), m_entries(new QVBoxLayout), m_queue(new QVBoxLayout)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(18);
    m_entries->setSpacing(18);
    m_queue->setSpacing(18);
    column->addLayout(m_entries);
    column->addLayout(m_queue);
    column->addStretch(1);
    m_column->setMaximumWidth(820);
    setWidget(m_column);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    connect(m_model.get(), &ConversationModel::transcriptChanged, this,
            &ConversationTranscriptPlaceholder::refreshEntries);
    connect(m_model.get(), &Model::changed, this, &ConversationTranscriptPlaceholder::refreshQueue);
    refreshEntries();
    refreshQueue();
}

QList<QueuedFollowUpRow *> ConversationTranscriptPlaceholder::queuedRows() const
{
    QList<QueuedFollowUpRow *> rows;
    for (int i = 0; i < m_queue->count(); ++i) {
        if (auto *row = qobject_cast<QueuedFollowUpRow *>(m_queue->itemAt(i)->widget()))
            rows.append(row);
    }
    return rows;
}

void ConversationTranscriptPlaceholder::refreshEntries()
{
    while (QLayoutItem *item = m_entries->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto entries = m_model->transcriptEntries();
    if (!entries)
        return;
    for (const auto &entry : *entries) {
        const bool mine = entry.role.is(TranscriptRoleKind::user);
        auto *block = new QWidget(m_column);
        auto *layout = new QVBoxLayout(block);
        layout->setContentsMargins(mine ? 0 : 38, 0, 0, 0);
        layout->setSpacing(2);
        //: Author of the person's own message
        auto *author = new QLabel(mine ? QCoreApplication::translate("ConversationView", "You") : m_agentName, block);
        author->setTextFormat(Qt::PlainText);
        ScaledFont::apply(author, TextStyle::callout, QFont::DemiBold);
        auto *text = new QLabel(entry.text, block);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        ScaledFont::apply(text, TextStyle::body);
        layout->addWidget(author);
        layout->addWidget(text);
        m_entries->addWidget(block);
    }
}

void ConversationTranscriptPlaceholder::refreshQueue()
{
    const auto &queue = m_model->followUpQueue();
    if (queue.get() != m_watchedQueue) {
        // The queue is attached after the model is made.
        m_watchedQueue = queue.get();
        disconnect(m_queueConnection);
        if (queue)
            m_queueConnection =
                connect(queue.get(), &Model::changed, this, &ConversationTranscriptPlaceholder::refreshQueue);
    }
    QList<QUuid> ids;
    if (queue) {
        for (const auto &message : queue->messages())
            ids.append(message.id);
    }
    // Rows of messages that left the queue go; the others keep their widgets.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!ids.contains(it.key())) {
            m_queue->removeWidget(it.value());
            it.value()->hide();
            it.value()->deleteLater();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = 0; i < ids.size(); ++i) {
        QueuedFollowUpRow *row = m_rows.value(ids[i]);
        if (!row) {
            row = new QueuedFollowUpRow(m_model, ids[i], m_focusComposer, m_errors, m_undoStack, m_column);
            m_rows.insert(ids[i], row);
        }
        m_queue->removeWidget(row);
        m_queue->insertWidget(i, row);
    }
}

} // namespace velko
