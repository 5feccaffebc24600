// AuthController: the company's Head Agent (checking for it and setting it
// up) and the consent to share data with the AI models that gates entry.

#include "app/auth/AuthController.h"
#include "app/auth/AuthControllerSupport.h"

#include "app/auth/SignInRules.h"
#include "app/foundation/service/RequestHelper.h"

#include "sdk/core/Formats.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>

namespace velko {

namespace {

QString freshKey()
{
    return vrax::newUUIDString();
}

} // namespace

vrax::Task<void> AuthController::checkHeadAgent(Identity identity, vrax::VRAXClient client)
{
    if (m_headAgentSetup && m_headAgentSetup->workspaceId == identity.workspace.id) {
        m_headAgentSetup->identity = identity;
        m_headAgentSetup->client = client;
    } else {
        m_headAgentSetup =
            HeadAgentSetup{identity.workspace.id, identity, client, std::nullopt, freshKey(), freshKey()};
    }
    bool canReturn = false;
    if (identity.authMethod.isUserSession()) {
        const CredentialSlot session = CredentialSlot::userSession();
        auto read = readKeyOrNone(session);
        const std::optional<QString> key = co_await std::move(read);
        canReturn = key.has_value();
    }
    const bool canSetUp = identity.role.kind() == WorkspaceRole::Kind::owner
                          && identity.allows(QStringLiteral("agents:write"))
                          && identity.allows(QStringLiteral("tenants:write"));
    setPhase(AuthPhase::provisioningWorkspace(
        WorkspaceProvisioning{identity.workspace, HeadAgentSetupState::missing(), canSetUp, canReturn}));
}

vrax::Task<void> AuthController::setUpHeadAgent()
{
    const WorkspaceProvisioning *current = m_phase.provisioning();
    if (!current || !current->canSetUp || current->state.kind == HeadAgentSetupState::Kind::settingUp
        || !m_headAgentSetup || m_headAgentSetup->workspaceId != current->workspace.id)
        co_return;
    const Ticket ticket = m_signInGeneration.current();
    WorkspaceProvisioning provisioning = *current;
    const QString workspaceId = provisioning.workspace.id;
    provisioning.state = HeadAgentSetupState::settingUp();
    setPhase(AuthPhase::provisioningWorkspace(provisioning));

    HeadAgentSetup setup = *m_headAgentSetup;
    const auto stillHere = [this, ticket, &workspaceId]() {
        const WorkspaceProvisioning *p = m_phase.provisioning();
        return isCurrent(ticket) && p && p->workspace.id == workspaceId;
    };

    std::optional<AppError> failure;
    try {
        if (!setup.agentId) {
            vrax::RequestSpec create;
            create.method = QStringLiteral("POST");
            create.path = QStringLiteral("/api/v1/agents");
            create.idempotent = true;
            create.options.idempotencyKey = setup.createKey;
            vrax::JSONObject body{
                {QStringLiteral("name"), vrax::JSONValue(QCoreApplication::translate(
                                             "velko::AuthController", "Chief of Staff",
                                             "Fallback name of the Head Agent until its real name loads"))}};
            try {
                create.body = setup.client.encode(vrax::JSONValue(body));
            } catch (const vrax::VRAXError &error) {
                throw plainError(AppError::Kind::invalidInput, ErrorRecovery::none(), error.underlyingDescription());
            }
            auto awaited84 = sendDecoding<CreatedAgentReply>(setup.client, create);
            const CreatedAgentReply created = co_await std::move(awaited84);
            setup.agentId = created.agentId;
            if (m_headAgentSetup && m_headAgentSetup->workspaceId == setup.workspaceId)
                m_headAgentSetup->agentId = created.agentId;
        }
        vrax::RequestSpec promote;
        promote.method = QStringLiteral("PATCH");
        promote.path = QStringLiteral("/api/v1/tenants/me");
        promote.idempotent = true;
        promote.options.idempotencyKey = setup.promoteKey;
        try {
            promote.body = setup.client.encode(
                vrax::JSONValue(vrax::JSONObject{{QStringLiteral("head_agent_id"), vrax::JSONValue(*setup.agentId)}}));
        } catch (const vrax::VRAXError &error) {
            throw plainError(AppError::Kind::invalidInput, ErrorRecovery::none(), error.underlyingDescription());
        }
        auto awaited85 = sendDecoding<PromotedTenantReply>(setup.client, promote);
        const PromotedTenantReply promoted = co_await std::move(awaited85);
        if (promoted.headAgentId != setup.agentId)
            throw plainError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                             QStringLiteral("PATCH /tenants/me stored head_agent_id ")
                                 + promoted.headAgentId.value_or(QStringLiteral("null")));
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!stillHere())
        co_return;
    if (!failure) {
        m_headAgentSetup.reset();
        Identity identity = setup.identity;
        identity.workspace.headAgentId = setup.agentId;
        {
            auto awaited86 = enterWorkspace(std::move(identity));
            co_await std::move(awaited86);
        }
        co_return;
    }
    if (isFinalRejection(*failure)) {
        if (!setup.agentId)
            setup.createKey = freshKey();
        else
            setup.promoteKey = freshKey();
    }
    m_headAgentSetup = setup;
    switch (failure->kind) {
    case AppError::Kind::offline:
    case AppError::Kind::timeout:
        provisioning.state = HeadAgentSetupState::offline(*failure);
        break;
    case AppError::Kind::cancelled:
        provisioning.state = HeadAgentSetupState::missing();
        break;
    case AppError::Kind::sessionEnded: {
        auto awaited87 = handleSessionEnd(setup.client);
        co_await std::move(awaited87);
    }
        co_return;
    default:
        provisioning.state = HeadAgentSetupState::failed(*failure);
        break;
    }
    setPhase(AuthPhase::provisioningWorkspace(provisioning));
}

