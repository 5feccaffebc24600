#pragma once

// An in-memory credential store for model tests: keys by slot, a switch that
// makes every operation fail (a locked keyring), and counts of what was
// asked. The real store is tested against a private Secret Service.

#include "app/platform/CredentialStore.h"

#include <QtCore/QSet>

#include <optional>

namespace velko::test {

class CredentialStoreDouble : public CredentialStore
{
public:
    QHash<CredentialSlot, QString> keys;
    // When set, every operation fails with it.
    std::optional<CredentialStoreError::Kind> failure;
    // Slots whose reads fail (others work).
    QSet<CredentialSlot> unreadable;
    bool sessionOnly = false;
    int reads = 0;
    int writes = 0;

    vrax::Task<std::optional<QString>> read(CredentialSlot slot) override
    {
        ++reads;
        check();
        if (unreadable.contains(slot))
            throw CredentialStoreError(CredentialStoreError::Kind::refused, QStringLiteral("unreadable"));
        const auto it = keys.constFind(slot);
        co_return it == keys.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    vrax::Task<std::optional<QString>> storedKeyPrefix(CredentialSlot slot) override
    {
        check();
        const auto it = keys.constFind(slot);
        if (it == keys.cend())
            co_return std::nullopt;
        auto prefix = keyPrefix(*it);
        if (!prefix)
            throw CredentialStoreError(CredentialStoreError::Kind::noPrefix, QStringLiteral("no prefix"));
        co_return prefix;
    }
    vrax::Task<void> save(QString key, CredentialSlot slot) override
    {
        ++writes;
        check();
        keys.insert(slot, key);
        co_return;
    }
    vrax::Task<void> remove(CredentialSlot slot) override
    {
        ++writes;
        check();
        keys.remove(slot);
        co_return;
    }
    vrax::Task<void> removeAll() override
    {
        ++writes;
        check();
        keys.clear();
        co_return;
    }
    vrax::Task<QHash<CredentialSlot, QString>> readAll() override
    {
        ++reads;
        check();
        co_return keys;
    }
    bool isSessionOnly() const override { return sessionOnly; }

private:
    void check() const
    {
        if (failure)
            throw CredentialStoreError(*failure, QStringLiteral("the keyring refused"));
    }
};

} // namespace velko::test
