#pragma once

// The credential store over the desktop's Secret Service (libsecret): one
// item per slot, with the attributes "service", "account" and "prefix", so
// that prefixes are listed and items found and removed without reading a
// secret. Nothing here ever asks to unlock the keyring: a locked item or
// collection is a `locked` error, never a prompt.
//
// When the desktop has no Secret Service at all (no session bus, or no
// daemon that provides "org.freedesktop.secrets"), the store keeps keys in
// memory for this run of the application only and says so through
// isSessionOnly(); nothing is ever written to a file in clear. A desktop
// without libsecret installed counts as one without a Secret Service.
//
// Every call runs on the store's own worker thread, which loads libsecret
// when the store is first used (not at the start of the process).

#include "app/platform/CredentialStore.h"

#include <atomic>
#include <memory>

namespace vrax {
template <class W>
class SerialWorker;
}

namespace velko {

class SecretServiceConnection;

class SecretServiceCredentialStore final : public CredentialStore
{
public:
    // The application's items live under this service name.
    static constexpr char16_t defaultService[] = u"ai.velko.mac.credentials";
    // The shared library loaded on first use.
    static constexpr char16_t defaultLibrary[] = u"libsecret-1.so.0";

    explicit SecretServiceCredentialStore(const QString &service = QString::fromUtf16(defaultService),
                                          const QString &library = QString::fromUtf16(defaultLibrary));
    ~SecretServiceCredentialStore() override;

    vrax::Task<std::optional<QString>> read(CredentialSlot slot) override;
    vrax::Task<std::optional<QString>> storedKeyPrefix(CredentialSlot slot) override;
    vrax::Task<void> save(QString key, CredentialSlot slot) override;
    vrax::Task<void> remove(CredentialSlot slot) override;
    vrax::Task<void> removeAll() override;
    vrax::Task<QHash<CredentialSlot, QString>> readAll() override;
    bool isSessionOnly() const override { return m_sessionOnly->load(); }

    const QString &service() const { return m_service; }

private:
    QString m_service;
    std::shared_ptr<std::atomic<bool>> m_sessionOnly;
    std::unique_ptr<vrax::SerialWorker<SecretServiceConnection>> m_worker;
};

} // namespace velko
