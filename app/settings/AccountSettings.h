#pragma once

// AccountSettings: the signed-in person's own account as the account pane and
// the company page's leave section show it: the personal instructions, the
// two-factor status, the data export, the deletion of the account and leaving
// the company, with the state of every write the person started.
//
//   auto account = velko::makeModel<velko::AccountSettings>(client, identity.user.has_value());
//   account->onSessionEnded = [] { ... };
//   std::optional<velko::AppError> error = co_await account->deleteAccount();
//
// Main thread only. The personal instructions have one writer at a time: a
// save is described once (its request with its idempotency key) and, while
// its outcome is unknown, only ever repeated unchanged, or confirmed by
// reading back; loads stay out of its way. The other writes apply their
// results whenever they arrive. An export is streamed to an owner-only file
// and never held whole in memory.

#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/TaskRegistry.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/service/LoadState.h"
#include "app/settings/ActionState.h"
#include "app/settings/PersonalInstructionsEditor.h"

#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QDate>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace vrax {
class JSONValue;
}

namespace velko {

struct TwoFactorStatus
{
    bool isEnrolled = false;
    qint64 recoveryCodesLeft = 0;

    friend bool operator==(const TwoFactorStatus &, const TwoFactorStatus &) = default;
};

// A two-factor set-up as the platform made it. The secret and the recovery
// codes are the person's credentials: the model hands them to its caller and
// never logs or keeps them.
struct TwoFactorEnrolment
{
    QString otpauthURL;
    QString secret;
    QStringList recoveryCodes;

    friend bool operator==(const TwoFactorEnrolment &, const TwoFactorEnrolment &) = default;
};
using TwoFactorEnrolmentResult = std::variant<TwoFactorEnrolment, AppError>;

// The person's e-mail letters.
struct EmailPreferences
{
    std::optional<QString> locale; // none: not chosen
    bool weeklyDigest = false;
    bool productTips = false;

    friend bool operator==(const EmailPreferences &, const EmailPreferences &) = default;
};
void decodeJSON(const vrax::JSONValue &json, EmailPreferences &out);

// A change of one e-mail preference.
struct EmailPreferenceChange
{
    enum class Kind { locale, weeklyDigest, productTips };
    Kind kind = Kind::weeklyDigest;
    QString locale;    // locale
    bool flag = false; // weeklyDigest, productTips

    static EmailPreferenceChange ofLocale(QString locale) { return {Kind::locale, std::move(locale), false}; }
    static EmailPreferenceChange ofWeeklyDigest(bool on) { return {Kind::weeklyDigest, QString(), on}; }
    static EmailPreferenceChange ofProductTips(bool on) { return {Kind::productTips, QString(), on}; }

    // The preferences with this change laid over them.
    EmailPreferences appliedTo(EmailPreferences preferences) const;

    friend bool operator==(const EmailPreferenceChange &, const EmailPreferenceChange &) = default;
};

// An export fetched from the platform: its summary, and the archive in an
// owner-only file that the caller moves where the person saves it (and
// removes when the person does not).
struct AccountExportFile
{
    qint64 conversations = 0;
    qint64 projects = 0;
    qint64 memories = 0;
    bool isComplete = false;
    QStringList omissions;
    QString archivePath; // never an empty file
    qint64 archiveBytes = 0;
    QString suggestedName;
};

// Why the platform refused to let the person leave the company.
class LeaveRefusal
{
public:
    enum class Kind { soleOwner, soleAmbassador, other };

    // From the error of a failed leave (the refusal of a 409).
    explicit LeaveRefusal(const AppError &error);

    Kind kind() const { return m_kind; }
    // The trimmed detail of an `other` refusal, when it has one.
    const std::optional<QString> &detail() const { return m_detail; }

    friend bool operator==(const LeaveRefusal &, const LeaveRefusal &) = default;

private:
    Kind m_kind = Kind::other;
    std::optional<QString> m_detail;
};

class AccountSettings : public Model
{
    Q_OBJECT

public:
    // Use makeModel<AccountSettings>(client, isPersonal).
    AccountSettings(vrax::VRAXClient client, bool isPersonal);

    using ContextTest = std::function<bool()>;

    // --- Observed state ------------------------------------------------------

