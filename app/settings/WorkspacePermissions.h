#pragma once

// What the company settings let the signed-in person see and change, worked
// out once from the role and the key's scopes; the part of the company pane a
// failed write belongs to; a write held back until the person passes a
// second-factor check.

#include "app/auth/Identity.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace velko {

struct WorkspacePermissions
{
    WorkspacePermissions() = default;
    explicit WorkspacePermissions(const Identity &identity);

    bool canRename = false;
    bool canReadMembers = false;
    bool canManageMembers = false;
    // Why members cannot be managed; none when they can.
    std::optional<QString> membersManagementRefusal;
    bool canTransferOwnership = false;
    bool canReadBilling = false;
    bool canManageBilling = false;
    bool canReadKeys = false;
    bool canManageKeys = false;

    friend bool operator==(const WorkspacePermissions &, const WorkspacePermissions &) = default;
};

enum class WorkspaceScope { overview, members, keys };

struct StepUpRequest
{
    QUuid id;
    // Starts the refused write again from its beginning.
    std::function<void()> retry;
};

} // namespace velko
