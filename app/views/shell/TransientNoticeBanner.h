#pragma once

// TransientNoticeBanner: a short-lived notice of a main window (a title and a
// message, no decision) laid over the top of the detail. It is announced to
// the screen reader when it appears and closes itself after 8 seconds; while
// the pointer rests on it, it checks again every second and closes once the
// pointer has left. While a screen reader is active it closes only through
// its close button ("Dismiss"), a new notice or the session.

#include "app/conversations/WorkspaceNotice.h"

#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>

class QLabel;
class QToolButton;

namespace velko {

class AccessibilityAnnouncer;

class TransientNoticeBanner : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds showFor{8};
    static constexpr std::chrono::seconds recheckEvery{1};

    // `dismiss` clears the session's notice when it is still this one.
    TransientNoticeBanner(WorkspaceNotice notice, std::function<void()> dismiss, AccessibilityAnnouncer *announcer,
                          QWidget *parent = nullptr);
    ~TransientNoticeBanner() override;

    const WorkspaceNotice &notice() const { return m_notice; }
    bool isHovered() const { return m_hovered; }
    QToolButton *closeButton() const { return m_close; }

    // Whether a screen reader follows the application (then the banner stays).
    static std::function<bool()> screenReaderIsActive;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static vrax::Task<> lifeTask(QPointer<TransientNoticeBanner> self);

    WorkspaceNotice m_notice;
    std::function<void()> m_dismiss;
    AccessibilityAnnouncer *m_announcer = nullptr;
    QToolButton *m_close = nullptr;
    bool m_hovered = false;
    vrax::TaskHandle<> m_life;
};

} // namespace velko
