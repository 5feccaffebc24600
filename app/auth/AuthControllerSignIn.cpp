// AuthController: signing in with a pasted key, an e-mail code or the web
// sign-in, the failures of a sign-in, and the Apple ID credential check.

#include "app/auth/AuthController.h"
#include "app/auth/AuthControllerSupport.h"

#include "app/auth/SignInExchange.h"
#include "app/auth/SignInRules.h"
#include "app/foundation/service/APIClientFactory.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/platform/Log.h"

#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/TaskHandle.h"
#include "sdk/endpoints/AuthAPI.h"
#include "sdk/schema/types/Tenant.h"

namespace velko {

vrax::Task<void> AuthController::signInWithKey(QString pasted)
{
    const QString key = pasted.trimmed();
    if (!isWellFormedAPIKey(key)) {
        recordSignInFailure(SignInMethod::apiKey, plainError(AppError::Kind::invalidKeyFormat, ErrorRecovery::none()));
        co_return;
    }
    const Ticket ticket = m_signInGeneration.current();
    clearSignInError();
    setPhase(AuthPhase::authenticating(SignInMethod::apiKey));
    try {
        const vrax::VRAXClient client = makeClient(key);
        auto awaited69 = vrax::AuthAPI{client}.getMe();
        vrax::GetMeResponse me = co_await std::move(awaited69);
        if (!isCurrent(ticket))
            co_return;
        {
            auto awaited70 = m_credentials->save(key, CredentialSlot::workspace(me.tenant.tenantId));
            co_await std::move(awaited70);
        }
        m_preferences.setAppleUserID(std::nullopt);
        if (const auto prefix = keyPrefix(key))
            m_preferences.updatePastedKeyPrefixes([&](QSet<QString> &set) { set.insert(*prefix); });
        m_preferences.setLastTenantId(me.tenant.tenantId);
        {
            auto awaited71 =
                openWorkspace(client, std::move(me), std::nullopt, AuthMethod::apiKey(), std::nullopt, ticket);
            co_await std::move(awaited71);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (const SignInSuperseded &) {
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (isCurrent(ticket))
            recordSignInFailure(SignInMethod::apiKey, error);
    }
}

void AuthController::recordSignInFailure(SignInMethod method, const AppError &classified)
{
    AppError error = classified;
    if (classified.kind == AppError::Kind::sessionEnded) {
        // The platform refused the new key or session. Each method words it
        // in its own terms: an e-mail sign-in never speaks of Apple.
        const AppError::Kind kind = method == SignInMethod::apiKey      ? AppError::Kind::keyNotAccepted
                                    : method == SignInMethod::emailCode ? AppError::Kind::codeNotAccepted
                                                                        : AppError::Kind::appleSignInFailed;
        error = AppError(kind, ErrorRecovery::none(), classified.detail, classified.correlationId, classified.status,
                         classified.code);
    } else if (method == SignInMethod::apple && classified.status == 403) {
        const bool unverified =
            classified.detail.value_or(QString()).contains(QStringLiteral("verified email"), Qt::CaseInsensitive);
        error = AppError(unverified ? AppError::Kind::appleEmailNotVerified : AppError::Kind::appleAccountNotAllowed,
                         ErrorRecovery::none(), classified.detail, classified.correlationId, 403, classified.code);
    } else if (method == SignInMethod::apple && classified.status == 400) {
        error = AppError(AppError::Kind::appleSignInFailed, ErrorRecovery::retry(), classified.detail,
                         classified.correlationId, 400, classified.code);
    }
    setSignInError(SignInFailure{method, error});
    setPhase(AuthPhase::signedOut());
}

void AuthController::cancelSignIn()
{
    m_signInGeneration.advance();
    setClient(std::nullopt);
    setWorkspaceSwitch(WorkspaceSwitchState::idle());
    setPhase(AuthPhase::signedOut());
}

vrax::Task<void> AuthController::checkAppleIDCredential()
{
    const std::optional<QString> userID = m_preferences.appleUserID();
    if (!userID || !m_appleCredentials)
        co_return;
    auto awaited72 = m_appleCredentials->credentialState(*userID);
    const AppleCredentialState state = co_await std::move(awaited72);
    std::optional<SignOutReason> reason;
    if (state == AppleCredentialState::revoked || state == AppleCredentialState::notFound)
        reason = SignOutReason::appleIDRevoked;
    else if (state == AppleCredentialState::transferred)
        reason = SignOutReason::appleAccountTransferred;
    if (!reason || m_preferences.appleUserID() != userID)
        co_return;
    auto awaited73 = readKeyOrNone(CredentialSlot::userSession());
    const std::optional<QString> key = co_await std::move(awaited73);
    if (!key)
        co_return;
    {
        auto awaited74 = signOut(*reason);
        co_await std::move(awaited74);
    }
}

void AuthController::appleCredentialRevoked()
{
    m_background.spawn(checkAppleIDCredential());
}

vrax::Task<void> AuthController::requestEmailCode(QString email)
{
    try {
        vrax::RequestOtpCodeRequest body;
        body.email = email;
        body.acceptTerms = true;
        body.acceptPrivacy = true;
        // Success is the platform taking the request: its reply is not read.
        const vrax::VRAXClient anonymous = makeClient(QStringLiteral("anonymous"));
        vrax::RequestSpec spec;
        spec.method = QStringLiteral("POST");
        spec.path = QStringLiteral("/api/v1/auth/request-code");
        spec.body = anonymous.encode(body);
        {
            auto awaited75 = anonymous.sendVoid(spec);
            co_await std::move(awaited75);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        throw AppError::fromCurrentException();
    }
}

vrax::Task<QString> AuthController::verifyEmailCode(QString email, QString code)
{
    try {
        vrax::AuthVerifyCodeRequest body;
        body.email = email;
        body.code = code;
        auto awaited76 = vrax::AuthAPI{makeClient(QStringLiteral("anonymous"))}.verifyCode(body);
        const auto reply = co_await std::move(awaited76);
        co_return reply.apiKey;
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        throw AppError::fromCurrentException();
    }
}

vrax::Task<void> AuthController::continueWithUserSessionKey(QString key, SignInMethod method, Ticket ticket)
{
    try {
        {
            auto awaited77 = m_credentials->save(key, CredentialSlot::userSession());
            co_await std::move(awaited77);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (isCurrent(ticket))
            recordSignInFailure(method, error);
        co_return;
    }
    m_preferences.setAppleUserID(std::nullopt);
    try {
        {
            auto awaited78 = resolveIdentity(key, std::nullopt, false, ticket);
            co_await std::move(awaited78);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (const SignInSuperseded &) {
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (isCurrent(ticket))
            recordSignInFailure(method, error);
    }
}

vrax::Task<void> AuthController::completeEmailSignIn(QString key)
{
    const Ticket ticket = m_signInGeneration.current();
    clearSignInError();
    setPhase(AuthPhase::authenticating(SignInMethod::emailCode));
    {
        auto awaited79 = continueWithUserSessionKey(key, SignInMethod::emailCode, ticket);
        co_await std::move(awaited79);
    }
}

QUrl AuthController::webSignInStartAddress(const QString &challenge)
{
    QUrl address = APIClientFactory::baseURL();
    QString path = address.path();
    if (!path.endsWith(u'/'))
        path.append(u'/');
    address.setPath(path + QStringLiteral("api/v1/auth/oauth/apple/start"));
    const auto encoded = [](const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    address.setQuery(QStringLiteral("return_to=") + encoded(signInCallbackAddress.toString())
                         + QStringLiteral("&app_code_challenge=") + encoded(challenge)
                         + QStringLiteral("&device_label=") + encoded(signInDeviceLabel()),
                     QUrl::StrictMode);
    return address;
}

vrax::Task<void> AuthController::revokeSupersededKey(vrax::VRAXClient client)
{
    try {
        {
            auto awaited80 = vrax::AuthAPI{client}.logout();
            co_await std::move(awaited80);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        qCInfo(Log::auth()) << "a superseded sign-in key could not be revoked";
    }
}

vrax::Task<void> AuthController::startWebSignIn(Authenticate authenticate)
{
    const Ticket ticket = m_signInGeneration.current();
    clearSignInError();
    setPhase(AuthPhase::authenticating(SignInMethod::apple));
    const auto fail = [this, ticket](const AppError &error) {
        if (isCurrent(ticket))
            recordSignInFailure(SignInMethod::apple, error);
    };

    const QString verifier = makeCodeVerifier();
    const QUrl start = webSignInStartAddress(codeChallenge(verifier));
    std::optional<QString> callback;
    try {
        {
            auto awaited81 = authenticate(start);
            callback = co_await std::move(awaited81);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        fail(AppError::fromCurrentException());
        co_return;
    }
    if (!callback) {
        if (isCurrent(ticket))
            setPhase(AuthPhase::signedOut());
        co_return;
    }
    const auto outcome = parseSignInCallback(*callback);
    if (!outcome) {
        fail(plainError(AppError::Kind::appleSignInFailed, ErrorRecovery::retry(),
                        QStringLiteral("Unexpected sign-in redirect")));
        co_return;
    }
    switch (outcome->kind) {
    case SignInCallback::Kind::Failed:
        fail(plainError(AppError::Kind::appleSignInFailed, ErrorRecovery::retry(), outcome->message));
        co_return;
    case SignInCallback::Kind::Waitlisted:
        fail(plainError(AppError::Kind::signInWaitlisted, ErrorRecovery::none()));
        co_return;
    case SignInCallback::Kind::Locked:
        fail(plainError(AppError::Kind::signInClosed, ErrorRecovery::retry()));
        co_return;
    case SignInCallback::Kind::Code:
        break;
    }

    const vrax::VRAXClient anonymous = makeClient(QStringLiteral("anonymous"));
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path = QStringLiteral("/api/v1/auth/oauth/exchange");
    try {
        spec.body = anonymous.encode(OAuthAppExchange{outcome->code, verifier});
    } catch (const vrax::VRAXError &error) {
        fail(plainError(AppError::Kind::invalidInput, ErrorRecovery::none(), error.underlyingDescription()));
        co_return;
    }
    std::optional<OAuthAppExchangeReply> reply;
    try {
        {
            auto awaited82 = sendDecoding<OAuthAppExchangeReply>(anonymous, spec);
            reply = co_await std::move(awaited82);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        fail(AppError::fromCurrentException());
        co_return;
    }
    if (!isCurrent(ticket)) {
        // The person cancelled meanwhile: this key must not stay valid.
        m_background.spawn(revokeSupersededKey(makeClient(reply->apiKey)));
        co_return;
    }
    {
        auto awaited83 = continueWithUserSessionKey(reply->apiKey, SignInMethod::apple, ticket);
        co_await std::move(awaited83);
    }
}

} // namespace velko
