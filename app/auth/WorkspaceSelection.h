#pragma once

// The company picker's payload: the person's companies and pending invitations.

#include "app/auth/Identity.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace vrax {
struct ListMyTenantsResponsePendingInvite;
}

namespace velko {

// An invitation to join a company; identified by key() ("tenant/invite").
struct WorkspaceInvite
{
    QString inviteId;
    QString tenantId;
    QString workspaceName;
    WorkspaceRole role;
    std::optional<QString> invitedBy; // absent when not given or blank
    std::optional<QDateTime> expiresAt;

    QString key() const { return tenantId + u'/' + inviteId; }
    // An unreadable expiry reads as none; a blank inviter as none.
    static WorkspaceInvite fromPending(const vrax::ListMyTenantsResponsePendingInvite &pending);
    // Without expiry, or expiring strictly after `moment`.
    bool isUnexpiredAt(const QDateTime &moment) const { return !expiresAt || *expiresAt > moment; }

    friend bool operator==(const WorkspaceInvite &, const WorkspaceInvite &) = default;
};
size_t qHash(const WorkspaceInvite &value, size_t seed = 0);

struct WorkspaceSelection
{
    std::optional<UserSummary> user;
    QList<WorkspaceSummary> workspaces;
    QList<WorkspaceInvite> invites;
    std::optional<QString> rememberedTenantId;
    bool canCreate = true;
    bool lostAccess = false;

    // The companies whose name contains the trimmed search text, ignoring
    // case and accents; all of them for a blank search.
    QList<WorkspaceSummary> workspacesMatching(const QString &matching) const;
    // The accessible company with that identifier among those the search shows.
    std::optional<WorkspaceSummary> selectedWorkspace(const std::optional<QString> &id, const QString &matching) const;
    QList<WorkspaceInvite> unexpiredInvites(const QDateTime &moment) const;

    friend bool operator==(const WorkspaceSelection &, const WorkspaceSelection &) = default;
};
size_t qHash(const WorkspaceSelection &value, size_t seed = 0);

} // namespace velko
