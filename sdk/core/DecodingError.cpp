#include "sdk/core/DecodingError.h"

namespace vrax {

DecodingError::DecodingError(Kind kind, QStringList codingPath, QString debugDescription)
    : kind(kind), codingPath(std::move(codingPath)), debugDescription(std::move(debugDescription))
{
}

DecodingError::DecodingError(Kind kind, QString debugDescription)
    : kind(kind), debugDescription(std::move(debugDescription))
{
}

QString DecodingError::kindName(Kind kind)
{
    switch (kind) {
    case Kind::TypeMismatch:
        return QStringLiteral("type mismatch");
    case Kind::ValueNotFound:
        return QStringLiteral("value not found");
    case Kind::KeyNotFound:
        return QStringLiteral("key not found");
    case Kind::DataCorrupted:
        return QStringLiteral("data corrupted");
    }
    return QStringLiteral("decoding error");
}

QString DecodingError::pathText(const QStringList &codingPath)
{
    return codingPath.isEmpty() ? QStringLiteral("<top level>") : codingPath.join(u'.');
}

QString DecodingError::description() const
{
    QString line = kindName(kind) + QStringLiteral(" at ") + pathText(codingPath);
    if (!debugDescription.isEmpty())
        line += QStringLiteral(": ") + debugDescription;
    // Keep it to one line even when a detail quotes multi-line input.
    line.replace(u'\n', u' ');
    return line;
}

const char *DecodingError::what() const noexcept
{
    try {
        m_what = description().toUtf8();
    } catch (...) {
        return "decoding error";
    }
    return m_what.constData();
}

} // namespace vrax
