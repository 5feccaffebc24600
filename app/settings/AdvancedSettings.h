#pragma once

// AdvancedSettings: the computers that run the workspace's local agents, as
// the platform's bridge knows them, and the computers whose agent was
// deleted, which the platform refuses until a person allows them back.
//
//   auto advanced = velko::makeModel<velko::AdvancedSettings>(client, identity);
//   advanced->refresh();                   // each time the local-agents part is shown
//   advanced->allowReconnect(machine);
//
// Main thread only. Loads and writes apply their results whenever they
// arrive; the reply that arrives last stands.

#include "app/auth/Identity.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/TaskRegistry.h"
#include "app/foundation/service/LoadState.h"
#include "app/settings/SettingsFailedAction.h"

#include "sdk/core/VRAXClient.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>

#include <functional>
#include <optional>

namespace vrax {
class JSONValue;
}

namespace velko {

// The computers listed at most: a bridge status of this many connections or
// more was cut off.
inline constexpr qsizetype bridgeConnectionCutOff = 50;

struct BridgeMachine
{
    class Status
    {
    public:
        enum class Kind { online, stale, offline, other };
        static Status online() { return Status(Kind::online); }
        static Status stale() { return Status(Kind::stale); }
        static Status offline() { return Status(Kind::offline); }
        static Status other(QString text) { return Status(Kind::other, std::move(text)); }
        Status() = default;

        Kind kind() const { return m_kind; }
        const QString &otherText() const { return m_text; }
        // online 0, stale 1, offline and every other status 2.
        int rank() const;

        friend bool operator==(const Status &, const Status &) = default;

    private:
        explicit Status(Kind kind, QString text = {}) : m_kind(kind), m_text(std::move(text)) {}
        Kind m_kind = Kind::offline;
        QString m_text;
    };

    QString id; // agent id, "@", machine id
    QString name;
    QString agentId;
    Status status;
    std::optional<QString> os;
    std::optional<QString> version;
    std::optional<QString> folder;
    std::optional<QDateTime> lastHeartbeat;

    friend bool operator==(const BridgeMachine &, const BridgeMachine &) = default;
};

struct DeletedMachine
{
    QString id;
    std::optional<QString> name;
    std::optional<QString> agentName;
    std::optional<QDateTime> deletedAt;

    friend bool operator==(const DeletedMachine &, const DeletedMachine &) = default;
};

class AdvancedSettings : public Model
{
    Q_OBJECT

public:
    // Use makeModel<AdvancedSettings>(client, identity).
    AdvancedSettings(vrax::VRAXClient client, const Identity &identity);

    const LoadState<QList<BridgeMachine>> &machines() const { return m_machines; }
    bool machinesTruncated() const { return m_machinesTruncated; }
    const LoadState<QList<DeletedMachine>> &deleted() const { return m_deleted; }
    const QSet<QString> &busyIds() const { return m_busyIds; }
    const std::optional<SettingsFailedAction> &failedAction() const { return m_failedAction; }
    void dismissFailedAction();
    bool canRead() const { return m_canRead; }
    bool canAllowReconnect() const { return m_canAllowReconnect; }

    std::function<void()> onSessionEnded;

    // Starts both loads (when the key may read agents); returns at once.
    void refresh();
    vrax::Task<void> loadMachines();
    vrax::Task<void> loadDeletedMachines();
    // Allows a computer whose agent was deleted to connect again; returns at once.
    void allowReconnect(const DeletedMachine &machine);
    void retryFailedAction();

    // One element of the bridge status's "connections", or none when it
    // describes no machine to list.
    static std::optional<BridgeMachine> parseMachine(const vrax::JSONValue &connection);
    // The last folder of a working directory, or none when it says nothing
    // more than a home folder or a drive.
    static std::optional<QString> folderLabel(const QString &workingDirectory);
    // Online first, then stale, then the rest; by name within each, ignoring
    // case; the reply's order otherwise.
    static void sortMachines(QList<BridgeMachine> &machines);

private:
    static vrax::Task<void> runLoadMachines(std::weak_ptr<Model> weak);
    static vrax::Task<void> runLoadDeleted(std::weak_ptr<Model> weak);
    static vrax::Task<void> runAllowReconnect(std::weak_ptr<Model> weak, DeletedMachine machine);

    vrax::VRAXClient m_client;
    bool m_canRead = false;
    bool m_canAllowReconnect = false;
    LoadState<QList<BridgeMachine>> m_machines;
    bool m_machinesTruncated = false;
    LoadState<QList<DeletedMachine>> m_deleted;
    QSet<QString> m_busyIds;
    std::optional<SettingsFailedAction> m_failedAction;
    // Loads and writes run to their end while the model lives, whoever holds it.
    TaskRegistry m_tasks;
};

} // namespace velko