vrax::Task<AIConsentScope> AuthController::consentScope(const Identity &identity)
{
    if (const auto user = identity.userId())
        co_return AIConsentScope::person(*user);
    auto awaited88 = readKeyOrNone(CredentialSlot::workspace(identity.workspace.id));
    const auto key = co_await std::move(awaited88);
    co_return AIConsentScope::key(identity.workspace.id, key ? keyPrefix(*key) : std::nullopt);
}

vrax::Task<void> AuthController::enterWorkspace(Identity identity)
{
    auto awaited89 = consentScope(identity);
    const AIConsentScope scope = co_await std::move(awaited89);
    m_enteredScope = scope;
    const AIConsentStatus status = m_aiConsent.status(scope);
    setAIConsentRecord(status.granted);
    if (status.isRequired())
        setPhase(AuthPhase::awaitingAIConsent(std::move(identity)));
    else
        setPhase(AuthPhase::ready(std::move(identity)));
}

void AuthController::grantAIConsent()
{
    if (!m_phase.is(AuthPhase::Kind::awaitingAIConsent) || !m_enteredScope)
        return;
    const Identity identity = *m_phase.identity();
    const AIConsentRecord record{m_aiConsent.version(), QDateTime::currentDateTimeUtc()};
    m_aiConsent.save(record, *m_enteredScope);
    setAIConsentRecord(record);
    setPhase(AuthPhase::ready(identity));
}

vrax::Task<void> AuthController::withdrawAIConsent()
{
    if (m_phase.is(AuthPhase::Kind::ready)) {
        auto awaited90 = consentScope(*m_phase.identity());
        const AIConsentScope scope = co_await std::move(awaited90);
        m_aiConsent.remove(scope);
    }
    {
        auto awaited91 = signOut(SignOutReason::userRequested);
        co_await std::move(awaited91);
    }
}

vrax::Task<std::optional<QString>> AuthController::queueOwnerID(Identity identity)
{
    if (const auto user = identity.userId())
        co_return user;
    auto awaited92 = readKeyOrNone(CredentialSlot::workspace(identity.workspace.id));
    const auto key = co_await std::move(awaited92);
    if (key)
        if (const auto prefix = keyPrefix(*key))
            co_return QStringLiteral("key:") + *prefix;
    co_return std::nullopt;
}

} // namespace velko
