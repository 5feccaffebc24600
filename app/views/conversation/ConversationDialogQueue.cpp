#include "app/views/conversation/ConversationDialogQueue.h"

namespace velko {

ConversationDialogQueue::ConversationDialogQueue(QWidget *window) : QObject(window), m_window(window) {}

ConversationDialogQueue::~ConversationDialogQueue()
{
    if (m_shown) {
        m_shown->disconnect(this);
        delete m_shown.data();
    }
}

void ConversationDialogQueue::request(Slot slot, Factory make, std::function<void()> closed)
{
    const auto index = std::size_t(slot);
    if (m_shownSlot == slot && m_shown) {
        // The slot's dialog is up: it stays; the new close handler takes over.
        m_requests[index]->closed = std::move(closed);
        return;
    }
    m_requests[index] = Request{std::move(make), std::move(closed)};
    showNext();
}

void ConversationDialogQueue::withdraw(Slot slot)
{
    const auto index = std::size_t(slot);
    m_requests[index].reset();
    if (m_shownSlot == slot) {
        QDialog *dialog = m_shown.data();
        m_shownSlot.reset();
        m_shown = nullptr;
        if (dialog) {
            dialog->disconnect(this);
            dialog->hide();
            dialog->deleteLater();
        }
        emit shownChanged();
        showNext();
    }
}

void ConversationDialogQueue::clear()
{
    for (int i = slotCount - 1; i >= 0; --i)
        m_requests[std::size_t(i)].reset();
    if (m_shownSlot)
        withdraw(*m_shownSlot);
}

bool ConversationDialogQueue::isRequested(Slot slot) const
{
    return m_requests[std::size_t(slot)].has_value();
}

QList<ConversationDialogQueue::Slot> ConversationDialogQueue::waitingSlots() const
{
    QList<Slot> waiting;
    for (int i = 0; i < slotCount; ++i) {
        if (m_requests[std::size_t(i)] && m_shownSlot != Slot(i))
            waiting.append(Slot(i));
    }
    return waiting;
}

void ConversationDialogQueue::showNext()
{
    if (m_shownSlot || m_showing || !m_window)
        return;
    for (int i = 0; i < slotCount; ++i) {
        auto &request = m_requests[std::size_t(i)];
        if (!request)
            continue;
        m_showing = true;
        QDialog *dialog = request->make ? request->make(m_window) : nullptr;
        m_showing = false;
        if (!dialog) {
            request.reset();
            continue;
        }
        m_shownSlot = Slot(i);
        m_shown = dialog;
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QDialog::finished, this, [this, dialog]() { dialogFinished(dialog); });
        emit shownChanged();
        dialog->open();
        return;
    }
}

void ConversationDialogQueue::dialogFinished(QDialog *dialog)
{
    if (dialog != m_shown || !m_shownSlot)
        return;
    const auto index = std::size_t(*m_shownSlot);
    std::function<void()> closed = m_requests[index] ? std::move(m_requests[index]->closed) : nullptr;
    m_requests[index].reset();
    m_shownSlot.reset();
    m_shown = nullptr;
    dialog->disconnect(this);
    dialog->deleteLater();
    if (closed)
        closed();
    emit shownChanged();
    showNext();
}

} // namespace velko
