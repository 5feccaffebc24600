#include "app/views/conversation/InlineTwoFactorCheck.h"

#include "app/platform/AccessibilityAnnouncer.h"
#include "app/views/components/InlineNote.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/conversation/ConversationSymbolLabel.h"
#include "app/views/conversation/TwoFactorCodeEntry.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace velko {

vrax::Task<std::optional<AppError>> cancelledTwoFactorCode()
{
    co_return AppError(AppError::Kind::cancelled, ErrorRecovery::none());
}

vrax::Task<RecoveryCheck> cancelledTwoFactorRecoveryCode()
{
    co_return RecoveryCheck(AppError(AppError::Kind::cancelled, ErrorRecovery::none()));
}

namespace {

using StepKind = TwoFactorVerification::Step::Kind;

QString checkText(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("InlineTwoFactorCheck", text, comment);
}

} // namespace

QString InlineTwoFactorCheck::failureMessage(const AppError &error, bool usesRecoveryCode)
{
    if (error.kind == AppError::Kind::invalidInput)
        return checkText("That code didn't work.");
    if (error.kind == AppError::Kind::mfaNotEnrolled && usesRecoveryCode)
        return checkText("Two-factor authentication isn't turned on for your account, so there are no recovery codes "
                         "to use.");
    return error.message();
}

QString InlineTwoFactorCheck::acceptedMessage(int remaining)
{
    //: How many recovery codes are left after one was used
    const QString count = QCoreApplication::translate("InlineTwoFactorCheck", "%n recovery codes left",
                                                      "How many recovery codes are left after one was used", remaining);
    return checkText("Recovery code accepted. %1.").arg(count);
}

InlineTwoFactorCheck::InlineTwoFactorCheck(std::shared_ptr<TwoFactorVerification> verification, bool allowsRecoveryCode,
                                           QString backTitle, std::function<void()> back,
                                           AccessibilityAnnouncer *announcer, QWidget *parent)
    : QWidget(parent), m_verification(std::move(verification)), m_allowsRecoveryCode(allowsRecoveryCode),
      m_backAction(std::move(back)), m_announcer(announcer)
{
    std::weak_ptr<TwoFactorVerification> weak = m_verification;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *title = conversationTextLabel(this, TextStyle::title2, false);
    ScaledFont::apply(title, TextStyle::title2, QFont::DemiBold);
    title->setText(checkText("Confirm It's You"));
    column->addWidget(title);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(12);
    m_explanation = conversationTextLabel(body, TextStyle::callout, true);
    bodyLayout->addWidget(m_explanation);
    m_entry = new TwoFactorCodeEntry(
        [this](const QString &text) {
            m_verification->setCode(text);
            // The model keeps only what a code may hold; the field shows that even when the code stayed the same.
            refresh();
        },
        [weak]() {
            if (const auto v = weak.lock())
                v->switchMode();
        },
        [weak]() {
            if (const auto v = weak.lock(); v && v->canSubmit())
                v->submit();
        },
        body);
    bodyLayout->addWidget(m_entry);
    m_failure = conversationTextLabel(body, TextStyle::callout, true);
    bodyLayout->addWidget(m_failure);
    m_accepted = new InlineNote(QString(), InlineNote::Kind::success, body);
    ScaledFont::apply(m_accepted, TextStyle::callout);
    bodyLayout->addWidget(m_accepted);
    bodyLayout->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    m_progress = new QWidget(this);
    auto *progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new QProgressBar(m_progress);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 16);
    progressRow->addWidget(spinner);
    auto *checking = conversationTextLabel(m_progress, TextStyle::callout, false);
    checking->setText(checkText("Checking the code…"));
    progressRow->addWidget(checking);
    progressRow->addStretch(1);
    column->addWidget(m_progress);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    m_backButton = new QPushButton(backTitle, this);
    m_continue = new QPushButton(checkText("Continue"), this);
    ScaledFont::apply(m_backButton, TextStyle::body);
    ScaledFont::apply(m_continue, TextStyle::body);
    m_backButton->setAutoDefault(false);
    m_continue->setDefault(true);
    buttons->addWidget(m_backButton);
    buttons->addWidget(m_continue);
    column->addLayout(buttons);
    connect(m_backButton, &QPushButton::clicked, this, [this]() {
        m_verification->close();
        if (m_backAction)
            m_backAction();
    });
    connect(m_continue, &QPushButton::clicked, this, [this]() {
        if (m_verification->canSubmit())
            m_verification->submit();
    });
    connect(m_verification.get(), &Model::changed, this, &InlineTwoFactorCheck::refresh);
    installEventFilter(this);
    refresh();
}

InlineTwoFactorCheck::~InlineTwoFactorCheck() = default;

QString InlineTwoFactorCheck::failureText() const
{
    return m_failure->isHidden() ? QString() : m_failure->text();
}

bool InlineTwoFactorCheck::showsProgress() const
{
    return !m_progress->isHidden();
}

void InlineTwoFactorCheck::refresh()
{
    const TwoFactorVerification &verification = *m_verification;
    const auto &step = verification.step();
    const bool recovery = verification.usesRecoveryCode();
    m_explanation->setText(recovery ? checkText("Enter one of the recovery codes you saved when you turned on "
                                                "two-factor authentication. Each code works once.")
                                    : checkText("Enter a code from your authenticator app to continue."));
    const bool busy = step.kind == StepKind::verifying || step.kind == StepKind::accepted;
    m_entry->setState(verification.code(), recovery, busy, m_allowsRecoveryCode, verification.focusRequest());
    if (step.kind == StepKind::failed && step.error) {
        m_failure->setText(failureMessage(*step.error, recovery));
        m_failure->show();
    } else {
        m_failure->hide();
    }
    if (step.kind == StepKind::accepted) {
        m_accepted->setText(acceptedMessage(step.remaining));
        m_accepted->setKind(step.remaining < 3 ? InlineNote::Kind::warning : InlineNote::Kind::success);
        m_accepted->show();
    } else {
        m_accepted->hide();
    }
    m_progress->setVisible(busy);
    m_backButton->setEnabled(step.kind != StepKind::accepted);
    m_continue->setEnabled(verification.canSubmit());

    // Each later step is spoken; the one shown first is not.
    if (m_shownStep && !(*m_shownStep == step))
        announce(step);
    m_shownStep = step;
}

void InlineTwoFactorCheck::announce(const TwoFactorVerification::Step &step)
{
    if (!m_announcer)
        return;
    if (step.kind == StepKind::accepted)
        m_announcer->announce(acceptedMessage(step.remaining), AccessibilityAnnouncer::Priority::normal);
    else if (step.kind == StepKind::failed && step.error)
        m_announcer->announce(failureMessage(*step.error, m_verification->usesRecoveryCode()),
                              AccessibilityAnnouncer::Priority::normal);
}

void InlineTwoFactorCheck::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_verification->close();
}

bool InlineTwoFactorCheck::eventFilter(QObject *watched, QEvent *event)
{
    // Escape leaves through the back button, unless the accepted note holds it.
    if (watched == this && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        if (m_backButton->isEnabled())
            m_backButton->click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace velko
