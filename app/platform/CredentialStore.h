#pragma once

// Where the platform keys the person signs in with are kept: one key per
// slot (the person's own session key, or one company's key), each beside its
// public key prefix so that prefixes can be listed without reading a secret.
//
//   std::optional<QString> key = co_await store.read(CredentialSlot::userSession());
//   co_await store.save(key, CredentialSlot::workspace(tenantId));
//
// Every operation runs off the main thread and resumes the awaiting task on
// its own thread; a failure is a CredentialStoreError. "No item" is never an
// error: read gives none, remove succeeds.

#include "sdk/core/async/Task.h"

#include <QtCore/QHash>
#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <exception>
#include <optional>

namespace velko {

class CredentialSlot
{
public:
    static CredentialSlot userSession() { return CredentialSlot(QString(), false); }
    static CredentialSlot workspace(QString tenantId) { return CredentialSlot(std::move(tenantId), true); }
    // "user-session", or "workspace:" and the tenant; none for any other account.
    static std::optional<CredentialSlot> fromAccount(const QString &account);

    bool isUserSession() const { return !m_isWorkspace; }
    const QString &tenantId() const { return m_tenantId; }
    QString account() const;

    friend bool operator==(const CredentialSlot &, const CredentialSlot &) = default;
    friend size_t qHash(const CredentialSlot &s, size_t seed = 0)
    {
        return qHashMulti(seed, int(s.m_isWorkspace), s.m_tenantId);
    }

private:
    CredentialSlot(QString tenantId, bool isWorkspace) : m_tenantId(std::move(tenantId)), m_isWorkspace(isWorkspace) {}
    QString m_tenantId;
    bool m_isWorkspace;
};

// The public middle piece of a platform key ("<marker>_<prefix>_<secret>"):
// exactly three pieces at the underscores, the first the platform's marker,
// the second not empty. None otherwise.
std::optional<QString> keyPrefix(const QString &key);
// The same form with a non-empty third piece: a key worth sending.
bool isWellFormedAPIKey(const QString &key);

class CredentialStoreError : public std::exception
{
public:
    enum class Kind {
        locked,    // the keyring is locked; it is never unlocked from here
        refused,   // the keyring refused the operation
        noPrefix,  // the slot's key has no recorded prefix
        malformed, // an item's secret is not text
    };
    CredentialStoreError(Kind kind, QString message);

    Kind kind() const { return m_kind; }
    // What the keyring said, for the technical details (never a secret).
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_what;
};

class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    virtual vrax::Task<std::optional<QString>> read(CredentialSlot slot) = 0;
    // The prefix recorded beside the slot's key, without reading the key and
    // without a prompt; noPrefix when the key has none.
    virtual vrax::Task<std::optional<QString>> storedKeyPrefix(CredentialSlot slot) = 0;
    virtual vrax::Task<void> save(QString key, CredentialSlot slot) = 0;
    virtual vrax::Task<void> remove(CredentialSlot slot) = 0;
    virtual vrax::Task<void> removeAll() = 0;
    // Every key of the store; accounts that are no slot are skipped.
    virtual vrax::Task<QHash<CredentialSlot, QString>> readAll() = 0;

    // True when no keyring is available on this desktop and keys live only
    // as long as the process (known after the first operation).
    virtual bool isSessionOnly() const = 0;
};

} // namespace velko
