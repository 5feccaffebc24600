#pragma once

// The key prefixes of the keys this computer holds, read without reading a
// key and without a prompt, one slot after another on the credential store's
// own worker. The devices settings mark this computer's sign-ins and keys
// with them.

#include "app/platform/CredentialStore.h"

#include <QtCore/QList>
#include <QtCore/QSet>

namespace velko {

struct StoredKeyPrefixes
{
    QSet<QString> prefixes;
    int unavailableCount = 0; // slotList whose prefix could not be read

    // Never fails: a slot that cannot be read counts as unavailable, an
    // empty slot counts nothing.
    static vrax::Task<StoredKeyPrefixes> load(CredentialStore &store, QList<CredentialSlot> slotList);

    friend bool operator==(const StoredKeyPrefixes &, const StoredKeyPrefixes &) = default;
};

} // namespace velko
