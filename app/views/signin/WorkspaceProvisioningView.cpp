#include "app/views/signin/WorkspaceProvisioningView.h"

#include "app/auth/AuthController.h"
#include "app/platform/AccessibilityAnnouncer.h"
#include "app/shell/AppModel.h"
#include "app/views/components/AccessibilityHidden.h"
#include "app/views/components/CopyDetailsButton.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/signin/SignInSupport.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

namespace velko {

namespace {

vrax::Task<> provisioningSetUp(std::weak_ptr<AuthController> weak)
{
    if (const auto auth = weak.lock())
        co_await auth->setUpHeadAgent();
}

vrax::Task<> provisioningBack(std::weak_ptr<AuthController> weak)
{
    if (const auto auth = weak.lock())
        co_await auth->showWorkspaces();
}

vrax::Task<> provisioningSignOut(std::weak_ptr<AuthController> weak)
{
    if (const auto auth = weak.lock())
        co_await auth->signOut(SignOutReason::userRequested);
}

} // namespace

QString WorkspaceProvisioningView::explanation(const WorkspaceProvisioning &provisioning)
{
    if (provisioning.canSetUp)
        //: Explanation of a company without its Chief of Staff, for its owner; the argument is the company's name.
        return tr("“%1” has no Chief of Staff, and conversations start with it. Set it up now; it takes a moment.")
            .arg(provisioning.workspace.name);
    //: Explanation of a company without its Chief of Staff, for a member; the argument is the company's name.
    return tr("“%1” has no Chief of Staff, and conversations start with it. Only the company's owner can set it up.")
        .arg(provisioning.workspace.name);
}

WorkspaceProvisioningView::WorkspaceProvisioningView(AppModel &model, WorkspaceProvisioning provisioning,
                                                     QWidget *parent)
    : QWidget(parent), m_model(model), m_provisioning(std::move(provisioning))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 40);
    setMinimumSize(720 + 80, 520 + 80);
    outer->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_content = new QWidget(this);
    m_content->setMaximumWidth(480);
    row->addWidget(m_content, 1);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(16);
    connect(m_model.auth().get(), &Model::changed, this, &WorkspaceProvisioningView::follow);
    rebuild();
}

void WorkspaceProvisioningView::follow()
{
    const WorkspaceProvisioning *now = m_model.auth()->phase().provisioning();
    if (!now || *now == m_provisioning)
        return;
    m_provisioning = *now;
    rebuild();
}

void WorkspaceProvisioningView::rebuild()
{
    const bool hadFocus = m_content->isAncestorOf(focusWidget());
    while (QLayoutItem *item = m_contentLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        else if (QLayout *l = item->layout())
            delete l;
        delete item;
    }
    m_title = nullptr;
    m_message = nullptr;
    m_action = nullptr;
    const std::weak_ptr<AuthController> auth = m_model.auth();
    AccessibilityAnnouncer *announcer = m_model.announcer();

    const auto addCentred = [this](QWidget *w) { m_contentLayout->addWidget(w, 0, Qt::AlignHCenter); };
    const auto addSymbol = [this, &addCentred](const QString &name) {
        auto *icon = new QLabel(m_content);
        icon->setPixmap(symbolIcon(name, palette().color(QPalette::WindowText), 48).pixmap(48, 48));
        hideFromAccessibility(icon);
        addCentred(icon);
    };

    const HeadAgentSetupState &state = m_provisioning.state;
    switch (state.kind) {
    case HeadAgentSetupState::Kind::missing:
        addSymbol(QStringLiteral("person.crop.circle.badge.exclamationmark"));
        //: Title of the screen of a company without its Chief of Staff.
        m_title = centredWrapping(
            signInText(tr("The Chief of Staff Wasn't Set Up"), TextStyle::title2, m_content, QFont::Bold));
        m_contentLayout->addWidget(m_title);
        m_message = centredWrapping(signInText(explanation(m_provisioning), TextStyle::body, m_content));
        useSecondaryColour(m_message);
        m_contentLayout->addWidget(m_message);
        if (m_provisioning.canSetUp) {
            //: Button that sets up the company's Chief of Staff.
            m_action = signInButton(tr("Set Up Chief of Staff"), m_content);
            connect(m_action, &QPushButton::clicked, this,
                    [this, auth]() { m_model.tasks().spawn(provisioningSetUp(auth)); });
            addCentred(m_action);
        }
        break;
    case HeadAgentSetupState::Kind::settingUp: {
        auto *bar = new QProgressBar(m_content);
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedWidth(160);
        //: Accessible name of the progress while the Chief of Staff is set up.
        bar->setAccessibleName(tr("Setting up the Chief of Staff"));
        addCentred(bar);
        //: Title while the Chief of Staff is set up.
        m_title = centredWrapping(
            signInText(tr("Setting Up the Chief of Staff…"), TextStyle::title2, m_content, QFont::Bold));
        m_title->setAccessibleDescription(QStringLiteral("heading"));
        m_contentLayout->addWidget(m_title);
        if (announcer)
            announcer->announce(tr("Setting up the Chief of Staff"), AccessibilityAnnouncer::Priority::normal);
        break;
    }
    case HeadAgentSetupState::Kind::offline:
    case HeadAgentSetupState::Kind::failed: {
        const AppError error = state.error.value_or(AppError(AppError::Kind::unknown, ErrorRecovery::retry()));
        addSymbol(error.symbolName());
        m_title = centredWrapping(signInText(error.title(), TextStyle::title2, m_content, QFont::Bold));
        m_contentLayout->addWidget(m_title);
        m_message = centredWrapping(signInText(error.message(), TextStyle::body, m_content));
        useSecondaryColour(m_message);
        m_contentLayout->addWidget(m_message);
        auto *actions = new QHBoxLayout;
        actions->addStretch(1);
        const ErrorRecovery::Kind recovery = error.recovery.kind();
        if (recovery == ErrorRecovery::Kind::retry || recovery == ErrorRecovery::Kind::retryAfter) {
            //: Button that repeats the failed set-up.
            m_action = signInButton(tr("Try Again"), m_content);
            connect(m_action, &QPushButton::clicked, this,
                    [this, auth]() { m_model.tasks().spawn(provisioningSetUp(auth)); });
            actions->addWidget(m_action);
        }
        actions->addWidget(new CopyDetailsButton(error, announcer, m_content));
        actions->addStretch(1);
        m_contentLayout->addLayout(actions);
        announceError(announcer, error);
        break;
    }
    }

    m_wayOut = new QPushButton(m_provisioning.canReturnToWorkspaces
                                   //: Link back to the list of the person's companies.
                                   ? tr("Back to Companies")
                                   //: Link that signs the person out.
                                   : tr("Sign Out"),
                               m_content);
    styleAsLink(m_wayOut);
    ScaledFont::apply(m_wayOut, TextStyle::callout);
    const bool back = m_provisioning.canReturnToWorkspaces;
    connect(m_wayOut, &QPushButton::clicked, this, [this, auth, back]() {
        if (back)
            m_model.tasks().spawn(provisioningBack(auth));
        else
            m_model.tasks().spawn(provisioningSignOut(auth));
    });
    addCentred(m_wayOut);
    if (m_action)
        bindDefaultAction(m_action);
    if (hadFocus)
        m_content->setFocus();
}

} // namespace velko
