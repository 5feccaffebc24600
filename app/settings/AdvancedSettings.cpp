#include "app/settings/AdvancedSettings.h"

#include "app/foundation/service/PlatformReplies.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/foundation/text/DateText.h"
#include "app/settings/SettingsRequest.h"

#include "sdk/core/Formats.h"
#include "sdk/core/JSONValue.h"

#include <QtCore/QCollator>
#include <QtCore/QRegularExpression>

#include <algorithm>

namespace velko {

namespace {

std::optional<QString> machineText(const vrax::JSONValue &object, const QString &key)
{
    const auto value = object[key];
    if (!value)
        return std::nullopt;
    return value->stringValue();
}

bool isNonEmptyObject(const vrax::JSONValue &value)
{
    const auto object = value.objectValue();
    return object && !object->isEmpty();
}

} // namespace

int BridgeMachine::Status::rank() const
{
    switch (m_kind) {
    case Kind::online:
        return 0;
    case Kind::stale:
        return 1;
    default:
        return 2;
    }
}

AdvancedSettings::AdvancedSettings(vrax::VRAXClient client, const Identity &identity)
    : m_client(std::move(client)), m_canRead(identity.allows(QStringLiteral("agents:read"))),
      m_canAllowReconnect((identity.role == WorkspaceRole::admin() || identity.role == WorkspaceRole::owner())
                          && identity.allows(QStringLiteral("agents:write")))
{
}

std::optional<QString> AdvancedSettings::folderLabel(const QString &workingDirectory)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QStringList pieces = workingDirectory.split(separators, Qt::SkipEmptyParts);
    pieces.removeIf([](const QString &piece) { return piece.endsWith(QLatin1Char(':')); });
    if (pieces.isEmpty())
        return std::nullopt;
    if (pieces.size() == 2
        && (pieces[0].toLower() == QStringLiteral("users") || pieces[0].toLower() == QStringLiteral("home")))
        return std::nullopt;
    if (pieces.size() == 1 && workingDirectory.startsWith(QLatin1Char('~')))
        return std::nullopt;
    return pieces.last();
}

std::optional<BridgeMachine> AdvancedSettings::parseMachine(const vrax::JSONValue &connection)
{
    if (!isNonEmptyObject(connection))
        return std::nullopt;
    const std::optional<QString> machineId = machineText(connection, QStringLiteral("machine_id"));
    if (!machineId)
        return std::nullopt;
    if (const auto attribution = connection[QStringLiteral("attribution_only")];
        attribution && attribution->boolValue() == true)
        return std::nullopt;
    BridgeMachine machine;
    machine.agentId = machineText(connection, QStringLiteral("agent_id")).value_or(QString());
    const std::optional<QString> status = machineText(connection, QStringLiteral("status"));
    if (!status || *status == QStringLiteral("offline"))
        machine.status = BridgeMachine::Status::offline();
    else if (*status == QStringLiteral("online"))
        machine.status = BridgeMachine::Status::online();
    else if (*status == QStringLiteral("stale"))
        machine.status = BridgeMachine::Status::stale();
    else
        machine.status = BridgeMachine::Status::other(*status);
    if (const auto directory = machineText(connection, QStringLiteral("working_directory")))
        machine.folder = folderLabel(*directory);
    machine.id = machine.agentId + QLatin1Char('@') + *machineId;
    machine.name = machineText(connection, QStringLiteral("machine_name")).value_or(*machineId);
    machine.os = machineText(connection, QStringLiteral("os"));
    machine.version = machineText(connection, QStringLiteral("version"));
    machine.lastHeartbeat = parseISO8601Date(machineText(connection, QStringLiteral("last_heartbeat")));
    return machine;
}

void AdvancedSettings::sortMachines(QList<BridgeMachine> &machines)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(machines.begin(), machines.end(), [&collator](const BridgeMachine &a, const BridgeMachine &b) {
        if (a.status.rank() != b.status.rank())
            return a.status.rank() < b.status.rank();
        return collator.compare(a.name, b.name) < 0;
    });
}

void AdvancedSettings::dismissFailedAction()
{
    clearFailedAction(m_failedAction, [this] { notifyChanged(); });
}

void AdvancedSettings::refresh()
{
    if (!m_canRead)
        return;
    m_tasks.spawn(runLoadMachines(weak_from_this()));
    m_tasks.spawn(runLoadDeleted(weak_from_this()));
}

vrax::Task<void> AdvancedSettings::loadMachines()
{
    return runLoadMachines(weak_from_this());
}

vrax::Task<void> AdvancedSettings::loadDeletedMachines()
{
    return runLoadDeleted(weak_from_this());
}

