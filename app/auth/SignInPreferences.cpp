#include "app/auth/SignInPreferences.h"

#include "app/platform/Preferences.h"

#include <QtCore/QStringList>

#include <algorithm>

namespace velko {

namespace {

const QString lastTenantKey = QStringLiteral("auth.lastTenantId");
const QString opensAutomaticallyKey = QStringLiteral("auth.opensLastWorkspaceAutomatically");
const QString pastedPrefixesKey = QStringLiteral("auth.pastedKeyPrefixes");
const QString appleUserKey = QStringLiteral("auth.appleUserID");
const QString appleNameKey = QStringLiteral("auth.appleFullName");

void setOptional(Preferences &store, const QString &key, const std::optional<QString> &value)
{
    if (value)
        store.setValue(key, *value);
    else
        store.remove(key);
}

} // namespace

std::optional<QString> UserDefaultsPreferences::lastTenantId() const
{
    return m_store.stringValue(lastTenantKey);
}

void UserDefaultsPreferences::setLastTenantId(const std::optional<QString> &id)
{
    setOptional(m_store, lastTenantKey, id);
}

bool UserDefaultsPreferences::opensLastWorkspaceAutomatically() const
{
    return m_store.boolValue(opensAutomaticallyKey).value_or(true);
}

void UserDefaultsPreferences::setOpensLastWorkspaceAutomatically(bool value)
{
    m_store.setValue(opensAutomaticallyKey, value);
}

QSet<QString> UserDefaultsPreferences::pastedKeyPrefixes() const
{
    if (const auto texts = m_store.stringListValue(pastedPrefixesKey))
        return QSet<QString>(texts->cbegin(), texts->cend());
    // A list holding anything but texts is not ours: empty.
    const auto list = m_store.listValue(pastedPrefixesKey);
    if (!list)
        return {};
    QSet<QString> prefixes;
    for (const QVariant &item : *list) {
        if (item.typeId() != QMetaType::QString)
            return {};
        prefixes.insert(item.toString());
    }
    return prefixes;
}

void UserDefaultsPreferences::setPastedKeyPrefixes(const QSet<QString> &prefixes)
{
    QStringList sorted(prefixes.cbegin(), prefixes.cend());
    std::sort(sorted.begin(), sorted.end());
    m_store.setValue(pastedPrefixesKey, sorted);
}

void UserDefaultsPreferences::updatePastedKeyPrefixes(const std::function<void(QSet<QString> &)> &change)
{
    QSet<QString> prefixes = pastedKeyPrefixes();
    change(prefixes);
    setPastedKeyPrefixes(prefixes);
}

std::optional<QString> UserDefaultsPreferences::appleUserID() const
{
    return m_store.stringValue(appleUserKey);
}

void UserDefaultsPreferences::setAppleUserID(const std::optional<QString> &id)
{
    setOptional(m_store, appleUserKey, id);
}

std::optional<QString> UserDefaultsPreferences::appleFullName() const
{
    return m_store.stringValue(appleNameKey);
}

void UserDefaultsPreferences::setAppleFullName(const std::optional<QString> &name)
{
    setOptional(m_store, appleNameKey, name);
}

std::optional<QString> UserDefaultsPreferences::storedAppleFullName() const
{
    const auto name = appleFullName();
    if (!name)
        return std::nullopt;
    const QString trimmed = name->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace velko
