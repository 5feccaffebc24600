#include "app/platform/CredentialStore.h"

#include "app/platform/APIKeyFormat.h"

#include <QtCore/QStringList>

namespace velko {

namespace {

const QString &marker()
{
    // The configured key text begins with the marker and its underscore.
    static const QString value = QString::fromLatin1(apiKeyPrefix).chopped(1);
    return value;
}

constexpr QStringView workspaceAccountPrefix = u"workspace:";

} // namespace

std::optional<CredentialSlot> CredentialSlot::fromAccount(const QString &account)
{
    if (account == u"user-session")
        return userSession();
    if (account.startsWith(workspaceAccountPrefix))
        return workspace(account.mid(workspaceAccountPrefix.size()));
    return std::nullopt;
}

QString CredentialSlot::account() const
{
    if (!m_isWorkspace)
        return QStringLiteral("user-session");
    return workspaceAccountPrefix.toString() + m_tenantId;
}

std::optional<QString> keyPrefix(const QString &key)
{
    const QStringList pieces = key.split(u'_', Qt::KeepEmptyParts);
    if (pieces.size() != 3 || pieces[0] != marker() || pieces[1].isEmpty())
        return std::nullopt;
    return pieces[1];
}

bool isWellFormedAPIKey(const QString &key)
{
    const QStringList pieces = key.split(u'_', Qt::KeepEmptyParts);
    return pieces.size() == 3 && pieces[0] == marker() && !pieces[1].isEmpty() && !pieces[2].isEmpty();
}

CredentialStoreError::CredentialStoreError(Kind kind, QString message)
    : m_kind(kind), m_message(std::move(message)), m_what(m_message.toUtf8())
{
}

} // namespace velko
