// AuthController: leaving the open company, and the keys stored on this
// computer (their prefixes, forgetting one).

#include "app/auth/AuthController.h"

#include "app/auth/SignInRules.h"

#include "sdk/core/async/CancellationError.h"

namespace velko {

vrax::Task<void> AuthController::didLeaveWorkspace(QString workspaceId)
{
    if (!m_phase.is(AuthPhase::Kind::ready) || m_phase.identity()->workspace.id != workspaceId) {
        setLeavingWorkspace(false);
        co_return;
    }
    const Identity identity = *m_phase.identity();
    const Ticket ticket = m_signInGeneration.current();
    auto awaited103 = readKeyOrNone(CredentialSlot::workspace(workspaceId));
    const std::optional<QString> leftKey = co_await std::move(awaited103);
    setClient(std::nullopt);
    {
        auto awaited104 = removeKeyIgnoringErrors(CredentialSlot::workspace(workspaceId));
        co_await std::move(awaited104);
    }
    if (m_preferences.lastTenantId() == workspaceId)
        m_preferences.setLastTenantId(std::nullopt);
    auto awaited105 = readKeyOrNone(CredentialSlot::userSession());
    const std::optional<QString> sessionKey = co_await std::move(awaited105);

    std::optional<QString> other;
    if (!sessionKey && leftKey)
        for (const WorkspaceSummary &m : identity.memberships)
            if (m.isAccessible && m.id != workspaceId) {
                other = m.id;
                break;
            }

    std::optional<AppError> failure;
    try {
        if (sessionKey) {
            {
                auto awaited106 = resolveIdentity(*sessionKey, workspaceId, false, ticket);
                co_await std::move(awaited106);
            }
        } else if (other) {
            {
                auto awaited107 = m_credentials->save(*leftKey, CredentialSlot::workspace(*other));
                co_await std::move(awaited107);
            }
            {
                auto awaited108 = loadIdentity(*leftKey, other, ticket);
                co_await std::move(awaited108);
            }
        } else {
            {
                auto awaited109 = signOut(SignOutReason::userRequested);
                co_await std::move(awaited109);
            }
        }
    } catch (const vrax::CancellationError &) {
        setLeavingWorkspace(false);
        throw;
    } catch (const SignInSuperseded &) {
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure && isCurrent(ticket)) {
        if (failure->kind == AppError::Kind::sessionEnded) {
            {
                auto awaited110 = removeKeyIgnoringErrors(
                    sessionKey ? CredentialSlot::userSession() : CredentialSlot::workspace(other.value_or(QString())));
                co_await std::move(awaited110);
            }
            setPhase(AuthPhase::signedOut(SignOutReason::sessionEnded));
        } else {
            setPhase(AuthPhase::failed(*failure));
        }
    }
    setLeavingWorkspace(false);
}

namespace {

// The company slots named by the open identity and the remembered company,
// each once, then the session slot.
QList<CredentialSlot> localSlots(const AuthPhase &phase, const std::optional<QString> &lastTenant, bool withOwn)
{
    QList<CredentialSlot> slotList;
    const auto add = [&slotList](const QString &id) {
        const CredentialSlot slot = CredentialSlot::workspace(id);
        if (!slotList.contains(slot))
            slotList.append(slot);
    };
    if (const Identity *identity = phase.is(AuthPhase::Kind::ready) ? phase.identity() : nullptr) {
        for (const WorkspaceSummary &m : identity->memberships)
            add(m.id);
        if (withOwn)
            add(identity->workspace.id);
    }
    if (lastTenant)
        add(*lastTenant);
    slotList.append(CredentialSlot::userSession());
    return slotList;
}

} // namespace

vrax::Task<StoredKeyPrefixes> AuthController::loadLocalKeyPrefixes()
{
    {
        auto awaited111 =
            StoredKeyPrefixes::load(*m_credentials, localSlots(m_phase, m_preferences.lastTenantId(), true));
        co_return co_await std::move(awaited111);
    }
}

vrax::Task<void> AuthController::forgetLocalKey(QString prefix)
{
    for (const CredentialSlot &slot : localSlots(m_phase, m_preferences.lastTenantId(), false)) {
        std::optional<QString> key;
        try {
            {
                auto awaited112 = m_credentials->read(slot);
                key = co_await std::move(awaited112);
            }
        } catch (const vrax::CancellationError &) {
            throw;
        } catch (...) {
            continue;
        }
        if (!key || key->isEmpty())
            continue;
        const QStringList pieces = key->split(u'_', Qt::SkipEmptyParts);
        if (pieces.size() >= 3 && pieces[1] == prefix) {
            auto awaited113 = removeKeyIgnoringErrors(slot);
            co_await std::move(awaited113);
        }
    }
}

} // namespace velko
