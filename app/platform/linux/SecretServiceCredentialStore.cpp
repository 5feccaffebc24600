// libsecret's headers come first: GLib names a structure member "signals",
// which Qt defines as a keyword.
#include <libsecret/secret.h>

#include "app/platform/linux/SecretServiceCredentialStore.h"

#include "sdk/core/async/SerialQueue.h"

#include "app/platform/Log.h"

#include <QtCore/QFile>
#include <QtCore/QStringDecoder>

#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

namespace velko {

namespace {

// libsecret, and the GIO and GObject it brings, are loaded when the store is
// first used, on its worker thread: they are a dozen libraries the process
// would otherwise load and relocate before its first window, and most starts
// read the keyring once. A desktop without the library is a desktop without
// a Secret Service: keys for the session only. Only GLib itself is linked
// (Qt's event loop has it loaded already). The library stays loaded: GObject
// types cannot be unregistered.
struct SecretServiceLibrary
{
    decltype(&secret_service_get_sync) serviceGetSync = nullptr;
    decltype(&secret_service_store_sync) serviceStoreSync = nullptr;
    decltype(&secret_service_search_sync) serviceSearchSync = nullptr;
    decltype(&secret_item_get_attributes) itemGetAttributes = nullptr;
    decltype(&secret_item_get_locked) itemGetLocked = nullptr;
    decltype(&secret_item_get_secret) itemGetSecret = nullptr;
    decltype(&secret_item_load_secret_sync) itemLoadSecretSync = nullptr;
    decltype(&secret_item_delete_sync) itemDeleteSync = nullptr;
    decltype(&secret_value_new) valueNew = nullptr;
    decltype(&secret_value_unref) valueUnref = nullptr;
    decltype(&secret_value_get) valueGet = nullptr;
    decltype(&secret_collection_for_alias_sync) collectionForAliasSync = nullptr;
    decltype(&secret_collection_get_locked) collectionGetLocked = nullptr;
    decltype(&secret_error_get_quark) errorQuark = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
    decltype(&g_io_error_quark) ioErrorQuark = nullptr;
    decltype(&g_dbus_error_quark) dbusErrorQuark = nullptr;