    const LoadState<PersonalInstructions> &instructions() const { return m_instructions; }
    const ActionState &instructionsSave() const { return m_instructionsSave; }
    bool instructionsNeedConfirmation() const { return m_instructionsNeedConfirmation; }
    // The person's edits; the same object for the model's whole life.
    const std::shared_ptr<PersonalInstructionsEditor> &instructionsEditor() const { return m_instructionsEditor; }

    const LoadState<EmailPreferences> &email() const { return m_email; }
    const std::optional<EmailPreferenceChange> &emailPending() const { return m_emailPending; }
    const ActionState &emailSave() const { return m_emailSave; }
    // The change whose save failed last (what Try Again sends again), if any.
    std::optional<EmailPreferenceChange> emailRetryChange() const;
    // What the pane shows: the record with the change being saved laid over it.
    std::optional<EmailPreferences> emailPreferences() const;
    const LoadState<TwoFactorStatus> &twoFactor() const { return m_twoFactor; }
    // The pane's own knowledge of the status (a recovery code was just used).
    void setTwoFactor(LoadState<TwoFactorStatus> state);
    bool twoFactorUnavailable() const { return m_twoFactorUnavailable; }
    const ActionState &exportState() const { return m_export; }
    const ActionState &deletion() const { return m_deletion; }
    const ActionState &leaving() const { return m_leaving; }

    bool isPersonal() const { return m_isPersonal; }
    const vrax::VRAXClient &client() const { return m_client; }
    const QString &leaveKey() const { return m_leaveKey; }
    int deletionAttempts() const { return m_deletionAttempts; }

    // --- Callbacks, set by the settings session ------------------------------

    std::function<void()> onSessionEnded;
    std::function<void()> onDeletionStarted;
    std::function<void()> onDeletionFailed;
    std::function<void()> onLeavingStarted;
    std::function<void()> onLeavingFailed;
    std::function<void()> onLeft;

    // --- Loads -----------------------------------------------------------------

    vrax::Task<void> loadTwoFactor();
    vrax::Task<void> loadInstructions();
    vrax::Task<void> loadEmail();

    // --- E-mail letters --------------------------------------------------------

    // Saves one change; a change equal to the one that failed last goes out
    // under that write's idempotency key.
    vrax::Task<void> changeEmailPreference(EmailPreferenceChange change);
    // Dismisses a failed change (not while a save is working).
    void resetEmailSave();

    // --- Two-factor authentication ---------------------------------------------

    // The set-up sheet passes one key for all its calls: asking again gets
    // the same enrolment.
    vrax::Task<TwoFactorEnrolmentResult> enrolTwoFactor(QString key);
    // None: the first code was accepted and the set-up is complete.
    vrax::Task<std::optional<AppError>> confirmTwoFactor(QString code);
    // None: two-factor authentication is off.
    vrax::Task<std::optional<AppError>> disableTwoFactor(QString code, bool usesRecoveryCode);
    // Removes a set-up the person left unconfirmed, with its first recovery code.
    vrax::Task<std::optional<AppError>> undoAbandonedTwoFactorSetup(QStringList recoveryCodes);

    // --- Personal instructions ----------------------------------------------------

    // Saves the editor's changes; returns when the attempt has ended.
    // `isCurrent` tells whether the context the save was made for (the
    // settings session) still holds.
    vrax::Task<void> saveInstructions(ContextTest isCurrent);
    // The Try Again action of the failed save whose error has `errorID`, or
    // none when it is not offered.
    std::function<void()> instructionsRetry(const QUuid &errorID, ContextTest isCurrent);
    // Forgets a failed save whose outcome is known.
    void dismissInstructionsFailure();
    // Stops every instructions load and write for good.
    void retireInstructions();

    // --- Export ----------------------------------------------------------------

    // The summary, then the archive streamed into a new owner-only file in
    // the export folder; none when another export is working, it failed or it
    // was cancelled (then `exportState` is idle again).
    vrax::Task<std::optional<AccountExportFile>> exportAccount();
    // Where archives are written (an owner-only folder under the cache by default).
    void setExportFolder(QString folder) { m_exportFolder = std::move(folder); }
    const QString &exportFolder() const { return m_exportFolder; }
    // The name the save dialog proposes for the archive reply's
    // "Content-Disposition": its quoted file name, made safe to save under,
    // else "velko-export-<UTC date>.zip".
    static QString exportFileName(const std::optional<QByteArray> &contentDisposition, const QDate &utcToday);

    // --- Deletion and leaving ---------------------------------------------------

