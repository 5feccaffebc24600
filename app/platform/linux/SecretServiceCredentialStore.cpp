// libsecret's headers come first: GLib names a structure member "signals",
// which Qt defines as a keyword.
#include <libsecret/secret.h>

#include "app/platform/linux/SecretServiceCredentialStore.h"

#include "sdk/core/async/SerialQueue.h"

#include <QtCore/QStringDecoder>

#include <memory>

namespace velko {

namespace {

const SecretSchema *credentialSchema()
{
    // Items are found by their attributes alone, whatever schema name another
    // tool gave them.
    static const SecretSchema schema = {
        "ai.velko.Credential",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"prefix", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

struct ErrorDeleter
{
    void operator()(GError *e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

struct ItemsDeleter
{
    void operator()(GList *list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemsDeleter>;

struct TableDeleter
{
    void operator()(GHashTable *t) const { g_hash_table_unref(t); }
};
using Table = std::unique_ptr<GHashTable, TableDeleter>;

template <class T>
struct ObjectDeleter
{
    void operator()(T *o) const { g_object_unref(o); }
};

CredentialStoreError lockedError()
{
    return CredentialStoreError(CredentialStoreError::Kind::locked,
                                QStringLiteral("The keyring is locked. Unlock it, for example by signing in to "
                                               "the desktop again, and try again."));
}

QString messageOf(const GError *e)
{
    return e && e->message ? QString::fromUtf8(e->message) : QString();
}

// No session bus, or a bus on which nobody provides the Secret Service.
bool meansNoService(const GError *e)
{
    if (e->domain == G_IO_ERROR)
        return true; // no bus to connect to ("Cannot autolaunch D-Bus ...")
    // With a display but no bus address, GLib tries to start a bus with
    // dbus-launch: a missing or failing helper also means there is no bus.
    if (e->domain == G_SPAWN_ERROR || e->domain == G_SPAWN_EXIT_ERROR)
        return true;
    if (e->domain != G_DBUS_ERROR)
        return false;
    switch (e->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
    default:
        return false;
    }
}

CredentialStoreError failureOf(const GError *e)
{
    if (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED)
        return lockedError();
    return CredentialStoreError(CredentialStoreError::Kind::refused,
                                QStringLiteral("The keyring refused: %1").arg(messageOf(e)));
}

std::optional<QString> strictUtf8(const char *data, gsize length)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(data, qsizetype(length)));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

} // namespace

// The connection and the prefix cache, on the store's worker thread.
class SecretServiceConnection
{
public:
    SecretServiceConnection(QString service, std::shared_ptr<std::atomic<bool>> sessionOnly)
        : m_service(std::move(service)), m_sessionOnly(std::move(sessionOnly))
    {
    }
    ~SecretServiceConnection()
    {
        if (m_connection)
            g_object_unref(m_connection);
    }

    std::optional<QString> read(const CredentialSlot &slot)
    {
        if (!connect()) {
            const auto it = m_memory.constFind(slot);
            return it == m_memory.cend() ? std::nullopt : std::optional<QString>(*it);
        }
        ItemList items = search(slot, SECRET_SEARCH_LOAD_SECRETS);
        if (!items)
            return std::nullopt;
        auto *item = SECRET_ITEM(items.get()->data);
        const std::optional<QString> key = secretOf(item);
        if (key)
            cache(slot, keyPrefix(*key));
        else
            m_prefixes.remove(slot);
        return key;
    }

    std::optional<QString> storedKeyPrefix(const CredentialSlot &slot)
    {
        if (const auto it = m_prefixes.constFind(slot); it != m_prefixes.cend())
            return *it;
        std::optional<QString> prefix;
        if (!connect()) {
            const auto it = m_memory.constFind(slot);
            if (it == m_memory.cend())
                return std::nullopt;
            prefix = keyPrefix(*it);
        } else {
            ItemList items = search(slot, SECRET_SEARCH_NONE);
            if (!items)
                return std::nullopt;
            // Attributes are public: no unlock is needed to read them.
            Table attributes(secret_item_get_attributes(SECRET_ITEM(items.get()->data)));
            const auto *value = static_cast<const char *>(g_hash_table_lookup(attributes.get(), "prefix"));
            if (value && *value)
                prefix = QString::fromUtf8(value);
        }
        if (!prefix || prefix->isEmpty())
            throw CredentialStoreError(CredentialStoreError::Kind::noPrefix,
                                       QStringLiteral("The stored key has no prefix"));
        m_prefixes.insert(slot, *prefix);
        return prefix;
    }

    void save(const QString &key, const CredentialSlot &slot)
    {
        const std::optional<QString> prefix = keyPrefix(key);
        if (!connect()) {
            m_memory.insert(slot, key);
            cache(slot, prefix);
            return;
        }
        requireUnlockedDefaultCollection();
        ItemList previous = search(slot, SECRET_SEARCH_NONE);

        Table attributes(attributesOf(&slot));
        g_hash_table_insert(attributes.get(), g_strdup("prefix"),
                            g_strdup(utf8(prefix.value_or(QString())).constData()));
        const QByteArray secret = utf8(key);
        SecretValue *value = secret_value_new(secret.constData(), secret.size(), "text/plain");
        const QByteArray label = utf8(QStringLiteral("Velko sign-in key (%1)").arg(slot.account()));
        GError *raw = nullptr;
        secret_service_store_sync(m_connection, credentialSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                  label.constData(), value, nullptr, &raw);
        secret_value_unref(value);
        if (raw) {
            ErrorPtr error(raw);
            throw failureOf(error.get());
        }
        // The same attributes replace the item in place; an item stored under
        // another prefix goes only once the new one is safely written.
        const QByteArray newPrefix = utf8(prefix.value_or(QString()));
        for (GList *l = previous.get(); l; l = l->next) {
            auto *item = SECRET_ITEM(l->data);
            Table old(secret_item_get_attributes(item));
            const auto *oldPrefix = static_cast<const char *>(g_hash_table_lookup(old.get(), "prefix"));
            if (qstrcmp(oldPrefix ? oldPrefix : "", newPrefix.constData()) != 0)
                deleteItem(item);
        }
        cache(slot, prefix);
    }

    void remove(const CredentialSlot &slot)
    {
        if (!connect()) {
            m_memory.remove(slot);
            m_prefixes.remove(slot);
            return;
        }
        ItemList items = search(slot, SECRET_SEARCH_NONE);
        for (GList *l = items.get(); l; l = l->next)
            deleteItem(SECRET_ITEM(l->data));
        m_prefixes.remove(slot);
    }

    void removeAll()
    {
        if (!connect()) {
            m_memory.clear();
            m_prefixes.clear();
            return;
        }
        ItemList items = search(nullptr, SECRET_SEARCH_NONE);
        for (GList *l = items.get(); l; l = l->next)
            deleteItem(SECRET_ITEM(l->data));
        m_prefixes.clear();
    }

    QHash<CredentialSlot, QString> readAll()
    {
        if (!connect())
            return m_memory;
        QHash<CredentialSlot, QString> all;
        ItemList items = search(nullptr, SECRET_SEARCH_LOAD_SECRETS);
        for (GList *l = items.get(); l; l = l->next) {
            auto *item = SECRET_ITEM(l->data);
            Table attributes(secret_item_get_attributes(item));
            const auto *account = static_cast<const char *>(g_hash_table_lookup(attributes.get(), "account"));
            if (!account)
                continue;
            const auto slot = CredentialSlot::fromAccount(QString::fromUtf8(account));
            if (!slot)
                continue;
            if (auto key = secretOf(item))
                all.insert(*slot, *key);
        }
        return all;
    }

private:
    // False when this desktop has no Secret Service: keys then stay in memory.
    bool connect()
    {
        if (m_connection)
            return true;
        if (m_sessionOnly->load())
            return false;
        GError *raw = nullptr;
        m_connection = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
        if (m_connection)
            return true;
        ErrorPtr error(raw);
        if (error && meansNoService(error.get())) {
            m_sessionOnly->store(true);
            return false;
        }
        throw CredentialStoreError(
            CredentialStoreError::Kind::refused,
            QStringLiteral("The Secret Service could not be opened: %1").arg(messageOf(error.get())));
    }

    GHashTable *attributesOf(const CredentialSlot *slot) const
    {
        GHashTable *table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
        g_hash_table_insert(table, g_strdup("service"), g_strdup(utf8(m_service).constData()));
        if (slot)
            g_hash_table_insert(table, g_strdup("account"), g_strdup(utf8(slot->account()).constData()));
        return table;
    }

    // The items of one slot (or of the whole service for null); locked items
    // are found too, but never unlocked.
    ItemList search(const CredentialSlot *slot, SecretSearchFlags flags)
    {
        Table attributes(attributesOf(slot));
        GError *raw = nullptr;
        GList *found = secret_service_search_sync(m_connection, credentialSchema(), attributes.get(),
                                                  SecretSearchFlags(SECRET_SEARCH_ALL | flags), nullptr, &raw);
        if (raw) {
            ErrorPtr error(raw);
            g_list_free_full(found, g_object_unref);
            throw failureOf(error.get());
        }
        return ItemList(found);
    }
    ItemList search(const CredentialSlot &slot, SecretSearchFlags flags) { return search(&slot, flags); }

    // The item's key; none when the secret is not text. Locked: an error.
    std::optional<QString> secretOf(SecretItem *item)
    {
        if (secret_item_get_locked(item))
            throw lockedError();
        SecretValue *value = secret_item_get_secret(item);
        if (!value) {
            GError *raw = nullptr;
            secret_item_load_secret_sync(item, nullptr, &raw);
            if (raw) {
                ErrorPtr error(raw);
                throw failureOf(error.get());
            }
            value = secret_item_get_secret(item);
            if (!value)
                return std::nullopt;
        }
        gsize length = 0;
        const gchar *data = secret_value_get(value, &length);
        std::optional<QString> text = strictUtf8(data, length);
        secret_value_unref(value);
        return text;
    }

    void deleteItem(SecretItem *item)
    {
        if (secret_item_get_locked(item))
            throw lockedError();
        GError *raw = nullptr;
        secret_item_delete_sync(item, nullptr, &raw);
        if (raw) {
            ErrorPtr error(raw);
            throw failureOf(error.get());
        }
    }

    // Writing into a locked collection, or creating a missing one, would ask
    // the person for a password: both are refused here instead.
    void requireUnlockedDefaultCollection()
    {
        GError *raw = nullptr;
        SecretCollection *collection = secret_collection_for_alias_sync(m_connection, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &raw);
        if (raw) {
            ErrorPtr error(raw);
            throw failureOf(error.get());
        }
        if (!collection)
            throw CredentialStoreError(CredentialStoreError::Kind::refused,
                                       QStringLiteral("The keyring has no default collection to store keys in"));
        std::unique_ptr<SecretCollection, ObjectDeleter<SecretCollection>> owner(collection);
        if (secret_collection_get_locked(collection))
            throw lockedError();
    }

    void cache(const CredentialSlot &slot, const std::optional<QString> &prefix)
    {
        if (prefix)
            m_prefixes.insert(slot, *prefix);
        else
            m_prefixes.remove(slot);
    }

    QString m_service;
    std::shared_ptr<std::atomic<bool>> m_sessionOnly;
    SecretService *m_connection = nullptr;
    QHash<CredentialSlot, QString> m_prefixes; // never a secret
    QHash<CredentialSlot, QString> m_memory;   // keys of a desktop without a keyring
};

SecretServiceCredentialStore::SecretServiceCredentialStore(const QString &service)
    : m_service(service), m_sessionOnly(std::make_shared<std::atomic<bool>>(false)),
      m_worker(std::make_unique<vrax::SerialWorker<SecretServiceConnection>>(QStringLiteral("ai.velko.credentials"),
                                                                             service, m_sessionOnly))
{
}

SecretServiceCredentialStore::~SecretServiceCredentialStore() = default;

vrax::Task<std::optional<QString>> SecretServiceCredentialStore::read(CredentialSlot slot)
{
    auto job = [slot](SecretServiceConnection &c) { return c.read(slot); };
    co_return co_await m_worker->call(job);
}

vrax::Task<std::optional<QString>> SecretServiceCredentialStore::storedKeyPrefix(CredentialSlot slot)
{
    auto job = [slot](SecretServiceConnection &c) { return c.storedKeyPrefix(slot); };
    co_return co_await m_worker->call(job);
}

vrax::Task<void> SecretServiceCredentialStore::save(QString key, CredentialSlot slot)
{
    auto job = [key, slot](SecretServiceConnection &c) { c.save(key, slot); };
    co_await m_worker->call(job);
}

vrax::Task<void> SecretServiceCredentialStore::remove(CredentialSlot slot)
{
    auto job = [slot](SecretServiceConnection &c) { c.remove(slot); };
    co_await m_worker->call(job);
}

vrax::Task<void> SecretServiceCredentialStore::removeAll()
{
    auto job = [](SecretServiceConnection &c) { c.removeAll(); };
    co_await m_worker->call(job);
}

vrax::Task<QHash<CredentialSlot, QString>> SecretServiceCredentialStore::readAll()
{
    auto job = [](SecretServiceConnection &c) { return c.readAll(); };
    co_return co_await m_worker->call(job);
}

} // namespace velko
