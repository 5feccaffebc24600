#include "app/views/shell/PhaseScreens.h"

#include "app/auth/AuthController.h"
#include "app/platform/CallbackRouter.h"
#include "app/shell/AppModel.h"
#include "app/views/components/CopyDetailsButton.h"

#include <QtCore/QPointer>
#include <QtGui/QKeySequence>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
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
    CallbackRouter *callbacks = &model.callbacks();
    const bool isWeb = method == SignInMethod::apple;
    connect(cancel, &QPushButton::clicked, this, [auth, callbacks, isWeb]() {
        // The browser never says it was closed: a return that comes after
        // Cancel must find nobody waiting for it.
        if (isWeb)
            callbacks->cancel(CallbackRouter::signInRoute());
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

} // namespace velko
