#pragma once

// One window-modal dialog at a time over the conversation's window. Qt has no
// sheets that stack: a dialog asked for while another is up waits, and when
// the shown one closes the next waiting one opens, in a fixed order of slots
// (the run's pause-and-refine, the export's alert and progress, then the
// tool sheet, the permissions confirmation and the screenshot alert). Each slot holds at most one
// request; asking again for a waiting slot replaces its request.
//
//   queue->request(ConversationDialogQueue::Slot::autonomy,
//                  [](QWidget *parent) { return new QMessageBox(parent); },
//                  [this] { m_pendingAutonomy.reset(); });
//   queue->withdraw(ConversationDialogQueue::Slot::autonomy);  // closes it, or drops the request

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <array>
#include <functional>
#include <optional>

namespace velko {

class ConversationDialogQueue : public QObject
{
    Q_OBJECT

public:
    // In the order waiting dialogs open.
    enum class Slot { refinement, exportFailure, exportProgress, tool, autonomy, captureError };
    static constexpr int slotCount = 6;

    // Makes the dialog, parented to the window; the queue opens it with open().
    using Factory = std::function<QDialog *(QWidget *window)>;

    explicit ConversationDialogQueue(QWidget *window);
    ~ConversationDialogQueue() override;

    // Asks for a dialog in the slot. `closed` runs when the person closes it
    // (any button, Escape), not when it is withdrawn.
    void request(Slot slot, Factory make, std::function<void()> closed = {});
    // Closes the slot's dialog without running its `closed`, or drops its request.
    void withdraw(Slot slot);
    // Withdraws every slot.
    void clear();

    std::optional<Slot> shownSlot() const { return m_shownSlot; }
    QDialog *shownDialog() const { return m_shown.data(); }
    bool isRequested(Slot slot) const;
    // The slots waiting behind the shown dialog, in the order they will open.
    QList<Slot> waitingSlots() const;

signals:
    void shownChanged();

private:
    struct Request
    {
        Factory make;
        std::function<void()> closed;
    };

    void showNext();
    void dialogFinished(QDialog *dialog);

    QPointer<QWidget> m_window;
    std::array<std::optional<Request>, slotCount> m_requests;
    std::optional<Slot> m_shownSlot;
    QPointer<QDialog> m_shown;
    bool m_showing = false;
};

} // namespace velko
