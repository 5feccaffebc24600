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
    if (answered)
        m_keys.remove(operation);
}

void CompanyWriteAttempts::forgetPrefixed(const QString &prefix)
{
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        if (it.key().startsWith(prefix))
            it = m_keys.erase(it);
        else
            ++it;
    }
}

} // namespace velko
