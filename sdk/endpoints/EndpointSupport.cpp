#include "sdk/endpoints/EndpointSupport.h"

#include <QtCore/QLocale>

#include <cmath>

namespace vrax::endpoint {

QString queryValue(qint64 value)
{
    return QString::number(value);
}

QString queryValue(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString queryValue(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace vrax::endpoint
