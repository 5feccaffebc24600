#include "app/views/conversation/QueuedFollowUpList.h"

#include "app/conversations/ConversationFollowUpQueue.h"
#include "app/conversations/ConversationModel.h"
#include "app/views/conversation/QueuedFollowUpRow.h"

#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace velko {

QueuedFollowUpList::QueuedFollowUpList(std::shared_ptr<ConversationModel> model, std::function<void()> focusComposer,
                                       ErrorViewEnvironment errors, QUndoStack *undoStack, QWidget *parent)
    : QScrollArea(parent), m_model(std::move(model)), m_focusComposer(std::move(focusComposer)),
      m_errors(std::move(errors)), m_undoStack(undoStack), m_column(new QWidget), m_layout(new QVBoxLayout(m_column))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(18);
    setWidget(m_column);
    connect(m_model.get(), &Model::changed, this, &QueuedFollowUpList::refresh);
    refresh();
}

QList<QueuedFollowUpRow *> QueuedFollowUpList::rows() const
{
    QList<QueuedFollowUpRow *> rows;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (auto *row = qobject_cast<QueuedFollowUpRow *>(m_layout->itemAt(i)->widget()))
            rows.append(row);
    }
    return rows;
}

QSize QueuedFollowUpList::sizeHint() const
{
    // As tall as the rows, up to a third of the window; beyond that it scrolls.
    const int rowsHeight = m_column->sizeHint().height();
    const int limit = window() ? std::max(window()->height() / 3, 120) : 240;
    return QSize(QScrollArea::sizeHint().width(), std::min(rowsHeight, limit));
}

void QueuedFollowUpList::refresh()
{
    const auto &queue = m_model->followUpQueue();
    if (queue.get() != m_watchedQueue) {
        // The queue is attached after the model is made.
        m_watchedQueue = queue.get();
        disconnect(m_queueConnection);
        if (queue)
            m_queueConnection = connect(queue.get(), &Model::changed, this, &QueuedFollowUpList::refresh);
    }
    QList<QUuid> ids;
    if (queue) {
        for (const auto &message : queue->messages())
            ids.append(message.id);
    }
    // Rows of messages that left the queue go; the others keep their widgets.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!ids.contains(it.key())) {
            m_layout->removeWidget(it.value());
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
        m_layout->removeWidget(row);
        m_layout->insertWidget(i, row);
    }
    setVisible(!ids.isEmpty());
    updateGeometry();
}

} // namespace velko
