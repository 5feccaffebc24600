#pragma once

// WorkspaceWindowActivity: follows one main window's place among the
// person's windows and its width. When the window comes to the front (the
// application active and the window the active one) it registers the
// window's session as the place where the decision centre shows things (the
// most recently activated window wins), re-reads the notification permission
// and refreshes the session when the last refresh is more than a minute old.
// It tells the window, only when the answer changes, whether its width has
// room for three columns (sidebar, detail, inspector).
//
//   activity.attach(window(), session, model, [this](bool fits) { ... }, 980);
//   activity.detach();   // when the content goes away
//
// Main thread only; it holds the window, the session and the model weakly.

#include "sdk/core/async/Clock.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velko {

class AppModel;
class DecisionPresenter;
class WorkspaceSession;

class WorkspaceWindowActivity : public QObject
{
    Q_OBJECT
public:
    // More than this since the last refresh: coming to the front refreshes.
    static constexpr std::chrono::seconds refreshInterval{60};

    explicit WorkspaceWindowActivity(QObject *parent = nullptr);
    ~WorkspaceWindowActivity() override;

    void attach(QWidget *window, const std::shared_ptr<WorkspaceSession> &session,
                const std::shared_ptr<AppModel> &model, std::function<void(bool)> roomChanged,
                double minimumThreeColumnWidth);
    void detach();

    bool isActive() const { return m_isActive; }
    bool isAttached() const { return m_window != nullptr; }
    std::optional<bool> hasRoomForThreeColumns() const { return m_hasRoom; }
    // The window's refresh action sets it to now before it refreshes.
    void noteRefresh();
    const std::optional<QUuid> &presenterToken() const { return m_presenterToken; }

signals:
    // isActive changed.
    void activeChanged(bool active);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void install(QWidget *window, const std::shared_ptr<WorkspaceSession> &session,
                 const std::shared_ptr<AppModel> &model, std::function<void(bool)> roomChanged, double width);
    void updateActivity();
    void evaluateRoom();
    void scheduleRoom();

    QPointer<QWidget> m_window;
    std::weak_ptr<WorkspaceSession> m_session;
    std::weak_ptr<AppModel> m_model;
    QMetaObject::Connection m_appState;
    std::optional<QUuid> m_presenterToken;
    // The decision centre holds its presenter weakly: this keeps it.
    std::shared_ptr<DecisionPresenter> m_presenter;
    std::chrono::nanoseconds m_lastRefresh;
    double m_minimumThreeColumnWidth = 0;
    std::optional<bool> m_hasRoom;
    std::function<void(bool)> m_roomChanged;
    bool m_isActive = false;
    bool m_roomScheduled = false;
    // A generation per attachment: deferred work of an earlier one does nothing.
    quint64 m_attachment = 0;
};

} // namespace velko
