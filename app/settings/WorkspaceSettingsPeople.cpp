// The company's people: members' roles, suspension, removal and ownership,
// and invitations.

#include "app/settings/WorkspaceSettings.h"

#include "app/foundation/service/RequestHelper.h"
#include "app/settings/SettingsRequest.h"

#include "sdk/core/Formats.h"
#include "sdk/core/JSONValue.h"
#include "sdk/schema/types/InviteUserRequest.h"
#include "sdk/schema/types/SetUserRoleRequest.h"

namespace velko {

namespace {

vrax::RequestSpec peopleWrite(const char *method, QString path)
{
    vrax::RequestSpec spec;
    spec.method = QString::fromLatin1(method);
    spec.path = std::move(path);
    spec.idempotent = true;
    spec.options.idempotencyKey = vrax::newUUIDString();
    return spec;
}

QString memberPath(const QString &id)
{
    return QStringLiteral("/api/v1/users/") + vrax::VRAXClient::pathSegment(id);
}

QString invitePath(const QString &id)
{
    return QStringLiteral("/api/v1/users/invites/") + vrax::VRAXClient::pathSegment(id);
}

} // namespace

void WorkspaceSettings::startMemberWrite(const QString &id, vrax::RequestSpec request,
                                         std::function<void(WorkspaceSettings &)> onSuccess,
                                         std::function<void(WorkspaceSettings &)> again)
{
    runWrite(id, std::move(request), WorkspaceScope::members, std::move(onSuccess), weakRetry(std::move(again)));
}

void WorkspaceSettings::patchMembers(const QString &id, const std::function<bool(MemberInfo &)> &change)
{
    std::optional<QList<MemberInfo>> list = m_members.carriedValue();
    if (!list)
        return;
    QList<MemberInfo> patched;
    for (MemberInfo member : *list) {
        if (member.id != id || change(member))
            patched.append(member);
    }
    m_members = LoadState<QList<MemberInfo>>::loaded(patched);
    notifyChanged();
}

void WorkspaceSettings::patchInvites(const QString &id)
{
    std::optional<QList<InviteInfo>> list = m_invites.carriedValue();
    if (!list)
        return;
    list->removeIf([&](const InviteInfo &invite) { return invite.id == id; });
    m_invites = LoadState<QList<InviteInfo>>::loaded(*list);
    notifyChanged();
}

void WorkspaceSettings::setRole(WorkspaceRole role, MemberInfo member)
{
    if (!beginWrite(member.id))
        return;
    vrax::RequestSpec spec = peopleWrite("PUT", memberPath(member.id) + QStringLiteral("/role"));
    try {
        vrax::SetUserRoleRequest body;
        body.role = workspaceRoleWireText(role);
        spec.body = m_client.encode(body);
    } catch (const std::exception &error) {
        m_busyIds.remove(member.id);
        recordFailure(WorkspaceScope::members,
                      AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what())),
                      weakRetry([role, member](WorkspaceSettings &model) { model.setRole(role, member); }));
        return;
    }
    const QString id = member.id;
    startMemberWrite(
        id, std::move(spec),
        [id, role](WorkspaceSettings &model) {
            model.patchMembers(id, [&](MemberInfo &m) {
                m.role = role;
                return true;
            });
        },
        [role, member](WorkspaceSettings &model) { model.setRole(role, member); });
}

void WorkspaceSettings::setSuspended(bool suspended, MemberInfo member)
{
    if (!beginWrite(member.id))
        return;
    const QString id = member.id;
    startMemberWrite(
        id,
        peopleWrite("PUT", memberPath(id) + (suspended ? QStringLiteral("/suspend") : QStringLiteral("/unsuspend"))),
        [id, suspended](WorkspaceSettings &model) {
            model.patchMembers(id, [&](MemberInfo &m) {
                m.isSuspended = suspended;
                return true;
            });
        },
        [suspended, member](WorkspaceSettings &model) { model.setSuspended(suspended, member); });
}

void WorkspaceSettings::removeMember(MemberInfo member)
{
    if (!beginWrite(member.id))
        return;
    const QString id = member.id;
    startMemberWrite(
        id, peopleWrite("DELETE", memberPath(id)),
        [id](WorkspaceSettings &model) { model.patchMembers(id, [](MemberInfo &) { return false; }); },
        [member](WorkspaceSettings &model) { model.removeMember(member); });
}

void WorkspaceSettings::transferOwnership(MemberInfo member)
{
    if (!beginWrite(member.id))
        return;
    startMemberWrite(
        member.id, peopleWrite("POST", memberPath(member.id) + QStringLiteral("/transfer-ownership")),
        [](WorkspaceSettings &model) {
            model.loadMembers();
            if (model.onAccessChanged)
                model.onAccessChanged();
        },
        [member](WorkspaceSettings &model) { model.transferOwnership(member); });
}

void WorkspaceSettings::resendInvite(InviteInfo invite)
{
    if (!beginWrite(invite.id))
        return;
    startMemberWrite(
        invite.id, peopleWrite("POST", invitePath(invite.id) + QStringLiteral("/resend")),
        [](WorkspaceSettings &model) { model.loadMembers(); },
        [invite](WorkspaceSettings &model) { model.resendInvite(invite); });
}

void WorkspaceSettings::revokeInvite(InviteInfo invite)
{
    if (!beginWrite(invite.id))
        return;
    const QString id = invite.id;
    startMemberWrite(
        id, peopleWrite("DELETE", invitePath(id)), [id](WorkspaceSettings &model) { model.patchInvites(id); },
        [invite](WorkspaceSettings &model) { model.revokeInvite(invite); });
}

vrax::Task<WorkspaceResult<InviteOutcome>> WorkspaceSettings::invite(QString address, WorkspaceRole role)
{
    return runInvite(std::static_pointer_cast<WorkspaceSettings>(shared_from_this()), std::move(address),
                     std::move(role));
}

vrax::Task<WorkspaceResult<InviteOutcome>> WorkspaceSettings::runInvite(std::shared_ptr<WorkspaceSettings> self,
                                                                        QString address, WorkspaceRole role)
{
    const QString trimmed = address.trimmed();
    if (!self->m_permissions.canManageMembers)
        co_return AppError(AppError::Kind::noPermission, ErrorRecovery::none());
    if (trimmed.isEmpty())
        co_return AppError(AppError::Kind::invalidInput, ErrorRecovery::none());
    vrax::InviteUserRequest body;
    body.email = trimmed;
    body.role = vrax::InviteUserRequestRole(workspaceRoleWireText(role));
    auto sending = settingsWrite<vrax::JSONValue>(self->m_client,
                                                  peopleWrite("POST", QStringLiteral("/api/v1/users/invites")), body);
    const SettingsOutcome<vrax::JSONValue> outcome = co_await std::move(sending);
    if (outcome.failure) {
        self->reportSessionEnded(*outcome.failure);
        co_return *outcome.failure;
    }
    const std::optional<vrax::JSONValue> &reply = outcome.value;
    self->loadMembers();
    const std::optional<vrax::JSONValue> sent = (*reply)["email_sent"];
    const std::optional<bool> emailSent = sent ? sent->boolValue() : std::nullopt;
    co_return InviteOutcome{emailSent.value_or(true)};
}

} // namespace velko
