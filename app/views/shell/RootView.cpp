#include "app/views/shell/RootView.h"

#include "app/auth/AuthController.h"
#include "app/shell/AppModel.h"
#include "app/views/shell/MainWindow.h"
#include "app/views/shell/PhaseScreens.h"
#include "app/views/signin/AIConsentView.h"
#include "app/views/signin/SignInView.h"
#include "app/views/signin/WorkspacePickerView.h"
#include "app/views/signin/WorkspaceProvisioningView.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMessageBox>

namespace velko {

namespace {

// What makes a phase's screen different from the one shown: the phase with
// its payload, and on the sign-in screen the failure it reports.
QString rootScreenKey(const AuthController &auth)
{
    const AuthPhase &phase = auth.phase();
    QString key = QString::number(int(phase.kind()));
    if (const SignInMethod *method = phase.method())
        key += QStringLiteral("/m") + QString::number(int(*method));
    if (const AppError *error = phase.error())
        key += QStringLiteral("/e") + error->title() + error->message();
    // The main window of the ready phase stays while its company stays.
    if (const Identity *identity = phase.identity())
        key += QStringLiteral("/w") + identity->workspace.id
               + (phase.is(AuthPhase::Kind::ready) ? QString() : identity->workspace.name);
    // The sign-in screen, the company picker and the head-agent set-up follow
    // their phase's later values themselves and keep what the person typed.
    if (const WorkspaceProvisioning *p = phase.provisioning())
        key += QStringLiteral("/p") + p->workspace.id;
    return key;
}

} // namespace

namespace {

SceneEnvironment rootSceneOf(AppModel &model)
{
    SceneEnvironment scene;
    scene.model = &model;
    return scene;
}

} // namespace

RootView::RootView(AppModel &model, std::function<void()> openWindow, QWidget *parent)
    : RootView(rootSceneOf(model), std::move(openWindow), parent)
{
}

RootView::RootView(const SceneEnvironment &scene, std::function<void()> openWindow, QWidget *parent)
    : QWidget(parent), m_scene(scene), m_model(*scene.model), m_openWindow(std::move(openWindow))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(m_model.auth().get(), &Model::changed, this, &RootView::follow);
    follow();
}

RootView::~RootView()
{
    if (m_onScreen)
        m_model.mainWindowDidDisappear();
}

void RootView::follow()
{
    const AuthController &auth = *m_model.auth();
    const QString key = rootScreenKey(auth);
    if (key != m_shownKey) {
        m_shownKey = key;
        const AuthPhase &phase = auth.phase();
        // The company of a window that goes is closed before another opens.
        if (auto *main = qobject_cast<MainWindow *>(m_screen))
            main->closeWorkspace();
        QWidget *next = nullptr;
        switch (phase.kind()) {
        case AuthPhase::Kind::restoring:
            next = new RestoringView(this);
            break;
        case AuthPhase::Kind::signedOut:
            next = new SignInView(m_model, *phase.signOutReason(), this);
            break;
        case AuthPhase::Kind::authenticating:
            next = new AuthenticatingView(m_model, *phase.method(), this);
            break;
        case AuthPhase::Kind::resolvingIdentity:
            next = new AuthenticatingView(m_model, std::nullopt, this);
            break;
        case AuthPhase::Kind::failed:
            next = new AuthFailureView(m_model, *phase.error(), this);
            break;
        case AuthPhase::Kind::choosingWorkspace:
            next = new WorkspacePickerView(m_model, *phase.selection(), this);
            break;
        case AuthPhase::Kind::provisioningWorkspace:
            next = new WorkspaceProvisioningView(m_model, *phase.provisioning(), this);
            break;
        case AuthPhase::Kind::awaitingAIConsent:
            next = new AIConsentView(m_model, *phase.identity(), this);
            break;
        case AuthPhase::Kind::ready:
            next = new MainWindow(m_scene, *phase.identity(), this);
            break;
        }
        if (m_screen) {
            m_layout->removeWidget(m_screen);
            m_screen->deleteLater();
            m_screen->hide();
        }
        m_screen = next;
        m_layout->addWidget(m_screen);
        m_screen->show();
    }
    if (auth.workspaceSwitch().kind == WorkspaceSwitchState::Kind::failed && !m_switchAlert)
        showSwitchFailure();
}

void RootView::showSwitchFailure()
{
    const AppError error = *m_model.auth()->workspaceSwitch().error;
    m_switchAlert = new QMessageBox(QMessageBox::Warning, error.title(), error.message(), QMessageBox::NoButton, this);
    m_switchAlert->setText(error.title());
    m_switchAlert->setInformativeText(error.message());
    //: Button that closes the alert of a failed company switch.
    m_switchAlert->addButton(tr("OK"), QMessageBox::RejectRole);
    m_switchAlert->setWindowModality(Qt::WindowModal);
    m_switchAlert->setAttribute(Qt::WA_DeleteOnClose);
    const std::weak_ptr<AuthController> weak = m_model.auth();
    QMessageBox *alert = m_switchAlert;
    connect(m_switchAlert, &QMessageBox::finished, this, [this, weak, alert]() {
        // Closed: a later failure shows again, even before this alert is deleted.
        if (m_switchAlert == alert)
            m_switchAlert = nullptr;
        // A new switch started meanwhile keeps its state.
        if (const auto auth = weak.lock(); auth && auth->workspaceSwitch().kind == WorkspaceSwitchState::Kind::failed)
            auth->setWorkspaceSwitch(WorkspaceSwitchState::idle());
    });
    m_switchAlert->open();
}

void RootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_onScreen)
        return;
    m_onScreen = true;
    if (m_openWindow)
        m_model.setOpenMainWindowAction(m_openWindow);
    m_model.mainWindowDidAppear();
}

void RootView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!m_onScreen || isVisible())
        return;
    m_onScreen = false;
    m_model.mainWindowDidDisappear();
}

} // namespace velko
