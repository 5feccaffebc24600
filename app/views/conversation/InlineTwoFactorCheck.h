#pragma once

// The two-factor check a sheet shows in place of its own content when the
// platform wants a second factor before it accepts the sheet's write: "Confirm
// It's You", a code from the authenticator app (or a recovery code), how the
// check goes, and a way back to the form. The check itself is the
// TwoFactorVerification model the sheet made; once it is confirmed the sheet
// carries on with its write.

#include "app/auth/TwoFactorVerification.h"

#include "sdk/core/async/Task.h"

#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace velko {

class AccessibilityAnnouncer;
class InlineNote;
class TwoFactorCodeEntry;

// The answers of a code check whose model has gone: "cancelled".
vrax::Task<std::optional<AppError>> cancelledTwoFactorCode();
vrax::Task<RecoveryCheck> cancelledTwoFactorRecoveryCode();

// Fills the code and recovery-code checks of `operations` with the sheet's
// model held weakly: each asks `verifyCode` or `verifyRecoveryCode` of the
// model for the error the check was opened for, or answers "cancelled" once
// the model is gone.
//
//   useWeakTwoFactorCodes(operations, std::weak_ptr(model), errorID, &Model::verifyCode, &Model::verifyRecoveryCode);
template <typename Held>
void useWeakTwoFactorCodes(TwoFactorVerification::Operations &operations, std::weak_ptr<Held> weak, QUuid errorID,
                           vrax::Task<std::optional<AppError>> (Held::*verifyCode)(QString, QUuid),
                           vrax::Task<RecoveryCheck> (Held::*verifyRecoveryCode)(QString, QUuid))
{
    operations.verifyCode = [weak, errorID, verifyCode](QString code) -> vrax::Task<std::optional<AppError>> {
        if (const auto held = weak.lock())
            return (held.get()->*verifyCode)(std::move(code), errorID);
        return cancelledTwoFactorCode();
    };
    operations.verifyRecoveryCode = [weak, errorID, verifyRecoveryCode](QString code) -> vrax::Task<RecoveryCheck> {
        if (const auto held = weak.lock())
            return (held.get()->*verifyRecoveryCode)(std::move(code), errorID);
        return cancelledTwoFactorRecoveryCode();
    };
}

class InlineTwoFactorCheck : public QWidget
{
    Q_OBJECT

public:
    InlineTwoFactorCheck(std::shared_ptr<TwoFactorVerification> verification, bool allowsRecoveryCode,
                         QString backTitle, std::function<void()> back, AccessibilityAnnouncer *announcer,
                         QWidget *parent = nullptr);
    ~InlineTwoFactorCheck() override;

    const std::shared_ptr<TwoFactorVerification> &verification() const { return m_verification; }
    TwoFactorCodeEntry *entry() const { return m_entry; }
    QPushButton *backButton() const { return m_backButton; }
    QPushButton *continueButton() const { return m_continue; }
    // The line under the field after a failure; empty otherwise.
    QString failureText() const;
    InlineNote *acceptedNote() const { return m_accepted; }
    bool showsProgress() const;

    static QString failureMessage(const AppError &error, bool usesRecoveryCode);
    static QString acceptedMessage(int remaining);

protected:
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void announce(const TwoFactorVerification::Step &step);

    std::shared_ptr<TwoFactorVerification> m_verification;
    bool m_allowsRecoveryCode;
    std::function<void()> m_backAction;
    AccessibilityAnnouncer *m_announcer;
    QLabel *m_explanation;
    TwoFactorCodeEntry *m_entry;
    QLabel *m_failure;
    InlineNote *m_accepted;
    QWidget *m_progress;
    QPushButton *m_backButton;
    QPushButton *m_continue;
    std::optional<TwoFactorVerification::Step> m_shownStep;
};

} // namespace velko
