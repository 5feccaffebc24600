#pragma once

// DevicesSettings: the person's sign-ins as the platform lists them (one per
// key: the keys devices signed in with, to any of the person's companies, and
// API keys the person made), which one is in use, which belong to this
// computer (their key prefix is stored here), and the sign-out of one.
//
//   auto devices = velko::makeModel<velko::DevicesSettings>(client, true, loadPrefixes, contextIsCurrent);
//   devices->load();                       // each time the pane is shown
//   devices->signOut(session);
//
// Main thread only. A newer load or retire() drops what an older load
// delivers; a sign-out applies its outcome whenever it arrives.

#include "app/auth/StoredKeyPrefixes.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/TaskRegistry.h"
#include "app/foundation/service/LoadState.h"
#include "app/settings/SettingsFailedAction.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>

#include <functional>
#include <optional>

namespace vrax {
struct ActiveSession;
}

namespace velko {

struct DeviceSession
{
    QString id; // the key's id
    QString name;
    QString prefix;
    bool isCurrent = false;
    bool isThisMac = false; // the key's prefix is stored on this computer
    bool isActive = false;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> lastUsedAt;
    std::optional<QDateTime> expiresAt;

    static DeviceSession fromActiveSession(const vrax::ActiveSession &session, const QSet<QString> &localKeyPrefixes);

    friend bool operator==(const DeviceSession &, const DeviceSession &) = default;
};

class DevicesSettings : public Model
{
    Q_OBJECT

public:
    using PrefixLoader = std::function<vrax::Task<StoredKeyPrefixes>()>;

    // Use makeModel<DevicesSettings>(client, isPersonal, loadLocalKeyPrefixes, contextIsCurrent).
    DevicesSettings(vrax::VRAXClient client, bool isPersonal, PrefixLoader loadLocalKeyPrefixes,
                    std::function<bool()> contextIsCurrent);

    const LoadState<QList<DeviceSession>> &sessions() const { return m_sessions; }
    const QSet<QString> &busyIds() const { return m_busyIds; }
    const std::optional<SettingsFailedAction> &failedAction() const { return m_failedAction; }
    void dismissFailedAction();
    // Some keys stored here could not be read: some of this computer's
    // sign-ins may be listed among the others.
    bool localKeysUnavailable() const { return m_localKeysUnavailable; }
    void setLocalKeysUnavailable(bool value);
    bool isPersonal() const { return m_isPersonal; }
    const QSet<QString> &localKeyPrefixes() const { return m_localKeyPrefixes; }

    std::function<void()> onSessionEnded;
    // A sign-in of this computer was signed out: its key prefix.
    std::function<void(const QString &)> onLocalKeyRevoked;

    std::optional<DeviceSession> currentSession() const;
    QList<DeviceSession> thisMacOtherSessions() const;
    // Most recently used first; those without a date last.
    QList<DeviceSession> otherSessions() const;

    void load();
    void signOut(const DeviceSession &session);
    void retryFailedAction();
    // Stops the running load for good.
    void retire();

private:
    static vrax::Task<void> runLoad(std::weak_ptr<Model> weak, quint64 generation);
    static vrax::Task<void> runSignOut(std::weak_ptr<Model> weak, DeviceSession session);
    bool loadStillApplies(quint64 generation, const vrax::CancellationToken &token) const;
    void removeSession(const QString &id);

    vrax::VRAXClient m_client;
    bool m_isPersonal = false;
    PrefixLoader m_loadLocalKeyPrefixes;
    std::function<bool()> m_contextIsCurrent;
    LoadState<QList<DeviceSession>> m_sessions;
    QSet<QString> m_busyIds;
    std::optional<SettingsFailedAction> m_failedAction;
    bool m_localKeysUnavailable = false;
    QSet<QString> m_localKeyPrefixes;
    vrax::TaskHandle<void> m_loadTask;
    quint64 m_loadGeneration = 0;
    bool m_isRetired = false;
    // Sign-outs run to their end whoever holds the model; they end with it.
    TaskRegistry m_signOuts;
};

} // namespace velko
