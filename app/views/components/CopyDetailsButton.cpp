#include "app/views/components/CopyDetailsButton.h"

#include "app/views/components/ScaledFont.h"

#include <QtCore/QCoreApplication>

namespace velko {

CopyDetailsButton::CopyDetailsButton(const AppError &error, AccessibilityAnnouncer *announcer, QWidget *parent)
    : CopyButton(title(), false, {}, announcer, parent), m_error(error)
{
    setValue([this] { return m_error.technicalDetails(); });
    styleAsLink(this);
    ScaledFont::apply(this, TextStyle::callout);
}

QString CopyDetailsButton::title()
{
    return QCoreApplication::translate("ErrorActions", "Copy Details", "Copy technical error details");
}

void styleAsLink(QPushButton *button)
{
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setForegroundRole(QPalette::Link);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    button->setPalette(palette);
}

} // namespace velko
