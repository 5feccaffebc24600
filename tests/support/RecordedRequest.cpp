#include "tests/support/RecordedRequest.h"

namespace velko::test {

std::optional<QByteArray> RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

QList<QByteArray> RecordedRequest::headerValues(const QByteArray &name) const
{
    QList<QByteArray> out;
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            out.append(value);
    return out;
}

std::optional<QString> RecordedRequest::queryItem(const QString &name) const
{
    for (const auto &[key, value] : query)
        if (key == name)
            return value;
    return std::nullopt;
}

QList<QString> RecordedRequest::queryItemValues(const QString &name) const
{
    QList<QString> out;
    for (const auto &[key, value] : query)
        if (key == name)
            out.append(value);
    return out;
}

QString RecordedRequest::decodedPath() const
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(path));
}

} // namespace velko::test
