#include "app/views/shell/PhaseScreens.h"

#include "app/auth/AuthController.h"
#include "app/shell/AppModel.h"
#include "app/views/components/CopyDetailsButton.h"

#include <QtCore/QPointer>
#include <QtGui/QKeySequence>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <memory>

namespace velko {

namespace {

// A centred column at least 480 by 320.
QVBoxLayout *phaseColumn(QWidget *screen)
{
    screen->setMinimumSize(480, 320);
    auto *outer = new QVBoxLayout(screen);
    outer->addStretch(1);
    // The column is a widget of bounded width, not an aligned layout: a
    // wrapping label in a layout aligned to the centre gets no height for
    // its width, and long titles and explanations were cut off.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *content = new QWidget(screen);
    content->setMinimumWidth(320);
    content->setMaximumWidth(480);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    row->addWidget(content, 1);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    return column;
}

QProgressBar *busyIndicator(const QString &label, QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0); // indeterminate
    bar->setTextVisible(false);
    bar->setMaximumWidth(240);
    bar->setAccessibleName(label);
    return bar;
}

QLabel *centredLabel(const QString &text, QWidget *parent, bool wraps = false)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    return label;
}

QLabel *titleLabel(const QString &text, QWidget *parent)
{
    QLabel *label = centredLabel(text, parent, true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Awaits one operation of the sign-in controller; the next phase says how it went.
vrax::Task<> signOutRequested(std::weak_ptr<AuthController> weak)
{
    if (const auto auth = weak.lock())
        co_await auth->signOut(SignOutReason::userRequested);
}

vrax::Task<> tryAgainRequested(std::weak_ptr<AuthController> weak)
{
    if (const auto auth = weak.lock())
        co_await auth->retryAfterFailure();
}

vrax::Task<> workspacesRequested(std::weak_ptr<AuthController> weak)
{
    if (const auto auth = weak.lock())
        co_await auth->showWorkspaces();
}

vrax::Task<> keySignInRequested(std::weak_ptr<AuthController> weak, QString key)
{
    if (const auto auth = weak.lock())
        co_await auth->signInWithKey(std::move(key));
}

vrax::Task<> workspaceChosen(std::weak_ptr<AuthController> weak, QString workspaceId)
{
    if (const auto auth = weak.lock())
        co_await auth->selectWorkspace(std::move(workspaceId), false);
}

vrax::Task<> headAgentRequested(std::weak_ptr<AuthController> weak)
{
    if (const auto auth = weak.lock())
        co_await auth->setUpHeadAgent();
}

// Reads whether the person's session key is stored, then shows the button.
vrax::Task<> showWhenSessionKeyStored(std::weak_ptr<AuthController> weak, QPointer<QPushButton> button)
{
    const auto auth = weak.lock();
    if (!auth)
        co_return;
    std::optional<QString> key;
    try {
        auto reading = auth->credentials().read(CredentialSlot::userSession());
        key = co_await std::move(reading);
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        // A store that cannot be read only hides the button.
    }
    if (key && button)
        button->show();
}

QPushButton *signOutButton(AppModel &model, QWidget *parent)
{
    //: Button that signs the person out.
    auto *button = new QPushButton(QObject::tr("Sign Out"), parent);
    const std::weak_ptr<AuthController> auth = model.auth();
    QObject::connect(button, &QPushButton::clicked, parent,
                     [&model, auth]() { model.tasks().spawn(signOutRequested(auth)); });
    return button;
}

} // namespace

RestoringView::RestoringView(QWidget *parent) : QWidget(parent)
{
    QVBoxLayout *column = phaseColumn(this);
    //: Progress label while stored sign-in keys are read at launch.
    const QString label = tr("Signing in…");
    column->addWidget(busyIndicator(label, this), 0, Qt::AlignHCenter);
    column->addWidget(centredLabel(label, this));
}

QString AuthenticatingView::label(std::optional<SignInMethod> method)
{
    if (!method)
        //: Progress label while the signed-in account is looked up.
        return tr("Loading your account…");
    switch (*method) {
    case SignInMethod::apple:
        //: Progress label of a sign-in through the Apple web flow.
        return tr("Continuing with Apple…");
    case SignInMethod::emailCode:
        //: Progress label while an e-mailed sign-in code is checked.
        return tr("Checking the code…");
    case SignInMethod::apiKey:
        //: Progress label while a pasted API key is checked.
        return tr("Checking the key…");
    }
    return tr("Loading your account…");
}

AuthenticatingView::AuthenticatingView(AppModel &model, std::optional<SignInMethod> method, QWidget *parent)
    : QWidget(parent)
{
    QVBoxLayout *column = phaseColumn(this);
    const QString text = label(method);
    column->addWidget(busyIndicator(text, this), 0, Qt::AlignHCenter);
    column->addWidget(centredLabel(text, this));
    //: Button that stops a sign-in under way.
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    const std::weak_ptr<AuthController> auth = model.auth();
    connect(cancel, &QPushButton::clicked, this, [auth]() {
        if (const auto a = auth.lock())
            a->cancelSignIn();
    });
    column->addWidget(cancel, 0, Qt::AlignHCenter);
}

AuthFailureView::AuthFailureView(AppModel &model, const AppError &error, QWidget *parent) : QWidget(parent)
{
    QVBoxLayout *column = phaseColumn(this);
    column->addWidget(titleLabel(error.title(), this));
    column->addWidget(centredLabel(error.message(), this, true));

    auto *actions = new QHBoxLayout;
    actions->setAlignment(Qt::AlignHCenter);
    column->addLayout(actions);
    const std::weak_ptr<AuthController> auth = model.auth();
    const ErrorRecovery::Kind recovery = error.recovery.kind();
    if (recovery == ErrorRecovery::Kind::retry || recovery == ErrorRecovery::Kind::retryAfter) {
        //: Button that repeats what failed.
        auto *retry = new QPushButton(tr("Try Again"), this);
        retry->setDefault(true);
        connect(retry, &QPushButton::clicked, this, [&model, auth]() { model.tasks().spawn(tryAgainRequested(auth)); });
        actions->addWidget(retry);
    } else if (recovery == ErrorRecovery::Kind::signInAgain) {
        //: Button that signs out so the person can sign in again.
        auto *again = new QPushButton(tr("Sign In Again"), this);
        again->setDefault(true);
        connect(again, &QPushButton::clicked, this, [&model, auth]() { model.tasks().spawn(signOutRequested(auth)); });
        actions->addWidget(again);
    }
    if (recovery != ErrorRecovery::Kind::signInAgain) {
        //: Button that returns to the list of the person's companies.
        m_backToCompanies = new QPushButton(tr("Back to Companies"), this);
        m_backToCompanies->hide();
        connect(m_backToCompanies, &QPushButton::clicked, this,
                [&model, auth]() { model.tasks().spawn(workspacesRequested(auth)); });
        actions->addWidget(m_backToCompanies);
        model.tasks().spawn(showWhenSessionKeyStored(auth, m_backToCompanies));
        actions->addWidget(signOutButton(model, this));
    }
    actions->addWidget(new CopyDetailsButton(error, model.announcer(), this));
}

KeySignInStandIn::KeySignInStandIn(AppModel &model, QWidget *parent) : QWidget(parent)
{
    QVBoxLayout *column = phaseColumn(this);
    //: Title of the sign-in screen.
    column->addWidget(titleLabel(tr("Sign in to Velko"), this));
    const AuthController &auth = *model.auth();
    if (const auto &failure = auth.signInError())
        column->addWidget(centredLabel(failure->error.message(), this, true));
    else if (const auto *reason = auth.phase().signOutReason(); reason && *reason == SignOutReason::sessionEnded)
        //: Sign-in screen note after the platform ended the session.
        column->addWidget(centredLabel(tr("Your session ended. Sign in again to continue."), this, true));
    m_key = new QLineEdit(this);
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setMinimumWidth(320);
    //: Placeholder of the field for a pasted platform API key.
    m_key->setPlaceholderText(tr("API key"));
    m_key->setAccessibleName(tr("API key"));
    column->addWidget(m_key, 0, Qt::AlignHCenter);
    //: Button that signs in with the pasted API key.
    auto *signIn = new QPushButton(tr("Sign In"), this);
    signIn->setDefault(true);
    const std::weak_ptr<AuthController> weak = model.auth();
    const auto submit = [this, &model, weak]() {
        if (!m_key->text().trimmed().isEmpty())
            model.tasks().spawn(keySignInRequested(weak, m_key->text()));
    };
    connect(signIn, &QPushButton::clicked, this, submit);
    connect(m_key, &QLineEdit::returnPressed, this, submit);
    column->addWidget(signIn, 0, Qt::AlignHCenter);
}

PhaseStandIn::PhaseStandIn(AppModel &model, const AuthPhase &phase, QWidget *parent) : QWidget(parent)
{
    QVBoxLayout *column = phaseColumn(this);
    const std::weak_ptr<AuthController> auth = model.auth();
    switch (phase.kind()) {
    case AuthPhase::Kind::choosingWorkspace:
        //: Title of the screen where the person picks a company.
        column->addWidget(titleLabel(tr("Choose a Company"), this));
        for (const WorkspaceSummary &w : phase.selection()->workspaces) {
            auto *open = new QPushButton(w.name, this);
            open->setEnabled(w.isAccessible);
            const QString id = w.id;
            connect(open, &QPushButton::clicked, this,
                    [&model, auth, id]() { model.tasks().spawn(workspaceChosen(auth, id)); });
            column->addWidget(open, 0, Qt::AlignHCenter);
        }
        break;
    case AuthPhase::Kind::provisioningWorkspace: {
        const WorkspaceProvisioning &p = *phase.provisioning();
        //: Title of the screen that sets up a company's Head Agent.
        column->addWidget(titleLabel(tr("Set Up “%1”").arg(p.workspace.name), this));
        //: Button that creates the company's Head Agent.
        auto *setUp = new QPushButton(tr("Set Up Head Agent"), this);
        setUp->setEnabled(p.canSetUp && p.state.kind != HeadAgentSetupState::Kind::settingUp);
        connect(setUp, &QPushButton::clicked, this,
                [&model, auth]() { model.tasks().spawn(headAgentRequested(auth)); });
        column->addWidget(setUp, 0, Qt::AlignHCenter);
        break;
    }
    case AuthPhase::Kind::awaitingAIConsent: {
        //: Title of the page asking consent to share data with the AI models.
        column->addWidget(titleLabel(tr("Share Data with AI Models?"), this));
        column->addWidget(
            //: Consent page text.
            centredLabel(tr("Your messages and files are sent to the AI models of the platform to answer them."), this,
                         true));
        //: Button that gives consent to share data with the AI models.
        auto *agree = new QPushButton(tr("Agree and Continue"), this);
        agree->setDefault(true);
        connect(agree, &QPushButton::clicked, this, [auth]() {
            if (const auto a = auth.lock())
                a->grantAIConsent();
        });
        column->addWidget(agree, 0, Qt::AlignHCenter);
        break;
    }
    case AuthPhase::Kind::ready:
        // Where the main window of the company goes.
        column->addWidget(titleLabel(phase.identity()->workspace.name, this));
        //: Stand-in text of the main window of a signed-in company.
        column->addWidget(centredLabel(tr("Signed in."), this));
        break;
    default:
        break;
    }
    column->addWidget(signOutButton(model, this), 0, Qt::AlignHCenter);
}

} // namespace velko
