#pragma once

// ComposerActionModel: one of the composer's local actions besides sending a
// message ("Remember" stores a text in the agent's memory, "Schedule Task"
// makes a to-do for it). It holds the draft, decides whether the person may
// write it, builds one platform write with an idempotency key and follows its
// outcome. A write that failed without proof that the platform refused it is
// uncertain: its exact request is kept, the draft cannot be edited, and only
// "Try Again" (dispatch(), the same request under the same key) or closing is
// offered. Such a model lives on in its conversation model, so that running
// the command again shows it with its kept request.
//
//   auto action = makeModel<ComposerActionModel>(ComposerActionModel::Setup{kind, agentId, client, identity, ...});
//   action->setContent(u"buy milk"_s);
//   action->submit();
//
// Closing is final: the model's pending work is made stale (a new
// generation), its send is cancelled, and its kept request is forgotten.
// Main thread only.

#include "app/auth/Identity.h"
#include "app/auth/TwoFactorVerification.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/AppError.h"
#include "app/settings/ActionState.h"
#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace velko {

class ComposerActionModel : public Model
{
    Q_OBJECT

public:
    enum class Kind { remember, schedule };
    enum class Repetition { none, daily, weekly };

    // The longest task title and instructions, in UTF-16 code units, and the
    // largest memory text, in UTF-8 bytes.
    static constexpr qsizetype maxTitleLength = 5000;
    static constexpr qsizetype maxInstructionsLength = 50000;
    static constexpr qsizetype maxMemoryBytes = 2097152;

    struct Setup
    {
        Kind kind = Kind::remember;
        QString agentID;
        std::optional<vrax::VRAXClient> client;
        Identity identity;
        // Whether the conversation and workspace that opened the action are still shown.
        std::function<bool()> contextIsCurrent;
        // The conversation's platform identifier; none while it is a local draft.
        std::function<std::optional<QString>()> currentSessionID;
        // Runs once after a successful save.
        std::function<void()> didSave;
    };

    // Made with makeModel<ComposerActionModel>(setup).
    explicit ComposerActionModel(Setup setup);
    // A model without a client, which may never write (kept for its kind).
    ComposerActionModel(Kind kind, QString agentID);

    Kind kind() const { return m_kind; }
    const QString &agentID() const { return m_agentID; }
    bool isClosed() const { return m_closed; }
    // The token of the current send: a send applies its result only while it holds.
    const QUuid &generation() const { return m_generation; }
    // The write built for the last submit, resent unchanged by Try Again.
    const std::optional<vrax::RequestSpec> &request() const { return m_request; }
    bool isSending() const { return m_task.isValid() && !m_task.isDone(); }

    // --- The draft (each setter is followed by draftChanged() in the sheet) ---------
    const QString &title() const { return m_title; }
    void setTitle(const QString &title) { setIfChanged(m_title, title); }
    const QString &content() const { return m_content; }
    void setContent(const QString &content) { setIfChanged(m_content, content); }
    const QDateTime &date() const { return m_date; }
    void setDate(const QDateTime &date) { setIfChanged(m_date, date); }
    Repetition repetition() const { return m_repetition; }
    void setRepetition(Repetition repetition) { setIfChanged(m_repetition, repetition); }
    bool requiresConfirmation() const { return m_requiresConfirmation; }
    void setRequiresConfirmation(bool on) { setIfChanged(m_requiresConfirmation, on); }

    const ActionState &state() const { return m_state; }
    bool deliveryIsUncertain() const { return m_deliveryIsUncertain; }
    bool scheduleTimeExpired() const { return m_scheduleTimeExpired; }
    // Run when a save fails because the sign-in session ended.
    std::function<void()> onSessionEnded;

    // --- Tests ------------------------------------------------------------------
    bool isPermitted() const;
    bool contentExceedsLimit() const;
    bool titleExceedsLimit() const { return m_title.size() > maxTitleLength; }
    bool scheduleTimeHasPassed() const;
    bool canSubmit() const;
    bool isEditable() const;

    // --- Operations -----------------------------------------------------------------
    // The action button: checks, builds the write under a new key and sends it.
    void submit();
    // Sends the kept request again (Try Again, and after a confirmed two-factor check).
    void dispatch();
    // After every edit: a failed or expired draft becomes editable and sendable again.
    void draftChanged();
    // Marks the time as passed when it has come while the draft was open and unchanged.
    void noteScheduleTimeReached(const QDateTime &watchedDate);
    // A two-factor code for the failure `errorID`: none when accepted, else the error to show.
    vrax::Task<std::optional<AppError>> verifyCode(QString code, QUuid errorID);
    // The same with a recovery code: the codes left, or the error to show.
    vrax::Task<RecoveryCheck> verifyRecoveryCode(QString code, QUuid errorID);
    // The person confirmed who they are for the failure `errorID` elsewhere
    // (the error views' code sheet): the next dispatch() may resend.
    void noteTwoFactorConfirmed(const QUuid &errorID);
    // The sheet went away: the wait stops; a write already sent becomes uncertain.
    void interrupt();
    // Ends the model for good; closing it again does nothing more.
    void close();

    // The file name of a remembered note written at `time`.
    static QString rememberedNoteFilename(const QDateTime &time);
    // The cron text of a repeating task due at `date` (local time).
    static QString cronText(const QDateTime &date, Repetition repetition);

private:
    static vrax::Task<> send(WeakModel<ComposerActionModel> self, vrax::VRAXClient client, vrax::RequestSpec request,
                             QUuid token);
    void setState(ActionState state) { setIfChanged(m_state, std::move(state)); }
    bool contextIsCurrent() const { return !m_contextIsCurrent || m_contextIsCurrent(); }

    const Kind m_kind;
    const QString m_agentID;
    std::optional<vrax::VRAXClient> m_client;
    Identity m_identity;
    std::function<bool()> m_contextIsCurrent;
    std::function<std::optional<QString>()> m_currentSessionID;
    std::function<void()> m_didSave;

    QString m_title;
    QString m_content;
    QDateTime m_date = QDateTime::currentDateTimeUtc().addSecs(3600);
    Repetition m_repetition = Repetition::none;
    bool m_requiresConfirmation = false;
    ActionState m_state;
    bool m_deliveryIsUncertain = false;
    bool m_scheduleTimeExpired = false;

    bool m_closed = false;
    QUuid m_generation = QUuid::createUuid();
    QUuid m_reviewGeneration = QUuid::createUuid();
    std::optional<QUuid> m_dispatchedGeneration;
    vrax::TaskHandle<> m_task;
    std::optional<vrax::RequestSpec> m_request;
    std::optional<QUuid> m_authorizedErrorID; // the two-factor failure just confirmed
};

} // namespace velko
