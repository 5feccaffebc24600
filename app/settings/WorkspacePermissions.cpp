#include "app/settings/WorkspacePermissions.h"

#include <QtCore/QCoreApplication>

namespace velko {

WorkspacePermissions::WorkspacePermissions(const Identity &identity)
{
    // An unknown role text counts as neither administrator nor owner.
    const bool isOwner = identity.role.kind() == WorkspaceRole::Kind::owner;
    const bool isAdmin = isOwner || identity.role.kind() == WorkspaceRole::Kind::admin;
    const auto allows = [&](const char *scope) { return identity.allows(QString::fromLatin1(scope)); };

    canRename = isOwner && allows("tenants:write");
    canReadMembers = allows("users:read");
    canManageMembers = isAdmin && allows("users:write");
    canTransferOwnership = isOwner && identity.user.has_value();
    canReadBilling = allows("billing:read");
    canManageBilling = isOwner && allows("billing:write");
    canReadKeys = isAdmin && allows("api_keys:read");
    canManageKeys = isAdmin && allows("api_keys:write");

    if (!isAdmin) {
        //: Members permission footer
        membersManagementRefusal =
            QCoreApplication::translate("WorkspaceSettings", "Administrators and the owner manage members.");
    } else if (!allows("users:write")) {
        //: Members permission footer when the role is sufficient but the key isn't
        membersManagementRefusal = QCoreApplication::translate(
            "WorkspaceSettings",
            "Your role allows managing members, but this key doesn't. Use a key with access to manage members.");
    }
}

} // namespace velko