    // The library of that file name with every function resolved, or null
    // when it cannot be loaded or lacks one of them. Loaded once per name.
    static const SecretServiceLibrary *load(const QString &fileName)
    {
        static std::mutex mutex;
        static std::map<QString, std::unique_ptr<SecretServiceLibrary>> loaded;
        const std::lock_guard<std::mutex> lock(mutex);
        if (const auto it = loaded.find(fileName); it != loaded.end())
            return it->second.get();
        auto library = std::make_unique<SecretServiceLibrary>();
        if (!library->resolve(fileName))
            library.reset();
        return loaded.emplace(fileName, std::move(library)).first->second.get();
    }

private:
    bool resolve(const QString &fileName)
    {
        void *handle = ::dlopen(QFile::encodeName(fileName).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            qCInfo(Log::auth).noquote() << "no Secret Service library:" << QString::fromLocal8Bit(::dlerror());
            return false;
        }
        // dlsym on the handle also searches what the library needs (GIO, GObject).
        bool complete = true;
        const auto find = [&](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
            if (!function) {
                qCWarning(Log::auth) << "the Secret Service library lacks" << name;
                complete = false;
            }
        };
        find(serviceGetSync, "secret_service_get_sync");
        find(serviceStoreSync, "secret_service_store_sync");
        find(serviceSearchSync, "secret_service_search_sync");
        find(itemGetAttributes, "secret_item_get_attributes");
        find(itemGetLocked, "secret_item_get_locked");
        find(itemGetSecret, "secret_item_get_secret");
        find(itemLoadSecretSync, "secret_item_load_secret_sync");
        find(itemDeleteSync, "secret_item_delete_sync");
        find(valueNew, "secret_value_new");
        find(valueUnref, "secret_value_unref");
        find(valueGet, "secret_value_get");
        find(collectionForAliasSync, "secret_collection_for_alias_sync");
        find(collectionGetLocked, "secret_collection_get_locked");
        find(errorQuark, "secret_error_get_quark");
        find(objectUnref, "g_object_unref");
        find(ioErrorQuark, "g_io_error_quark");
        find(dbusErrorQuark, "g_dbus_error_quark");
        return complete;
    }
};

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
    GDestroyNotify unref = nullptr;
    void operator()(GList *list) const { g_list_free_full(list, unref); }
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
    GDestroyNotify unref = nullptr;
    void operator()(T *o) const { unref(o); }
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
bool meansNoService(const SecretServiceLibrary &secret, const GError *e)
{
    if (e->domain == secret.ioErrorQuark())
        return true; // no bus to connect to ("Cannot autolaunch D-Bus ...")
    // With a display but no bus address, GLib tries to start a bus with
    // dbus-launch: a missing or failing helper also means there is no bus.
    if (e->domain == G_SPAWN_ERROR || e->domain == G_SPAWN_EXIT_ERROR)
        return true;
    if (e->domain != secret.dbusErrorQuark())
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

CredentialStoreError failureOf(const SecretServiceLibrary &secret, const GError *e)
{
    if (e->domain == secret.errorQuark() && e->code == SECRET_ERROR_IS_LOCKED)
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
    SecretServiceConnection(QString service, std::shared_ptr<std::atomic<bool>> sessionOnly, QString library)
        : m_service(std::move(service)), m_sessionOnly(std::move(sessionOnly)), m_library(std::move(library))
    {
    }
    ~SecretServiceConnection()
    {
        if (m_connection)
            m_secret->objectUnref(m_connection);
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
        auto *item = static_cast<SecretItem *>(items.get()->data);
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
            Table attributes(m_secret->itemGetAttributes(static_cast<SecretItem *>(items.get()->data)));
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
        SecretValue *value = m_secret->valueNew(secret.constData(), secret.size(), "text/plain");
        const QByteArray label = utf8(QStringLiteral("Velko sign-in key (%1)").arg(slot.account()));
        GError *raw = nullptr;
        m_secret->serviceStoreSync(m_connection, credentialSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                  label.constData(), value, nullptr, &raw);
        m_secret->valueUnref(value);
        if (raw) {
            ErrorPtr error(raw);
            throw failureOf(*m_secret, error.get());
        }
        // The same attributes replace the item in place; an item stored under
        // another prefix goes only once the new one is safely written.
        const QByteArray newPrefix = utf8(prefix.value_or(QString()));
        for (GList *l = previous.get(); l; l = l->next) {
            auto *item = static_cast<SecretItem *>(l->data);
            Table old(m_secret->itemGetAttributes(item));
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
            deleteItem(static_cast<SecretItem *>(l->data));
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
            deleteItem(static_cast<SecretItem *>(l->data));
        m_prefixes.clear();
    }

    QHash<CredentialSlot, QString> readAll()
    {
        if (!connect())
            return m_memory;
        QHash<CredentialSlot, QString> all;
        ItemList items = search(nullptr, SECRET_SEARCH_LOAD_SECRETS);
        for (GList *l = items.get(); l; l = l->next) {
            auto *item = static_cast<SecretItem *>(l->data);
            Table attributes(m_secret->itemGetAttributes(item));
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
        if (!m_secret)
            m_secret = SecretServiceLibrary::load(m_library);
        if (!m_secret) {
            m_sessionOnly->store(true);
            return false;
        }
        GError *raw = nullptr;
        m_connection = m_secret->serviceGetSync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
        if (m_connection)
            return true;
        ErrorPtr error(raw);
        if (error && meansNoService(*m_secret, error.get())) {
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
        GList *found = m_secret->serviceSearchSync(m_connection, credentialSchema(), attributes.get(),
                                                  SecretSearchFlags(SECRET_SEARCH_ALL | flags), nullptr, &raw);
        if (raw) {
            ErrorPtr error(raw);
            g_list_free_full(found, m_secret->objectUnref);
            throw failureOf(*m_secret, error.get());
        }
        return ItemList(found, ItemsDeleter{m_secret->objectUnref});
    }
    ItemList search(const CredentialSlot &slot, SecretSearchFlags flags) { return search(&slot, flags); }

    // The item's key; none when the secret is not text. Locked: an error.
    std::optional<QString> secretOf(SecretItem *item)
    {
        if (m_secret->itemGetLocked(item))
            throw lockedError();
        SecretValue *value = m_secret->itemGetSecret(item);
        if (!value) {
            GError *raw = nullptr;
            m_secret->itemLoadSecretSync(item, nullptr, &raw);
            if (raw) {
                ErrorPtr error(raw);
                throw failureOf(*m_secret, error.get());
            }
            value = m_secret->itemGetSecret(item);
            if (!value)
                return std::nullopt;
        }
        gsize length = 0;
        const gchar *data = m_secret->valueGet(value, &length);
        std::optional<QString> text = strictUtf8(data, length);
        m_secret->valueUnref(value);
        return text;
    }

    void deleteItem(SecretItem *item)
    {
        if (m_secret->itemGetLocked(item))
            throw lockedError();
        GError *raw = nullptr;
        m_secret->itemDeleteSync(item, nullptr, &raw);
        if (raw) {
            ErrorPtr error(raw);
            throw failureOf(*m_secret, error.get());
        }
    }

    // Writing into a locked collection, or creating a missing one, would ask
    // the person for a password: both are refused here instead.
    void requireUnlockedDefaultCollection()
    {
        GError *raw = nullptr;
        SecretCollection *collection = m_secret->collectionForAliasSync(m_connection, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &raw);
        if (raw) {
            ErrorPtr error(raw);
            throw failureOf(*m_secret, error.get());
        }
        if (!collection)
            throw CredentialStoreError(CredentialStoreError::Kind::refused,
                                       QStringLiteral("The keyring has no default collection to store keys in"));
        std::unique_ptr<SecretCollection, ObjectDeleter<SecretCollection>> owner(
            collection, ObjectDeleter<SecretCollection>{m_secret->objectUnref});
        if (m_secret->collectionGetLocked(collection))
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
    QString m_library;
    const SecretServiceLibrary *m_secret = nullptr; // loaded on first use
    SecretService *m_connection = nullptr;
    QHash<CredentialSlot, QString> m_prefixes; // never a secret
    QHash<CredentialSlot, QString> m_memory;   // keys of a desktop without a keyring
};

SecretServiceCredentialStore::SecretServiceCredentialStore(const QString &service, const QString &library)
    : m_service(service), m_sessionOnly(std::make_shared<std::atomic<bool>>(false)),
      m_worker(std::make_unique<vrax::SerialWorker<SecretServiceConnection>>(QStringLiteral("ai.velko.credentials"),
                                                                             service, m_sessionOnly, library))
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
