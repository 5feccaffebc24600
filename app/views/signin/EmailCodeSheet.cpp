#include "app/views/signin/EmailCodeSheet.h"

#include "app/auth/AuthController.h"
#include "app/integrations/EmailAddress.h"
#include "app/platform/AccessibilityAnnouncer.h"
#include "app/shell/AppModel.h"
#include "app/views/components/InlineNote.h"
#include "app/views/signin/SignInErrorLabel.h"
#include "app/views/signin/SignInSupport.h"

#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/Sleep.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

namespace velko {

namespace {

constexpr std::chrono::seconds emailCodeResendWait{60};

QString withoutSpacesAndTabsAround(const QString &text)
{
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

vrax::Task<> emailSheetSend(QPointer<EmailCodeSheet> sheet, std::weak_ptr<AuthController> weak, QString address,
                            bool wasResend)
{
    const auto auth = weak.lock();
    if (!auth)
        co_return;
    std::optional<AppError> failure;
    try {
        co_await auth->requestEmailCode(address);
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!sheet)
        co_return;
    if (failure)
        sheet->requestFailed(*failure, true);
    else
        sheet->codeSent(address, wasResend);
}

vrax::Task<> emailSheetCompleteSignIn(std::weak_ptr<AuthController> weak, QString key)
{
    if (const auto auth = weak.lock())
        co_await auth->completeEmailSignIn(std::move(key));
}

vrax::Task<> emailSheetVerify(QPointer<EmailCodeSheet> sheet, std::weak_ptr<AuthController> weak, QString address,
                              QString code)
{
    const auto auth = weak.lock();
    if (!auth)
        co_return;
    std::optional<AppError> failure;
    QString key;
    try {
        key = co_await auth->verifyEmailCode(address, code);
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!sheet)
        co_return;
    if (failure)
        sheet->requestFailed(*failure, false);
    else
        sheet->codeVerified(key);
}

vrax::Task<> emailSheetCoolDown(QPointer<EmailCodeSheet> sheet, std::chrono::nanoseconds delay,
                                std::function<void()> done)
{
    co_await vrax::sleep(delay, vrax::ClockKind::continuous);
    if (sheet)
        done();
}

} // namespace

AppError EmailCodeSheet::shownError(const AppError &error, Step step)
{
    if (step != Step::code || error.kind != AppError::Kind::invalidInput)
        return error;
    return AppError(AppError::Kind::codeNotAccepted, ErrorRecovery::none(), error.detail, error.correlationId,
                    error.status, error.code);
}

EmailCodeSheet::EmailCodeSheet(AppModel &model, QWidget *parent) : QDialog(parent), m_model(model)
{
    setWindowModality(Qt::WindowModal);
    //: Window title of the e-mail code sheet.
    setWindowTitle(tr("Sign In with Email Code"));
    setFixedWidth(440);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    // The width is fixed; the height follows the content (fitSheetToContent).

    m_title = signInText(QString(), TextStyle::title2, this, QFont::DemiBold);
    m_title->setAccessibleDescription(QStringLiteral("heading"));
    column->addWidget(m_title);

    auto *fields = new QVBoxLayout;
    fields->setSpacing(8);
    m_help = signInText(QString(), TextStyle::body, this);
    m_help->setWordWrap(true);
    useSecondaryColour(m_help);
    fields->addWidget(m_help);
    m_email = new QLineEdit(this);
    //: Placeholder and accessible name of the e-mail address field.
    m_email->setPlaceholderText(tr("Email"));
    m_email->setAccessibleName(tr("Email"));
    ScaledFont::apply(m_email, TextStyle::body);
    connect(m_email, &QLineEdit::textChanged, this, &EmailCodeSheet::refresh);
    fields->addWidget(m_email);
    m_code = new QLineEdit(this);
    //: Placeholder and accessible name of the field for the e-mailed code.
    m_code->setPlaceholderText(tr("Six-digit code"));
    m_code->setAccessibleName(tr("Six-digit code"));
    ScaledFont::apply(m_code, TextStyle::title3, std::nullopt, FontDesign::monospaced);
    connect(m_code, &QLineEdit::textChanged, this, &EmailCodeSheet::filterCode);
    fields->addWidget(m_code);
    column->addLayout(fields);

    m_messageSlot = new QVBoxLayout;
    m_messageSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_messageSlot);