    // None when the account counts as deleted, or when nothing was done (not
    // a person, or a deletion already working); otherwise the error.
    vrax::Task<std::optional<AppError>> deleteAccount();
    vrax::Task<void> leave(QString workspaceId);

private:
    struct InstructionsReceipt
    {
        QUuid id;
        vrax::RequestSpec request;
        PersonalInstructionsEditor::Intent intent;
        ContextTest isCurrent;
        bool wasAccepted = false;
    };
    static vrax::Task<void> runLoadInstructions(std::shared_ptr<AccountSettings> self);
    static vrax::Task<void> runSaveInstructions(std::shared_ptr<AccountSettings> self, ContextTest isCurrent);
    static vrax::Task<void> runInstructionsWriter(std::shared_ptr<AccountSettings> self);
    static vrax::Task<void> instructionsAttempt(std::shared_ptr<AccountSettings> self);
    static vrax::Task<void> retryInstructions(std::weak_ptr<Model> weak, QUuid receiptID, QUuid errorID,
                                              ContextTest isCurrent, quint64 textRevision, quint64 enabledRevision);
    bool instructionsRetryStillApplies(const QUuid &receiptID, const QUuid &errorID, const ContextTest &isCurrent,
                                       quint64 textRevision, quint64 enabledRevision) const;
    void applyInstructions(const PersonalInstructions &instructions,
                           const std::optional<PersonalInstructionsEditor::Intent> &intent);
    void finishInstructionsAttempt(const std::optional<QUuid> &taskID);
    void failInstructionsAttempt(const QUuid &receiptID, const std::optional<QUuid> &taskID, AppError error);
    bool hasInstructionsWriter() const { return m_instructionsTaskID.has_value(); }

    static vrax::Task<void> runLoadEmail(std::shared_ptr<AccountSettings> self);
    static vrax::Task<void> runChangeEmail(std::shared_ptr<AccountSettings> self, EmailPreferenceChange change);
    static vrax::Task<TwoFactorEnrolmentResult> runEnrol(std::shared_ptr<AccountSettings> self, QString key);
    static vrax::Task<std::optional<AppError>> runConfirm(std::shared_ptr<AccountSettings> self, QString code);
    static vrax::Task<std::optional<AppError>> runDisable(std::shared_ptr<AccountSettings> self, QString code,
                                                          bool usesRecoveryCode);
    static vrax::Task<std::optional<AppError>> runUndoSetup(std::shared_ptr<AccountSettings> self,
                                                            QStringList recoveryCodes);

    static vrax::Task<std::optional<AppError>> runDeletion(std::shared_ptr<AccountSettings> self);
    static vrax::Task<void> runLeave(std::shared_ptr<AccountSettings> self, QString workspaceId);
    static vrax::Task<std::optional<AccountExportFile>> runExport(std::shared_ptr<AccountSettings> self);
    vrax::Task<std::optional<AppError>> deletionFailure(AppError error);
    void reportSessionEnded();

    vrax::VRAXClient m_client;
    bool m_isPersonal = false;

    LoadState<PersonalInstructions> m_instructions;
    ActionState m_instructionsSave;
    std::shared_ptr<PersonalInstructionsEditor> m_instructionsEditor;
    bool m_instructionsNeedConfirmation = false;
    std::optional<InstructionsReceipt> m_instructionsReceipt;
    QUuid m_instructionsReadGeneration = QUuid::createUuid();
    vrax::TaskHandle<void> m_instructionsTask;
    std::optional<QUuid> m_instructionsTaskID; // set while a writer task exists
    bool m_instructionsAreRetired = false;

    LoadState<EmailPreferences> m_email;
    std::optional<EmailPreferenceChange> m_emailPending;
    ActionState m_emailSave;
    struct EmailRetry
    {
        EmailPreferenceChange change;
        QString key;
    };
    std::optional<EmailRetry> m_emailRetry;

    LoadState<TwoFactorStatus> m_twoFactor;
    bool m_twoFactorUnavailable = false;
    ActionState m_export;
    ActionState m_deletion;
    ActionState m_leaving;
    QString m_leaveKey;
    int m_deletionAttempts = 0;
    // An earlier deletion attempt may have taken effect without our hearing
    // of it (no reply, an in-flight wait that ran out, a server failure).
    bool m_deletionOutcomeUnknown = false;
    QString m_exportFolder;
    // Tasks the model starts and does not keep (a Try Again); they end with it.
    TaskRegistry m_background;
};

} // namespace velko
