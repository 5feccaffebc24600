// AuthController: accepting and declining invitations, and creating a
// company.

#include "app/auth/AuthController.h"
#include "app/auth/AuthControllerSupport.h"

#include "app/auth/SignInRules.h"
#include "app/foundation/service/AppRequests.h"
#include "app/foundation/service/RequestHelper.h"

#include "sdk/core/async/CancellationError.h"
#include "sdk/endpoints/TenantsAPI.h"
#include "sdk/schema/types/AcceptInviteFromPickerRequest.h"
#include "sdk/schema/types/AcceptInviteFromPickerResponse.h"
#include "sdk/schema/types/CreateMyTenantRequest.h"
#include "sdk/schema/types/ListMyTenantsResponse.h"

namespace velko {

vrax::Task<void> AuthController::acceptInvite(WorkspaceInvite invite, QString idempotencyKey, bool opensAutomatically)
{
    auto awaited54 = readKeyOrNone(CredentialSlot::userSession());
    const std::optional<QString> key = co_await std::move(awaited54);
    if (!key) {
        handleUserSessionEnd();
        throw plainError(AppError::Kind::sessionEnded, ErrorRecovery::signInAgain());
    }
    const vrax::VRAXClient client = makeClient(*key);
    std::optional<AppError> failure;
    QString tenantId;
    try {
        vrax::AcceptInviteFromPickerRequest body;
        body.token = m_inviteSecrets.value(invite.key());
        if (body.token && body.token->isEmpty())
            body.token.reset();
        body.name = m_preferences.storedAppleFullName();
        vrax::RequestSpec spec;
        spec.method = QStringLiteral("POST");
        spec.path = QStringLiteral("/api/v1/me/invites/") + vrax::VRAXClient::pathSegment(invite.tenantId) + u'/'
                    + vrax::VRAXClient::pathSegment(invite.inviteId) + QStringLiteral("/accept");
        try {
            spec.body = client.encode(body);
        } catch (const vrax::VRAXError &error) {
            throw plainError(AppError::Kind::invalidInput, ErrorRecovery::none(), error.description());
        }
        spec.idempotent = true;
        spec.options.idempotencyKey = idempotencyKey;
        auto awaited55 = sendDecoding<vrax::AcceptInviteFromPickerResponse>(client, spec);
        const auto reply = co_await std::move(awaited55);
        tenantId = reply.tenantId;
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure) {
        if (failure->kind == AppError::Kind::sessionEnded)
            handleUserSessionEnd();
        if (failure->status == 409) {
            auto awaited56 = reloadWorkspacesAfterInvite(client, std::nullopt);
            co_await std::move(awaited56);
        }
        throw *failure;
    }
    m_inviteSecrets.remove(invite.key());
    {
        auto awaited57 = reloadWorkspacesAfterInvite(client, invite);
        co_await std::move(awaited57);
    }
    {
        auto awaited58 = selectWorkspace(tenantId, opensAutomatically);
        co_await std::move(awaited58);
    }
}

vrax::Task<void> AuthController::declineInvite(WorkspaceInvite invite, QString idempotencyKey)
{
    auto awaited59 = readKeyOrNone(CredentialSlot::userSession());
    const std::optional<QString> key = co_await std::move(awaited59);
    if (!key) {
        handleUserSessionEnd();
        throw plainError(AppError::Kind::sessionEnded, ErrorRecovery::signInAgain());
    }
    const vrax::VRAXClient client = makeClient(*key);
    std::optional<AppError> failure;
    try {
        vrax::RequestSpec spec;
        spec.method = QStringLiteral("POST");
        spec.path = QStringLiteral("/api/v1/me/invites/") + vrax::VRAXClient::pathSegment(invite.tenantId) + u'/'
                    + vrax::VRAXClient::pathSegment(invite.inviteId) + QStringLiteral("/decline");
        spec.idempotent = true;
        spec.options.idempotencyKey = idempotencyKey;
        {
            auto awaited60 = sendDecoding<InviteDeclineReply>(client, spec);
            co_await std::move(awaited60);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!failure) {
        forgetInvite(invite);
        co_return;
    }
    if (failure->kind == AppError::Kind::sessionEnded)
        handleUserSessionEnd();
    if (failure->status == 409) {
        {
            auto awaited61 = reloadWorkspacesAfterInvite(client, std::nullopt);
            co_await std::move(awaited61);
        }
        throw *failure;
    }
    if (failure->status == 404) {
        forgetInvite(invite);
        co_return;
    }
    throw *failure;
}

vrax::Task<void> AuthController::reloadWorkspacesAfterInvite(vrax::VRAXClient client,
                                                             std::optional<WorkspaceInvite> handled)
{
    if (handled)
        forgetInvite(*handled);
    std::optional<vrax::ListMyTenantsResponse> list;
    try {
        {
            auto awaited62 = vrax::TenantsAPI{client}.listMyTenants();
            list = co_await std::move(awaited62);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        co_return;
    }
    if (!m_phase.is(AuthPhase::Kind::choosingWorkspace))
        co_return;
    WorkspaceSelection selection = *m_phase.selection();
    selection.workspaces = workspaceSummaries(list->memberships, m_leftWorkspaceId);
    setPhase(AuthPhase::choosingWorkspace(std::move(selection)));
}

void AuthController::forgetInvite(const WorkspaceInvite &invite)
{
    const QString key = invite.key();
    m_inviteSecrets.remove(key);
    QList<WorkspaceInvite> pending = m_pendingInvites;
    pending.removeIf([&](const WorkspaceInvite &i) { return i.key() == key; });
    setPendingInvites(std::move(pending));
    if (m_phase.is(AuthPhase::Kind::choosingWorkspace)) {
        WorkspaceSelection selection = *m_phase.selection();
        selection.invites.removeIf([&](const WorkspaceInvite &i) { return i.key() == key; });
        setPhase(AuthPhase::choosingWorkspace(std::move(selection)));
    }
}

vrax::Task<void> AuthController::createCompany(QString name, std::optional<QString> templateId, vrax::JSONObject inputs,
                                               QString idempotencyKey)
{
    const Ticket ticket = m_signInGeneration.current();
    std::optional<QString> key;
    try {
        {
            auto awaited63 = m_credentials->read(CredentialSlot::userSession());
            key = co_await std::move(awaited63);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        throw AppError::fromCurrentException();
    }
    if (!key)
        throw plainError(AppError::Kind::sessionEnded, ErrorRecovery::signInAgain());
    const vrax::VRAXClient client = makeClient(*key);
    const QString cutName = truncatedToUTF16Length(name, 100);

    QString workspaceId;
    try {
        if (!templateId) {
            vrax::CreateMyTenantRequest body;
            body.name = cutName;
            vrax::RequestOptions options;
            options.idempotencyKey = idempotencyKey;
            auto awaited64 = vrax::TenantsAPI{client}.createMyTenant(body, options);
            const auto reply = co_await std::move(awaited64);
            workspaceId = reply.tenantId;
        } else {
            vrax::RequestSpec spec;
            spec.method = QStringLiteral("POST");
            spec.path = QStringLiteral("/api/v1/me/tenants/create");
            try {
                spec.body = client.encode(vrax::JSONValue(vrax::JSONObject{
                    {QStringLiteral("name"), vrax::JSONValue(cutName)},
                    {QStringLiteral("template_id"), vrax::JSONValue(*templateId)},
                    {QStringLiteral("inputs"), vrax::JSONValue(inputs)},
                }));
            } catch (const vrax::VRAXError &error) {
                throw plainError(AppError::Kind::invalidInput, ErrorRecovery::none(), error.description());
            }
            spec.idempotent = true;
            spec.options.idempotencyKey = idempotencyKey;
            auto awaited65 = sendRetryingInFlight(client, spec);
            const vrax::HTTPResponse reply = co_await std::move(awaited65);
            const auto note = CompanyCreation::parse(reply.body);
            if (!note)
                throw plainError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                                 QStringLiteral("A company was created without its id"));
            m_creationNotes.insert(note->tenantId, *note);
            workspaceId = note->tenantId;
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        throw AppError::fromCurrentException();
    }
    if (!isCurrent(ticket))
        co_return;
    setPhase(AuthPhase::resolvingIdentity());
    auto awaited66 = signInStepOutcome(openRememberedWorkspace(workspaceId, *key, ticket));
    const SignInStepOutcome outcome = co_await std::move(awaited66);
    // Try Again opens the new company, whatever the picker's checkbox said.
    if (outcome.failure && isCurrent(ticket))
        failWithRetry(*outcome.failure, selectWorkspaceRetry(workspaceId, true));
}

std::optional<CompanyCreation> AuthController::takeCreationNote(const QString &workspaceId)
{
    const auto it = m_creationNotes.find(workspaceId);
    if (it == m_creationNotes.end())
        return std::nullopt;
    CompanyCreation note = *it;
    m_creationNotes.erase(it);
    return note;
}

} // namespace velko