    auto *controls = new QHBoxLayout;
    //: Button that goes back to the e-mail address step.
    m_changeEmail = signInButton(tr("Change Email"), this);
    m_changeEmail->setAutoDefault(false);
    connect(m_changeEmail, &QPushButton::clicked, this, &EmailCodeSheet::changeEmail);
    controls->addWidget(m_changeEmail);
    //: Button that asks for another code.
    m_sendAgain = signInButton(tr("Send Again"), this);
    m_sendAgain->setAutoDefault(false);
    connect(m_sendAgain, &QPushButton::clicked, this, &EmailCodeSheet::sendCode);
    controls->addWidget(m_sendAgain);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(60);
    m_progress->setMaximumHeight(10);
    controls->addWidget(m_progress);
    controls->addStretch(1);
    //: Button that closes the sheet.
    m_cancel = signInButton(tr("Cancel"), this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &EmailCodeSheet::reject);
    controls->addWidget(m_cancel);
    m_primary = signInButton(QString(), this);
    m_primary->setDefault(true);
    connect(m_primary, &QPushButton::clicked, this, [this]() {
        if (m_step == Step::code)
            verifyCode();
        else
            sendCode();
    });
    controls->addWidget(m_primary);
    column->addLayout(controls);
    refresh();
}

EmailCodeSheet::~EmailCodeSheet() = default;

QString EmailCodeSheet::trimmedAddress() const
{
    return withoutSpacesAndTabsAround(m_email->text());
}

void EmailCodeSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    m_email->setFocus();
}

void EmailCodeSheet::reject()
{
    m_work.cancel();
    QDialog::reject();
}

void EmailCodeSheet::refresh()
{
    const bool busy = isBusy();
    const bool codeStep = m_step == Step::code;
    //: Title of the e-mail code sheet, first and second step.
    m_title->setText(codeStep ? tr("Enter Code") : tr("Sign In with Email Code"));
    m_help->setText(codeStep
                        //: Help of the code step; the argument is the e-mail address as typed.
                        ? tr("Sent to %1. Check the inbox and spam folder.").arg(m_email->text())
                        //: Help of the e-mail step.
                        : tr("A six-digit code will be sent to this address. It stays valid for ten minutes."));
    m_email->setVisible(!codeStep);
    m_code->setVisible(codeStep);
    m_email->setEnabled(!busy);
    m_code->setEnabled(!busy);

    // The message row: the error, or the note of a code sent again.
    const std::optional<AppError> shown =
        m_error ? std::optional(shownError(*m_error, m_step)) : std::optional<AppError>();
    if (!shown || !m_errorLabel || m_errorLabel->error().id != m_error->id) {
        delete m_errorLabel;
        m_errorLabel = nullptr;
        if (shown) {
            AppError labelled = *shown;
            labelled.id = m_error->id; // one label per stored error
            m_errorLabel = new SignInErrorLabel(labelled, m_model.announcer(), this);
            m_messageSlot->addWidget(m_errorLabel);
            m_errorLabel->show(); // now, so that the sheet's height counts it
        }
    }
    const bool showsNote = !m_error && codeStep && m_resentTo;
    if (showsNote) {
        //: Note after another code was sent; the argument is the e-mail address.
        const QString text = tr("New code sent to %1.").arg(*m_resentTo);
        if (!m_resentNote) {
            m_resentNote = new InlineNote(text, InlineNote::Kind::success, this);
            ScaledFont::apply(m_resentNote, TextStyle::callout);
            m_messageSlot->addWidget(m_resentNote);
            m_resentNote->show();
        }
        m_resentNote->setText(text);
    } else {
        delete m_resentNote;
        m_resentNote = nullptr;
    }

    m_changeEmail->setVisible(codeStep);
    m_sendAgain->setVisible(codeStep);
    m_changeEmail->setEnabled(!busy);
    m_sendAgain->setEnabled(!busy && canResend());
    //: Tooltip of "Send Again" while another code cannot be asked for yet.
    m_sendAgain->setToolTip(canResend() ? QString() : tr("You can ask for another code in a moment."));
    m_progress->setVisible(busy);
    m_progress->setAccessibleName(m_kind == Work::verifying
                                      //: Accessible name of the progress while the code is checked.
                                      ? tr("Checking the code…")
                                      //: Accessible name of the progress while a code is requested.
                                      : tr("Sending the code"));
    //: Primary button of the e-mail step and of the code step.
    m_primary->setText(codeStep ? tr("Sign In") : tr("Send Code"));
    if (m_moveFocusToCode && m_code->isEnabled() && m_code->isVisible()) {
        m_moveFocusToCode = false;
        m_code->setFocus();
    }
    m_primary->setEnabled(!busy && (codeStep ? m_code->text().size() == 6 : isPlausibleEmailAddress(trimmedAddress())));
    fitSheetToContent(this);
}

