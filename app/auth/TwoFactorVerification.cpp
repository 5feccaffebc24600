#include "app/auth/TwoFactorVerification.h"

#include "app/foundation/service/AppRequests.h"
#include "app/foundation/service/RequestHelper.h"

#include "sdk/core/Formats.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Sleep.h"
#include "sdk/schema/types/VerifyMfaRecoveryResponse.h"
#include "sdk/schema/types/VerifyMfaRequest.h"
#include "sdk/schema/types/VerifyMfaResponse.h"

namespace velko {

TwoFactorVerification::TwoFactorVerification(Operations operations) : m_ops(std::move(operations)) {}

void TwoFactorVerification::setCode(const QString &text)
{
    QString filtered = text;
    if (!m_usesRecoveryCode) {
        filtered.clear();
        for (const QChar c : text)
            if (c.isNumber())
                filtered.append(c);
        filtered.truncate(6);
    }
    setIfChanged(m_code, filtered);
}

void TwoFactorVerification::setStep(Step step)
{
    setIfChanged(m_step, std::move(step));
}

bool TwoFactorVerification::canSubmit() const
{
    if (m_isClosed || (m_ops.contextIsCurrent && !m_ops.contextIsCurrent()))
        return false;
    if (m_step.kind != Step::Kind::entering && m_step.kind != Step::Kind::failed)
        return false;
    if (m_usesRecoveryCode)
        return !m_code.trimmed().isEmpty();
    return m_code.size() == 6;
}

void TwoFactorVerification::submit()
{
    if (!canSubmit())
        return;
    const QUuid generation = QUuid::createUuid();
    const QString code = m_usesRecoveryCode ? m_code.trimmed() : m_code;
    ChangeBatch batch(this);
    m_generation = generation;
    setStep(Step::verifying());
    m_task = vrax::spawn(check(weak_from_this(), generation, m_usesRecoveryCode, code));
}

bool TwoFactorVerification::stillApplies(const QUuid &generation, const vrax::CancellationToken &token) const
{
    return !m_isClosed && (!m_ops.contextIsCurrent || m_ops.contextIsCurrent()) && m_generation == generation
           && !token.isCancelled();
}

vrax::Task<void> TwoFactorVerification::check(std::weak_ptr<Model> weak, QUuid generation, bool recovery, QString code)
{
    auto awaited114 = vrax::currentCancellation();
    const vrax::CancellationToken token = co_await std::move(awaited114);
    {
        auto self = std::static_pointer_cast<TwoFactorVerification>(weak.lock());
        if (!self || !self->stillApplies(generation, token))
            co_return;
    }
    if (!recovery) {
        std::function<vrax::Task<std::optional<AppError>>(QString)> verify;
        if (auto self = std::static_pointer_cast<TwoFactorVerification>(weak.lock()))
            verify = self->m_ops.verifyCode;
        auto awaited115 = verify(code);
        std::optional<AppError> result = co_await std::move(awaited115);
        if (auto self = std::static_pointer_cast<TwoFactorVerification>(weak.lock()))
            self->finish(generation, token, std::move(result));
        co_return;
    }
    std::function<vrax::Task<RecoveryCheck>(QString)> verify;
    std::chrono::nanoseconds note{};
    if (auto self = std::static_pointer_cast<TwoFactorVerification>(weak.lock())) {
        verify = self->m_ops.verifyRecoveryCode;
        note = self->m_ops.acceptedNoteDuration;
    }
    if (!verify)
        co_return;
    auto awaited116 = verify(code);
    RecoveryCheck result = co_await std::move(awaited116);
    if (const AppError *error = std::get_if<AppError>(&result)) {
        if (auto self = std::static_pointer_cast<TwoFactorVerification>(weak.lock()))
            self->finish(generation, token, *error);
        co_return;
    }
    const int remaining = std::get<int>(result);
    {
        auto self = std::static_pointer_cast<TwoFactorVerification>(weak.lock());
        if (!self || !self->stillApplies(generation, token))
            co_return;
        ChangeBatch batch(self.get());
        self->setIfChanged(self->m_code, QString());
        self->setStep(Step::accepted(remaining));
        if (self->m_ops.onRecoveryUsed)
            self->m_ops.onRecoveryUsed(remaining);
    }
    try {
        {
            auto awaited117 = vrax::sleep(note);
            co_await std::move(awaited117);
        }
    } catch (const vrax::CancellationError &) {
        co_return; // only close() cancels: it confirms by itself
    }
    if (auto self = std::static_pointer_cast<TwoFactorVerification>(weak.lock()))
        self->finish(generation, token, std::nullopt);
}

void TwoFactorVerification::finish(const QUuid &generation, const vrax::CancellationToken &token,
                                   std::optional<AppError> error)
{
    if (!stillApplies(generation, token))
        return;
    ChangeBatch batch(this);
    setIfChanged(m_code, QString());
    if (!error) {
        setStep(Step::confirmed());
        if (m_ops.onConfirmed)
            m_ops.onConfirmed();
        return;
    }
    setStep(Step::failed(*error));
    m_focusRequest = QUuid::createUuid();
    notifyChanged();
}

void TwoFactorVerification::switchMode()
{
    if (m_isClosed || (m_ops.contextIsCurrent && !m_ops.contextIsCurrent()) || m_step.kind == Step::Kind::verifying
        || m_step.kind == Step::Kind::accepted || !m_ops.verifyRecoveryCode)
        return;
    ChangeBatch batch(this);
    m_usesRecoveryCode = !m_usesRecoveryCode;
    m_code.clear();
    m_step = Step::entering();
    m_focusRequest = QUuid::createUuid();
    notifyChanged();
}

void TwoFactorVerification::close()
{
    const bool mustConfirm =
        m_step.kind == Step::Kind::accepted && !m_isClosed && (!m_ops.contextIsCurrent || m_ops.contextIsCurrent());
    ChangeBatch batch(this);
    m_isClosed = true;
    m_generation = QUuid::createUuid();
    m_task = {};
    setIfChanged(m_code, QString());
    if (mustConfirm) {
        setStep(Step::confirmed());
        if (m_ops.onConfirmed)
            m_ops.onConfirmed();
    }
}

namespace {

AppError withoutCode(AppError::Kind kind, ErrorRecovery recovery, const AppError &from)
{
    return AppError(kind, recovery, from.detail, from.correlationId, from.status);
}

} // namespace

vrax::Task<std::optional<AppError>> verifyTwoFactorCode(QString code, vrax::VRAXClient client)
{
    try {
        vrax::RequestSpec spec;
        try {
            spec.body = client.encode(vrax::VerifyMfaRequest{code});
        } catch (const vrax::VRAXError &error) {
            co_return AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), error.underlyingDescription());
        }
        spec.method = QStringLiteral("POST");
        spec.path = QStringLiteral("/api/v1/auth/mfa/verify");
        spec.idempotent = true;
        spec.options.idempotencyKey = vrax::newUUIDString();
        auto awaited118 = sendDecoding<vrax::VerifyMfaResponse>(client, spec);
        const auto reply = co_await std::move(awaited118);
        if (reply.verified)
            co_return std::nullopt;
        co_return AppError(AppError::Kind::invalidInput, ErrorRecovery::none());
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        AppError error = AppError::fromCurrentException();
        // A refused code must not read as a sign-in that ended.
        if (error.kind == AppError::Kind::sessionEnded)
            co_return withoutCode(AppError::Kind::invalidInput, ErrorRecovery::none(), error);
        co_return error;
    }
}

vrax::Task<RecoveryCheck> verifyTwoFactorRecoveryCode(QString code, vrax::VRAXClient client)
{
    try {
        const vrax::RequestSpec spec = twoFactorRecoveryRequest(client, code);
        auto awaited119 = sendDecoding<vrax::VerifyMfaRecoveryResponse>(client, spec);
        const auto reply = co_await std::move(awaited119);
        if (reply.verified)
            co_return RecoveryCheck(int(reply.recoveryRemaining));
        co_return RecoveryCheck(AppError(AppError::Kind::invalidInput, ErrorRecovery::none()));
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        AppError error = AppError::fromCurrentException();
        if (error.kind == AppError::Kind::sessionEnded)
            co_return RecoveryCheck(withoutCode(AppError::Kind::invalidInput, ErrorRecovery::none(), error));
        if (error.kind == AppError::Kind::notFound)
            co_return RecoveryCheck(
                withoutCode(AppError::Kind::mfaNotEnrolled, ErrorRecovery::openSettings(SettingsPane::account), error));
        co_return RecoveryCheck(error);
    }
}

} // namespace velko