vrax::Task<void> AdvancedSettings::runLoadMachines(std::weak_ptr<Model> weak)
{
    auto self = std::static_pointer_cast<AdvancedSettings>(weak.lock());
    if (!self)
        co_return;
    self->m_machines = self->m_machines.reloading();
    self->notifyChanged();
    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/bridge/status");
    auto sending = settingsRequest<vrax::JSONValue>(self->m_client, spec);
    const SettingsOutcome<vrax::JSONValue> outcome = co_await std::move(sending);
    ChangeBatch batch(self.get());
    if (outcome.failure) {
        reportIfSessionEnded(*outcome.failure, self->onSessionEnded);
        self->m_machines = self->m_machines.failing(*outcome.failure);
        self->notifyChanged();
        co_return;
    }
    vrax::JSONValue::Array connections;
    if (const auto list = (*outcome.value)[QStringLiteral("connections")]) {
        if (const auto array = list->arrayValue())
            connections = *array;
    }
    self->setIfChanged(self->m_machinesTruncated, connections.size() >= bridgeConnectionCutOff);
    QList<BridgeMachine> machines;
    for (const vrax::JSONValue &connection : connections)
        if (auto machine = parseMachine(connection))
            machines.append(std::move(*machine));
    sortMachines(machines);
    self->m_machines = LoadState<QList<BridgeMachine>>::loaded(std::move(machines));
    self->notifyChanged();
}

vrax::Task<void> AdvancedSettings::runLoadDeleted(std::weak_ptr<Model> weak)
{
    auto self = std::static_pointer_cast<AdvancedSettings>(weak.lock());
    if (!self)
        co_return;
    self->m_deleted = self->m_deleted.reloading();
    self->notifyChanged();
    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/bridge/deleted-machines");
    auto sending = settingsRequest<vrax::JSONValue>(self->m_client, spec);
    const SettingsOutcome<vrax::JSONValue> outcome = co_await std::move(sending);
    ChangeBatch batch(self.get());
    if (outcome.failure) {
        reportIfSessionEnded(*outcome.failure, self->onSessionEnded);
        self->m_deleted = self->m_deleted.failing(*outcome.failure);
        self->notifyChanged();
        co_return;
    }
    vrax::JSONValue::Array items;
    if (const auto list = (*outcome.value)[QStringLiteral("items")]) {
        if (const auto array = list->arrayValue())
            items = *array;
    }
    QList<DeletedMachine> deleted;
    for (const vrax::JSONValue &item : items) {
        if (!isNonEmptyObject(item))
            continue;
        const std::optional<QString> id = machineText(item, QStringLiteral("machine_id"));
        if (!id)
            continue;
        deleted.append(DeletedMachine{*id, machineText(item, QStringLiteral("machine_name")),
                                      machineText(item, QStringLiteral("agent_name")),
                                      parseISO8601Date(machineText(item, QStringLiteral("deleted_at")))});
    }
    self->m_deleted = LoadState<QList<DeletedMachine>>::loaded(std::move(deleted));
    self->notifyChanged();
}

void AdvancedSettings::allowReconnect(const DeletedMachine &machine)
{
    if (!m_canAllowReconnect || m_busyIds.contains(machine.id))
        return;
    ChangeBatch batch(this);
    m_busyIds.insert(machine.id);
    m_failedAction.reset();
    notifyChanged();
    m_tasks.spawn(runAllowReconnect(weak_from_this(), machine));
}

vrax::Task<void> AdvancedSettings::runAllowReconnect(std::weak_ptr<Model> weak, DeletedMachine machine)
{
    auto self = std::static_pointer_cast<AdvancedSettings>(weak.lock());
    if (!self)
        co_return;
    auto sending =
        settingsRequest<NoContent>(self->m_client, settingsDelete(QStringLiteral("/api/v1/bridge/deleted-machines/")
                                                                  + vrax::VRAXClient::pathSegment(machine.id)));
    const SettingsOutcome<NoContent> outcome = co_await std::move(sending);
    const std::optional<AppError> &failure = outcome.failure;
    ChangeBatch batch(self.get());
    if (!failure) {
        if (auto list = self->m_deleted.carriedValue()) {
            list->removeIf([&machine](const DeletedMachine &m) { return m.id == machine.id; });
            self->m_deleted = LoadState<QList<DeletedMachine>>::loaded(std::move(*list));
            self->notifyChanged();
        }
    } else if (failure->kind == AppError::Kind::notFound) {
        self->refresh();
    } else if (failure->kind == AppError::Kind::sessionEnded) {
        reportIfSessionEnded(*failure, self->onSessionEnded);
    } else {
        self->m_failedAction =
            SettingsFailedAction{*failure, [weak, machine]() {
                                     if (auto model = std::static_pointer_cast<AdvancedSettings>(weak.lock()))
                                         model->allowReconnect(machine);
                                 }};
        self->notifyChanged();
    }
    self->m_busyIds.remove(machine.id);
    self->notifyChanged();
}

void AdvancedSettings::retryFailedAction()
{
    runFailedActionAgain(m_failedAction, [this] { notifyChanged(); });
}

} // namespace velko
