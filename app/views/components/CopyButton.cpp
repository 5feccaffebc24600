#include "app/views/components/CopyButton.h"

#include "app/platform/AccessibilityAnnouncer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace velko {

CopyButton::CopyButton(const QString &title, bool isSecret, Value value, AccessibilityAnnouncer *announcer,
                       QWidget *parent)
    : QPushButton(title, parent), m_title(title), m_isSecret(isSecret), m_value(std::move(value)),
      m_announcer(announcer), m_reset(new QTimer(this))
{
    m_reset->setSingleShot(true);
    m_reset->setInterval(2000); // "Copied" stays two seconds after the last press
    connect(m_reset, &QTimer::timeout, this, [this] { setCopied(false); });
    connect(this, &QPushButton::clicked, this, &CopyButton::copy);
}

QString CopyButton::copiedText()
{
    return QCoreApplication::translate("CopyButton", "Copied", "Copy button after copying");
}

QStringList CopyButton::secretMarkerFormats()
{
    // KDE's and the desktop clipboard managers' hint, and the published
    // markers of concealed and transient items.
    return {QStringLiteral("x-kde-passwordManagerHint"), QStringLiteral("org.nspasteboard.ConcealedType"),
            QStringLiteral("org.nspasteboard.TransientType")};
}

void CopyButton::copy()
{
    const QString text = m_value ? m_value() : QString();
    auto *data = new QMimeData;
    data->setText(text);
    if (m_isSecret) {
        const QStringList markers = secretMarkerFormats();
        data->setData(markers[0], QByteArrayLiteral("secret"));
        data->setData(markers[1], QByteArray());
        data->setData(markers[2], QByteArray());
    }
    QGuiApplication::clipboard()->setMimeData(data);
    setCopied(true);
    if (m_announcer)
        m_announcer->announce(copiedText(), AccessibilityAnnouncer::Priority::normal);
    m_reset->start(); // a running reset starts over
}

void CopyButton::setCopied(bool copied)
{
    m_copied = copied;
    setText(copied ? copiedText() : m_title);
}

} // namespace velko
