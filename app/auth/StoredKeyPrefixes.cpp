#include "app/auth/StoredKeyPrefixes.h"

#include "sdk/core/async/CancellationError.h"

namespace velko {

vrax::Task<StoredKeyPrefixes> StoredKeyPrefixes::load(CredentialStore &store, QList<CredentialSlot> slotList)
{
    StoredKeyPrefixes result;
    for (const CredentialSlot &slot : slotList) {
        std::optional<QString> prefix;
        bool failed = false;
        try {
            {
                auto awaited120 = store.storedKeyPrefix(slot);
                prefix = co_await std::move(awaited120);
            }
        } catch (const vrax::CancellationError &) {
            throw;
        } catch (...) {
            failed = true;
        }
        if (failed)
            ++result.unavailableCount;
        else if (prefix)
            result.prefixes.insert(*prefix);
    }
    co_return result;
}

} // namespace velko
