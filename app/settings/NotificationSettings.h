#pragma once

// The model behind the notifications pane: the company's notification
// preferences (as the platform's document and as a typed record), the
// delivery targets with the number of devices registered for push messages,
// and the state of the one preferences save that may be under way.

#include "app/auth/Identity.h"
#include "app/foundation/runtime/Generation.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/service/LoadState.h"
#include "app/settings/ActionState.h"
#include "app/settings/NotificationPrefs.h"
#include "app/settings/SettingsFailedAction.h"
#include "app/settings/SheetPresence.h"

#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace velko {

class NotificationSettings : public Model
{
    Q_OBJECT

public:
    struct QuietHoursDraft
    {
        QString start;
        QString end;
        friend bool operator==(const QuietHoursDraft &, const QuietHoursDraft &) = default;
    };

    // The stage of a save that runs while the save is working.
    enum class PrefsSavePhase { checking, saving, confirming };

    // One logical save of the preferences.
    struct PrefsSave
    {
        // The write is built and may have reached the platform: only this very
        // request (with its key) may be sent again.
        struct Write
        {
            vrax::RequestSpec request;
            vrax::JSONObject base;
            vrax::JSONObject intended;
        };
        // No write built yet (or refused for good): read, then build anew.
        struct Prepare
        {
        };
        // Accepted: only the confirming read is left.
        struct Readback
        {
        };
        using Stage = std::variant<Write, Prepare, Readback>;

        QUuid id;
        std::function<void(vrax::JSONObject &)> change;
        NotificationPrefs preview;
        Stage stage = Prepare{};
    };

    using FailedAction = SettingsFailedAction;

    // Use makeModel<NotificationSettings>(...).
    NotificationSettings(vrax::VRAXClient client, const Identity &identity, std::function<bool()> contextIsCurrent);
    ~NotificationSettings() override;

    const LoadState<NotificationPrefs> &prefs() const { return m_prefs; }
    const ActionState &prefsSave() const { return m_prefsSave; }
    const std::optional<PrefsSavePhase> &prefsSavePhase() const { return m_prefsSavePhase; }
    const LoadState<QList<DeliveryTarget>> &targets() const { return m_targets; }
    int deviceTargetCount() const { return m_deviceTargetCount; }
    const QSet<QString> &busyIds() const { return m_busyIds; }
    const std::optional<FailedAction> &failedAction() const { return m_failedAction; }
    const std::optional<QuietHoursDraft> &quietHoursDraft() const { return m_quietHoursDraft; }
    const std::optional<PrefsSave> &pendingPrefsSave() const { return m_pendingPrefsSave; }
    bool isPrefsRetired() const { return m_isPrefsRetired; }
    bool canRead() const { return m_canRead; }
    bool canEdit() const { return m_canEdit; }
    void setOnSessionEnded(std::function<void()> handler) { m_onSessionEnded = std::move(handler); }

    // The pending save's preview, else the preferences held by `prefs`.
    std::optional<NotificationPrefs> displayedPrefs() const;
    bool canEditPrefsNow() const;
    bool canEditQuietHours() const;
    bool pendingSaveIsUnconfirmed() const;
    bool pendingSaveIsAccepted() const;
    bool pendingSaveIsRevertible() const;
    bool replayWasRefused() const;

    // The edits: each makes one logical save of the preferences.
    void setChannel(const QString &priority, const QString &channel, bool enabled);
    void setMuted(const QString &type, bool muted);
    // Quiet hours off (no start or end) or on with these times.
    void setQuietHours(const std::optional<QString> &start, const std::optional<QString> &end, const QString &timeZone);
    void setQuietHoursTimeZone(const QString &timeZone);
    // The pickers' times: saved once they have been left alone for a moment.
    void editQuietHoursDraft(const QString &start, const QString &end);
    void flushQuietHoursDraft();
    void saveQuietHours(const QString &start, const QString &end);
    void resumeDueQuietHoursDraft();
    static inline constexpr std::chrono::milliseconds quietHoursPause{800};

    // A time-zone id the system knows (an IANA id or "UTC"), else "UTC".
    static QString knownTimeZoneId(const QString &timeZone);

    // Starts (or resumes from its stage) the pending save with this id.
    void startPrefsSave(const QUuid &id);
    bool isCurrentPrefsSave(const QUuid &id) const;
    // What the retry button of a failed save runs; none when no retry fits.
    std::function<void()> retryAction(const QUuid &errorId) const;
    void retryPrefsSave(const QUuid &id, const QUuid &errorId);
    // Drops a failed save that sent nothing, or the notice of a refused replay.
    void discardPrefsSave(const QUuid &errorId);

