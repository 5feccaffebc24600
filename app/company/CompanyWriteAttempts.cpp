#include "app/company/CompanyWriteAttempts.h"

#include "sdk/core/Formats.h"

namespace velko {

QString CompanyWriteAttempts::key(const QString &operation)
{
    const auto it = m_keys.constFind(operation);
    if (it != m_keys.constEnd())
        return it.value();
    const QString fresh = vrax::newUUIDString();
    m_keys.insert(operation, fresh);
    return fresh;
}

QString CompanyWriteAttempts::key(const QString &operation, const QByteArray &body)
{
    const auto held = m_bodies.constFind(operation);
    if (m_keys.contains(operation) && (held == m_bodies.constEnd() || held.value() != body))
        m_keys.remove(operation);
    m_bodies.insert(operation, body);
    return key(operation);
}

std::optional<QString> CompanyWriteAttempts::storedKey(const QString &operation) const
{
    const auto it = m_keys.constFind(operation);
    if (it == m_keys.constEnd())
        return std::nullopt;
    return it.value();
}

void CompanyWriteAttempts::finish(const QString &operation, const std::optional<AppError> &error)
{
    const bool answered =
        !error
        || (error->status
            && ((*error->status >= 200 && *error->status <= 299) || (*error->status >= 400 && *error->status <= 499)));
    if (answered) {
        m_keys.remove(operation);
        m_bodies.remove(operation);
    }
}

void CompanyWriteAttempts::forgetPrefixed(const QString &prefix)
{
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        if (it.key().startsWith(prefix)) {
            m_bodies.remove(it.key());
            it = m_keys.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace velko
