#include "app/views/shell/WorkspaceWindowActivity.h"

#include "app/conversations/WorkspaceSession.h"
#include "app/decisions/DecisionCenter.h"
#include "app/shell/AppModel.h"
#include "app/shell/WorkspaceDecisionPresenter.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>

namespace velko {

WorkspaceWindowActivity::WorkspaceWindowActivity(QObject *parent)
    : QObject(parent), m_lastRefresh(vrax::Clock::current().monotonicNow())
{
}

WorkspaceWindowActivity::~WorkspaceWindowActivity()
{
    // Removes the observers only: the registration and the session stay as they are.
    if (m_window)
        m_window->removeEventFilter(this);
    QObject::disconnect(m_appState);
}

void WorkspaceWindowActivity::attach(QWidget *window, const std::shared_ptr<WorkspaceSession> &session,
                                     const std::shared_ptr<AppModel> &model, std::function<void(bool)> roomChanged,
                                     double minimumThreeColumnWidth)
{
    if (m_window && window == m_window.data()) {
        if (m_session.lock() == session)
            return;
    } else if (!m_window && !window) {
        if (m_session.lock() == session)
            return;
    }
    detach();
    if (window)
        install(window, session, model, std::move(roomChanged), minimumThreeColumnWidth);
}

void WorkspaceWindowActivity::install(QWidget *window, const std::shared_ptr<WorkspaceSession> &session,
                                      const std::shared_ptr<AppModel> &model, std::function<void(bool)> roomChanged,
                                      double width)
{
    ++m_attachment;
    m_window = window;
    m_session = session;
    m_model = model;
    m_minimumThreeColumnWidth = width;
    m_roomChanged = std::move(roomChanged);
    window->installEventFilter(this);
    m_appState = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this]() { updateActivity(); });
    const quint64 attachment = m_attachment;
    QTimer::singleShot(0, this, [this, attachment]() {
        if (attachment != m_attachment || !m_window)
            return;
        updateActivity();
        evaluateRoom();
    });
}

void WorkspaceWindowActivity::detach()
{
    if (m_window)
        m_window->removeEventFilter(this);
    QObject::disconnect(m_appState);
    m_appState = {};
    ++m_attachment;
    if (const auto session = m_session.lock())
        session->isWindowActive = false;
    if (m_presenterToken) {
        if (const auto model = m_model.lock())
            model->decisions()->unregisterPresenter(*m_presenterToken);
        m_presenterToken.reset();
    }
    m_presenter.reset();
    if (m_isActive) {
        m_isActive = false;
        emit activeChanged(false);
    }
    m_window = nullptr;
    m_session.reset();
    m_model.reset();
    m_hasRoom.reset();
    m_roomChanged = nullptr;
    m_roomScheduled = false;
}

void WorkspaceWindowActivity::noteRefresh()
{
    m_lastRefresh = vrax::Clock::current().monotonicNow();
}

bool WorkspaceWindowActivity::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.data()) {
        switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::ActivationChange:
            updateActivity();
            break;
        case QEvent::Resize:
            scheduleRoom();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WorkspaceWindowActivity::updateActivity()
{
    const bool appActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    const bool active = appActive && m_window && m_window->isActiveWindow();
    if (active == m_isActive)
        return;
    m_isActive = active;
    emit activeChanged(active);
    const auto session = m_session.lock();
    if (session)
        session->isWindowActive = active;
    if (!active)
        return;
    const auto model = m_model.lock();
    if (!session || !model)
        return;
    m_presenter = std::make_shared<WorkspaceDecisionPresenter>(session);
    m_presenterToken = model->decisions()->registerPresenter(m_presenter);
    model->tasks().spawn(model->decisions()->refreshPermission());
    const auto now = vrax::Clock::current().monotonicNow();
    if (now - m_lastRefresh > refreshInterval) {
        m_lastRefresh = now;
        session->windowDidBecomeActive();
    }
}

void WorkspaceWindowActivity::scheduleRoom()
{
    if (m_roomScheduled)
        return;
    m_roomScheduled = true;
    const quint64 attachment = m_attachment;
    QTimer::singleShot(0, this, [this, attachment]() {
        if (attachment != m_attachment)
            return;
        m_roomScheduled = false;
        evaluateRoom();
    });
}

void WorkspaceWindowActivity::evaluateRoom()
{
    if (!m_window)
        return;
    const bool fits = m_window->width() >= m_minimumThreeColumnWidth;
    if (m_hasRoom == fits)
        return;
    m_hasRoom = fits;
    if (m_roomChanged)
        m_roomChanged(fits);
}

} // namespace velko
