#include "app/views/conversation/TwoFactorCodeEntry.h"

#include "app/views/components/ScaledFont.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

QString codeEntryText(const char *text)
{
    return QCoreApplication::translate("TwoFactorCodeEntry", text);
}

} // namespace

TwoFactorCodeEntry::TwoFactorCodeEntry(std::function<void(const QString &)> codeEdited,
                                       std::function<void()> switchMode, std::function<void()> submit, QWidget *parent)
    : QWidget(parent), m_codeEdited(std::move(codeEdited)), m_switchMode(std::move(switchMode)),
      m_submit(std::move(submit)), m_title(new QLabel(this)), m_field(new QLineEdit(this)),
      m_mode(new QPushButton(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    ScaledFont::apply(m_title, TextStyle::callout, QFont::DemiBold);
    column->addWidget(m_title);
    ScaledFont::apply(m_field, TextStyle::body, std::nullopt, FontDesign::monospaced);
    m_field->installEventFilter(this);
    column->addWidget(m_field);
    m_mode->setFlat(true);
    m_mode->setCursor(Qt::PointingHandCursor);
    ScaledFont::apply(m_mode, TextStyle::callout);
    column->addWidget(m_mode, 0, Qt::AlignLeft);
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_codeEdited)
            m_codeEdited(text);
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this]() {
        if (m_submit)
            m_submit();
    });
    connect(m_mode, &QPushButton::clicked, this, [this]() {
        if (m_switchMode)
            m_switchMode();
    });
    setState(QString(), false, false, false, QUuid());
}

QString TwoFactorCodeEntry::fieldTitle() const
{
    return m_usesRecoveryCode ? codeEntryText("Recovery Code") : codeEntryText("Authenticator Code");
}

void TwoFactorCodeEntry::setState(const QString &code, bool usesRecoveryCode, bool isBusy, bool allowsRecoveryCode,
                                  const QUuid &focusRequest)
{
    m_usesRecoveryCode = usesRecoveryCode;
    m_title->setText(fieldTitle());
    m_field->setAccessibleName(fieldTitle());
    m_field->setEchoMode(usesRecoveryCode ? QLineEdit::Password : QLineEdit::Normal);
    m_field->setPlaceholderText(usesRecoveryCode ? codeEntryText("Recovery code") : codeEntryText("6-digit code"));
    if (m_field->text() != code)
        m_field->setText(code);
    m_field->setEnabled(!isBusy);
    m_mode->setVisible(allowsRecoveryCode);
    m_mode->setEnabled(!isBusy);
    m_mode->setText(usesRecoveryCode ? codeEntryText("Use your authenticator app instead")
                                     : codeEntryText("Use a recovery code instead"));
    if (focusRequest != m_focusRequest) {
        m_focusRequest = focusRequest;
        // Once the field is enabled again and on screen.
        QTimer::singleShot(0, this, &TwoFactorCodeEntry::takeFocus);
    }
}

void TwoFactorCodeEntry::takeFocus()
{
    if (m_field->isEnabled())
        m_field->setFocus(Qt::OtherFocusReason);
}

bool TwoFactorCodeEntry::eventFilter(QObject *watched, QEvent *event)
{
    // Return belongs to the field (it submits), not to the dialog's default button.
    if (watched == m_field && event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace velko
