#pragma once

// TwoFactorVerification: one entry of a second-factor code, made by every
// step-up of the application. It filters what is typed, says when submitting
// is allowed, runs the check its owner gives it, shows for a moment that a
// recovery code was used, and tells its owner once the factor is confirmed.
//
//   auto entry = velko::makeModel<velko::TwoFactorVerification>(velko::TwoFactorVerification::Operations{
//       .contextIsCurrent = [] { return true; },
//       .verifyCode = [client](QString code) { return velko::verifyTwoFactorCode(code, client); },
//       .verifyRecoveryCode = [client](QString code) { return velko::verifyTwoFactorRecoveryCode(code, client); },
//       .onRecoveryUsed = [](int left) { ... },
//       .onConfirmed = [] { ... }});
//
// Main thread only. A result that arrives after close(), after a newer
// submit() or once the owner's context is no longer current changes nothing.

#include "app/foundation/runtime/Model.h"
#include "app/foundation/service/AppError.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QUuid>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace velko {

// A recovery code's check: the codes left, or why it failed.
using RecoveryCheck = std::variant<int, AppError>;

class TwoFactorVerification : public Model
{
    Q_OBJECT

public:
    struct Step
    {
        enum class Kind { entering, verifying, accepted, failed, confirmed };
        Kind kind = Kind::entering;
        int remaining = 0;             // accepted
        std::optional<AppError> error; // failed

        static Step entering() { return {}; }
        static Step verifying() { return {Kind::verifying, 0, std::nullopt}; }
        static Step accepted(int remaining) { return {Kind::accepted, remaining, std::nullopt}; }
        static Step failed(AppError e) { return {Kind::failed, 0, std::move(e)}; }
        static Step confirmed() { return {Kind::confirmed, 0, std::nullopt}; }

        friend bool operator==(const Step &, const Step &) = default;
    };

    struct Operations
    {
        std::function<bool()> contextIsCurrent;
        // None: the code was accepted.
        std::function<vrax::Task<std::optional<AppError>>(QString)> verifyCode;
        // Absent when the owner offers no recovery codes.
        std::function<vrax::Task<RecoveryCheck>(QString)> verifyRecoveryCode;
        std::function<void(int)> onRecoveryUsed;
        std::function<void()> onConfirmed;
        std::chrono::nanoseconds acceptedNoteDuration = std::chrono::milliseconds(1500);
    };

    // Use makeModel<TwoFactorVerification>(operations).
    explicit TwoFactorVerification(Operations operations);

    const QString &code() const { return m_code; }
    // Six-digit mode keeps the first six numerals; recovery mode keeps the text.
    void setCode(const QString &text);
    bool usesRecoveryCode() const { return m_usesRecoveryCode; }
    const Step &step() const { return m_step; }
    void setStep(Step step);
    const QUuid &focusRequest() const { return m_focusRequest; }
    bool isClosed() const { return m_isClosed; }

    bool canSubmit() const;
    void submit();
    void switchMode();
    void close();

private:
    static vrax::Task<void> check(std::weak_ptr<Model> weak, QUuid generation, bool recovery, QString code);
    bool stillApplies(const QUuid &generation, const vrax::CancellationToken &token) const;
    void finish(const QUuid &generation, const vrax::CancellationToken &token, std::optional<AppError> error);

    Operations m_ops;
    QString m_code;
    bool m_usesRecoveryCode = false;
    Step m_step;
    QUuid m_focusRequest = QUuid::createUuid();
    bool m_isClosed = false;
    QUuid m_generation = QUuid::createUuid();
    vrax::TaskHandle<void> m_task;
};

// POST /api/v1/auth/mfa/verify under a fresh idempotency key. A code the
// platform does not verify is `invalidInput`; so is a refusal that would
// otherwise read as an ended session.
vrax::Task<std::optional<AppError>> verifyTwoFactorCode(QString code, vrax::VRAXClient client);
// POST /api/v1/auth/mfa/recovery: the recovery codes left, or the error; an
// account without two-factor gives `mfaNotEnrolled` with the account settings.
vrax::Task<RecoveryCheck> verifyTwoFactorRecoveryCode(QString code, vrax::VRAXClient client);

} // namespace velko