void EmailCodeSheet::filterCode()
{
    QString digits;
    for (const QChar c : m_code->text()) {
        if (digits.size() == 6)
            break;
        if (c.isNumber())
            digits.append(c);
    }
    if (digits != m_code->text()) {
        m_code->setText(digits); // comes back here once, with nothing to change
        return;
    }
    refresh();
}

void EmailCodeSheet::sendCode()
{
    const QString address = trimmedAddress();
    if (!isPlausibleEmailAddress(address) || isBusy())
        return;
    if (m_step == Step::code && !canResend())
        return;
    const bool wasResend = m_step == Step::code;
    m_error.reset();
    m_resentTo.reset();
    m_kind = Work::requestingCode;
    m_workEnded = false;
    m_work = vrax::spawn(emailSheetSend(QPointer<EmailCodeSheet>(this), m_model.auth(), address, wasResend));
    m_work.onDone([self = QPointer<EmailCodeSheet>(this)]() {
        if (self)
            QTimer::singleShot(0, self.data(), &EmailCodeSheet::refresh);
    });
    refresh();
}

void EmailCodeSheet::verifyCode()
{
    if (m_code->text().size() != 6 || isBusy())
        return;
    m_error.reset();
    m_resentTo.reset();
    m_kind = Work::verifying;
    m_workEnded = false;
    m_work =
        vrax::spawn(emailSheetVerify(QPointer<EmailCodeSheet>(this), m_model.auth(), trimmedAddress(), m_code->text()));
    m_work.onDone([self = QPointer<EmailCodeSheet>(this)]() {
        if (self)
            QTimer::singleShot(0, self.data(), &EmailCodeSheet::refresh);
    });
    refresh();
}

void EmailCodeSheet::codeSent(const QString &address, bool wasResend)
{
    m_workEnded = true;
    startCoolDown(emailCodeResendWait);
    if (wasResend) {
        m_resentTo = address;
        if (AccessibilityAnnouncer *announcer = m_model.announcer())
            announcer->announce(tr("New code sent to %1.").arg(address), AccessibilityAnnouncer::Priority::normal);
    } else {
        m_step = Step::code;
        m_moveFocusToCode = true;
    }
    refresh();
}

void EmailCodeSheet::requestFailed(const AppError &error, bool wasSend)
{
    m_workEnded = true;
    m_error = error;
    if (wasSend && error.recovery.kind() == ErrorRecovery::Kind::retryAfter)
        startCoolDown(std::chrono::seconds(error.recovery.seconds()));
    refresh();
}

void EmailCodeSheet::codeVerified(const QString &key)
{
    m_workEnded = true;
    // The sign-in goes on without the sheet: the controller's next phase
    // replaces the screen that showed it.
    m_model.tasks().spawn(emailSheetCompleteSignIn(m_model.auth(), key));
    accept();
}

void EmailCodeSheet::startCoolDown(std::chrono::nanoseconds length)
{
    const std::chrono::nanoseconds until = vrax::Clock::current().continuousNow() + length;
    m_coolingDownUntil = until;
    QPointer<EmailCodeSheet> self(this);
    std::function<void()> done = [self, until]() {
        if (self && self->m_coolingDownUntil == until) {
            self->m_coolingDownUntil.reset();
            self->refresh();
        }
    };
    m_coolDown = vrax::spawn(emailSheetCoolDown(self, length, std::move(done)));
}

void EmailCodeSheet::changeEmail()
{
    m_work.cancel();
    m_work = vrax::TaskHandle<void>();
    m_coolDown = vrax::TaskHandle<void>();
    m_error.reset();
    m_resentTo.reset();
    m_coolingDownUntil.reset();
    m_step = Step::email;
    m_code->clear();
    refresh();
    m_email->setFocus();
}

} // namespace velko
