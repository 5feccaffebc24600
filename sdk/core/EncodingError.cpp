#include "sdk/core/EncodingError.h"

#include "sdk/core/DecodingError.h"

namespace vrax {

EncodingError::EncodingError(QString debugDescription, QStringList codingPath)
    : debugDescription(std::move(debugDescription)), codingPath(std::move(codingPath))
{
}

QString EncodingError::description() const
{
    QString line = QStringLiteral("invalid value at ") + DecodingError::pathText(codingPath);
    if (!debugDescription.isEmpty())
        line += QStringLiteral(": ") + debugDescription;
    line.replace(u'\n', u' ');
    return line;
}

const char *EncodingError::what() const noexcept
{
    try {
        m_what = description().toUtf8();
    } catch (...) {
        return "encoding error";
    }
    return m_what.constData();
}

} // namespace vrax