    // Adds an e-mail or webhook target and reloads the list; none once both
    // are done, else the error. The same add (the same configuration and
    // label) goes out under one idempotency key until the platform has
    // answered it with a success or a refusal, so pressing Add again, or the
    // retry, after an unknown outcome cannot make a second target.
    vrax::Task<std::optional<AppError>> addTarget(vrax::JSONObject config, QString label, SheetPresenceRef presence);
    void removeTarget(const DeliveryTarget &target);
    void testTarget(const DeliveryTarget &target);
    void retryFailedAction();
    void dismissFailedAction();

    // Reads the preferences (unless a save is pending) and the targets.
    void load();
    // Reads the targets; reports nothing, checks no permission.
    vrax::Task<> reloadTargets();
    // Ends the preferences work for good (the settings session's teardown).
    void retirePrefs();
    void clearQuietHoursDraft();

    // The preferences as the platform holds them now. Throws.
    static vrax::Task<NotificationPrefs> fetchPrefs(vrax::VRAXClient client);
    // Every request on the preferences path: sent once, a 202 is an unknown
    // outcome, any other failure status is classified. Returns the body.
    static vrax::Task<QByteArray> sendPrefsRequest(vrax::VRAXClient client, vrax::RequestSpec request);

    static inline const QString prefsPath = QStringLiteral("/api/v1/notifications/prefs");
    static inline const QString targetsPath = QStringLiteral("/api/v1/notifications/targets");
    static inline const QString replayChangedCode = QStringLiteral("notification_prefs_replay_changed");

private:
    std::optional<NotificationPrefs> heldPrefs() const;
    void setPrefs(LoadState<NotificationPrefs> state);
    void setTargets(LoadState<QList<DeliveryTarget>> state);
    void reportSessionEnded() const;

    static vrax::Task<> readPrefs(WeakModel<NotificationSettings> self, Generation::Ticket ticket);
    static vrax::Task<> readTargets(WeakModel<NotificationSettings> self);
    static vrax::Task<> runPrefsSave(WeakModel<NotificationSettings> self, QUuid id, bool isReplay);
    static vrax::Task<> runPrefsSaveSteps(WeakModel<NotificationSettings> self, QUuid id, bool isReplay);
    void edit(std::function<void(vrax::JSONObject &)> change);
    void setPendingStage(PrefsSave::Stage stage);
    void setPrefsSavePhase(PrefsSavePhase phase);
    void failPrefsSave(const QUuid &id, AppError error);
    void finishPrefsSaveTask();
    enum class TargetWrite { remove, test };
    static vrax::Task<std::optional<AppError>> runAdd(WeakModel<NotificationSettings> self, vrax::JSONObject config,
                                                      QString label, SheetPresenceRef presence);
    void startTargetWrite(const DeliveryTarget &target, TargetWrite kind);
    static vrax::Task<> runTargetWrite(WeakModel<NotificationSettings> self, DeliveryTarget target, TargetWrite kind);
    static vrax::Task<> reloadTargetsLater(WeakModel<NotificationSettings> self);
    static vrax::Task<> waitForQuietHoursPause(WeakModel<NotificationSettings> self);
    void keepTargetTask(vrax::TaskHandle<> task);
    void setFailedAction(AppError error, std::function<void()> retry);

    vrax::VRAXClient m_client;
    LoadState<NotificationPrefs> m_prefs;
    ActionState m_prefsSave;
    std::optional<PrefsSavePhase> m_prefsSavePhase;
    LoadState<QList<DeliveryTarget>> m_targets;
    int m_deviceTargetCount = 0;
    QSet<QString> m_busyIds;
    std::optional<FailedAction> m_failedAction;
    Generation m_prefsGeneration;
    Generation m_targetsGeneration;
    std::function<bool()> m_contextIsCurrent;
    vrax::TaskHandle<> m_prefsSaveTask;
    bool m_isPrefsRetired = false;
    std::optional<QuietHoursDraft> m_quietHoursDraft;
    vrax::TaskHandle<> m_quietHoursPause;
    bool m_quietHoursDraftIsDue = false;
    std::optional<PrefsSave> m_pendingPrefsSave;
    bool m_canRead = false;
    bool m_canEdit = false;
    std::function<void()> m_onSessionEnded;
    vrax::TaskHandle<> m_prefsRead;
    vrax::TaskHandle<> m_targetsRead;
    // The idempotency key of each add whose outcome is not known yet, by body.
    QHash<QByteArray, QString> m_addKeys;
    std::vector<vrax::TaskHandle<>> m_targetTasks;
};

} // namespace velko
