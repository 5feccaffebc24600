#pragma once

// The two-factor check a sheet shows in place of its own content when the
// platform wants a second factor before it accepts the sheet's write: "Confirm
// It's You", a code from the authenticator app (or a recovery code), how the
// check goes, and a way back to the form. The check itself is the
// TwoFactorVerification model the sheet made; once it is confirmed the sheet
// carries on with its write.

#include "app/auth/TwoFactorVerification.h"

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
