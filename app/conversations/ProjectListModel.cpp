#include "app/conversations/ProjectListModel.h"

#include "app/foundation/service/RequestHelper.h"
#include "app/foundation/text/DateText.h"

#include "sdk/core/Formats.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/RecordCodec.h"
#include "sdk/core/async/Clock.h"
#include "sdk/endpoints/ProjectsAPI.h"
#include "sdk/schema/types/CreateProjectRequest.h"
#include "sdk/schema/types/ListProjectsResponse.h"
#include "sdk/schema/types/Project.h"
#include "sdk/schema/types/ProjectDetail.h"
#include "sdk/schema/types/UpdateProjectRequest.h"

namespace velko {

namespace {

const QString archivedProjectsFilter = QStringLiteral("true");

ProjectListModel::Projects projectItemsOf(const QList<vrax::Project> &projects)
{
    ProjectListModel::Projects items;
    items.reserve(projects.size());
    for (const vrax::Project &project : projects)
        items.append(ProjectItem::fromProject(project));
    return items;
}

ProjectListModel::Projects withFirst(const ProjectListModel::Projects &list, const ProjectItem &item)
{
    ProjectListModel::Projects out;
    out.reserve(list.size() + 1);
    out.append(item);
    out.append(list);
    return out;
}

ProjectListModel::Projects without(const ProjectListModel::Projects &list, const QString &id)
{
    ProjectListModel::Projects out = list;
    out.removeIf([&id](const ProjectItem &item) { return item.id == id; });
    return out;
}

ProjectListModel::Projects replacing(const ProjectListModel::Projects &list, const ProjectItem &item)
{
    ProjectListModel::Projects out = list;
    for (ProjectItem &existing : out) {
        if (existing.id == item.id)
            existing = item;
    }
    return out;
}

vrax::Task<void> noProjectWrite()
{
    co_return;
}

vrax::RequestSpec deleteProjectRequest(const QString &projectId)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("DELETE");
    spec.path = QStringLiteral("/api/v1/projects/") + vrax::VRAXClient::pathSegment(projectId);
    spec.idempotent = true;
    return spec;
}

} // namespace

ProjectListModel::ProjectListModel(vrax::VRAXClient client) : m_client(std::move(client)) {}

ProjectListModel::~ProjectListModel() = default;

WeakModel<ProjectListModel> ProjectListModel::weakSelf() const
{
    return WeakModel<ProjectListModel>(const_cast<ProjectListModel *>(this)->weak_from_this());
}

void ProjectListModel::setLive(LoadState<Projects> state)
{
    m_live = std::move(state);
    notifyChanged();
}

void ProjectListModel::setArchived(LoadState<Projects> state)
{
    m_archived = std::move(state);
    notifyChanged();
}

void ProjectListModel::setChats(QHash<QString, LoadState<Chats>> chats)
{
    m_chats = std::move(chats);
    notifyChanged();
}

std::optional<ProjectItem> ProjectListModel::project(const QString &id) const
{
    for (const LoadState<Projects> *state : {&m_live, &m_archived}) {
        if (const auto items = state->carriedValue()) {
            for (const ProjectItem &item : *items) {
                if (item.id == id)
                    return item;
            }
        }
    }
    return std::nullopt;
}

QSet<QString> ProjectListModel::knownProjectIds() const
{
    QSet<QString> ids;
    for (const LoadState<Projects> *state : {&m_live, &m_archived}) {
        if (const auto items = state->carriedValue()) {
            for (const ProjectItem &item : *items)
                ids.insert(item.id);
        }
    }
    return ids;
}

bool ProjectListModel::isSettled() const
{
    return m_isUnavailable || (m_live.isLoaded() && m_archived.isLoaded());
}

void ProjectListModel::editLive(const Edit &edit)
{
    if (m_live.isIdle())
        return;
    if (m_live.isLoading())
        setLive(LoadState<Projects>::loading(edit(m_live.carriedValue().value_or(Projects()))));
    else if (const AppError *error = m_live.error())
        setLive(LoadState<Projects>::failed(*error, edit(m_live.carriedValue().value_or(Projects()))));
    else
        setLive(LoadState<Projects>::loaded(edit(*m_live.loadedValue())));
}

void ProjectListModel::editArchived(const Edit &edit)
{
    const std::optional<Projects> carried = m_archived.carriedValue();
    if (!carried)
        return;
    if (m_archived.isLoading())
        setArchived(LoadState<Projects>::loading(edit(*carried)));
    else if (const AppError *error = m_archived.error())
        setArchived(LoadState<Projects>::failed(*error, edit(*carried)));
    else
        setArchived(LoadState<Projects>::loaded(edit(*carried)));
}

void ProjectListModel::reportSessionEnded(const AppError &error)
{
    if (error.kind == AppError::Kind::sessionEnded && onSessionEnded)
        onSessionEnded();
}

void ProjectListModel::applyLoadFailure(ListKind list, const AppError &error, const QString &projectId)
{
    if (error.kind == AppError::Kind::cancelled) {
        switch (list) {
        case ListKind::live: {
            const auto carried = m_live.carriedValue();
            setLive(carried ? LoadState<Projects>::loaded(*carried) : LoadState<Projects>::idle());
            return;
        }
        case ListKind::archived: {
            const auto carried = m_archived.carriedValue();
            setArchived(carried ? LoadState<Projects>::loaded(*carried) : LoadState<Projects>::idle());
            return;
        }
        case ListKind::chats: {
            const auto carried = loadStateFor(m_chats, projectId).carriedValue();
            m_chats.insert(projectId, carried ? LoadState<Chats>::loaded(*carried) : LoadState<Chats>::idle());
            notifyChanged();
            return;
        }
        }
    }
    reportSessionEnded(error);
    ChangeBatch batch(this);
    switch (list) {
    case ListKind::live:
        if (error.status == 403 || error.status == 404) {
            // No projects in this workspace: both lists empty, nothing in flight applies.
            setUnavailable(true);
            setLive(LoadState<Projects>::loaded({}));
            ++m_archivedGeneration;
            setArchived(LoadState<Projects>::loaded({}));
            setChats({});
            return;
        }
        setLive(m_live.failing(error));
        return;
    case ListKind::archived:
        setArchived(m_archived.failing(error));
        return;
    case ListKind::chats:
        m_chats.insert(projectId, loadStateFor(m_chats, projectId).failing(error));
        notifyChanged();
        return;
    }
}

// --- Loads ---------------------------------------------------------------------

vrax::Task<void> ProjectListModel::refresh()
{
    return refreshTask(weakSelf());
}

vrax::Task<void> ProjectListModel::loadArchived()
{
    return loadArchivedTask(weakSelf());
}

vrax::Task<void> ProjectListModel::loadChats(QString projectId)
{
    return loadChatsTask(weakSelf(), std::move(projectId));
}

vrax::Task<void> ProjectListModel::refreshTask(WeakModel<ProjectListModel> self)
{
    auto model = self.lock();
    if (!model)
        co_return;
    const quint64 generation = ++model->m_generation;
    model->setLive(model->m_live.reloading());
    const vrax::ProjectsAPI projects{model->m_client};
    model.reset();

    std::optional<vrax::ListProjectsResponse> reply;
    std::optional<AppError> failure;
    try {
        reply = co_await projects.listProjects();
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    model = self.lock();
    if (!model || model->m_generation != generation)
        co_return;
    if (failure) {
        model->applyLoadFailure(ListKind::live, *failure);
        co_return;
    }
    {
        ChangeBatch batch(model.get());
        model->setLive(LoadState<Projects>::loaded(projectItemsOf(reply->items)));
        model->setArchivedCount(reply->archivedCount);
        model->setUnavailable(false);
    }
    if (model->m_archivedCount > 0) {
        model.reset();
        co_await loadArchivedTask(self);
        model = self.lock();
        if (!model)
            co_return;
    } else {
        // An archived load still in flight is stale now.
        ++model->m_archivedGeneration;
        model->setArchived(LoadState<Projects>::loaded({}));
    }
    // Each project's conversations load again when next shown.
    if (model->m_generation == generation)
        model->setChats({});
}

vrax::Task<void> ProjectListModel::loadArchivedTask(WeakModel<ProjectListModel> self)
{
    auto model = self.lock();
    if (!model)
        co_return;
    const quint64 generation = ++model->m_archivedGeneration;
    model->setArchived(model->m_archived.reloading());
    const vrax::ProjectsAPI projects{model->m_client};
    model.reset();

    std::optional<vrax::ListProjectsResponse> reply;
    std::optional<AppError> failure;
    try {
        reply = co_await projects.listProjects(archivedProjectsFilter);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    model = self.lock();
    if (!model || model->m_archivedGeneration != generation)
        co_return;
    if (failure) {
        model->applyLoadFailure(ListKind::archived, *failure);
        co_return;
    }
    ChangeBatch batch(model.get());
    model->setArchived(LoadState<Projects>::loaded(projectItemsOf(reply->items)));
    model->setArchivedCount(reply->archivedCount);
}

vrax::Task<void> ProjectListModel::loadChatsTask(WeakModel<ProjectListModel> self, QString projectId)
{
    auto model = self.lock();
    if (!model)
        co_return;
    const quint64 generation = model->m_chatGenerations.value(projectId, 0) + 1;
    model->m_chatGenerations.insert(projectId, generation);
    model->m_chats.insert(projectId, loadStateFor(model->m_chats, projectId).reloading());
    model->notifyChanged();
    const vrax::ProjectsAPI projects{model->m_client};
    model.reset();

    std::optional<vrax::ProjectDetail> reply;
    std::optional<AppError> failure;
    try {
        reply = co_await projects.getProject(projectId);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    model = self.lock();
    if (!model || model->m_chatGenerations.value(projectId) != generation)
        co_return;
    if (failure) {
        model->applyLoadFailure(ListKind::chats, *failure, projectId);
        co_return;
    }
    model->m_chats.insert(projectId, LoadState<Chats>::loaded(reply->sessions));
    model->notifyChanged();
}

// --- Writes --------------------------------------------------------------------

vrax::Task<void> ProjectListModel::create(QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return noProjectWrite();
    return createTask(weakSelf(), trimmed);
}

vrax::Task<void> ProjectListModel::rename(QString projectId, QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return noProjectWrite();
    return renameTask(weakSelf(), std::move(projectId), trimmed);
}

vrax::Task<void> ProjectListModel::setArchived(QString projectId, bool archived)
{
    return setArchivedTask(weakSelf(), std::move(projectId), archived);
}

vrax::Task<void> ProjectListModel::delete_(QString projectId)
{
    return deleteTask(weakSelf(), std::move(projectId));
}

vrax::Task<void> ProjectListModel::refreshAfterCreate(WeakModel<ProjectListModel> self)
{
    co_await refreshTask(self);
}

vrax::Task<void> ProjectListModel::createTask(WeakModel<ProjectListModel> self, QString name)
{
    vrax::CreateProjectRequest request;
    request.name = name;
    const vrax::ProjectsAPI projects{self.require()->m_client};
    std::optional<vrax::Project> reply;
    std::optional<AppError> failure;
    try {
        reply = co_await projects.createProject(request);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto model = self.lock();
    if (failure) {
        if (model)
            model->reportSessionEnded(*failure);
        throw *failure;
    }
    if (!model)
        co_return;
    ChangeBatch batch(model.get());
    if (model->m_live.isIdle())
        model->m_createRefresh = spawnWeak(model.get(), &ProjectListModel::refreshAfterCreate);
    const ProjectItem item = ProjectItem::fromProject(*reply);
    model->editLive([&item](const Projects &list) { return withFirst(list, item); });
    // A new project has no conversations: showing them needs no request.
    model->m_chats.insert(item.id, LoadState<Chats>::loaded({}));
    model->notifyChanged();
}

vrax::Task<void> ProjectListModel::renameTask(WeakModel<ProjectListModel> self, QString projectId, QString name)
{
    vrax::UpdateProjectRequest request;
    request.name = name;
    const vrax::ProjectsAPI projects{self.require()->m_client};
    std::optional<vrax::Project> reply;
    std::optional<AppError> failure;
    try {
        reply = co_await projects.updateProject(projectId, request);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto model = self.lock();
    if (failure) {
        if (model)
            model->reportSessionEnded(*failure);
        throw *failure;
    }
    if (!model)
        co_return;
    const ProjectItem item = ProjectItem::fromProject(*reply);
    ChangeBatch batch(model.get());
    model->editLive([&item](const Projects &list) { return replacing(list, item); });
    model->editArchived([&item](const Projects &list) { return replacing(list, item); });
}

vrax::Task<void> ProjectListModel::setArchivedTask(WeakModel<ProjectListModel> self, QString projectId, bool archived)
{
    // The body always holds the key: a time to archive, null to unarchive.
    vrax::JSONObject body;
    body.insert(QStringLiteral("archived_at"),
                archived ? vrax::JSONValue(formatISO8601Date(vrax::Clock::current().wallNow()))
                         : vrax::JSONValue(nullptr));
    vrax::VRAXClient client = self.require()->m_client;
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("PATCH");
    spec.path = QStringLiteral("/api/v1/projects/") + vrax::VRAXClient::pathSegment(projectId);
    spec.idempotent = true;
    spec.options.idempotencyKey = vrax::newUUIDString();
    try {
        spec.body = client.encode(body);
    } catch (const std::exception &error) {
        throw AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what()));
    }

    std::optional<vrax::Project> reply;
    std::optional<AppError> failure;
    try {
        const vrax::HTTPResponse response = co_await sendRetryingInFlight(std::move(client), std::move(spec));
        try {
            reply = vrax::decodeValue<vrax::Project>(response.body);
        } catch (const std::exception &error) {
            failure = AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                               QString::fromUtf8(error.what()), std::nullopt, response.status);
        }
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto model = self.lock();
    if (failure) {
        if (model)
            model->reportSessionEnded(*failure);
        throw *failure;
    }
    if (!model)
        co_return;
    const ProjectItem item = ProjectItem::fromProject(*reply);
    ChangeBatch batch(model.get());
    if (archived) {
        model->m_archivedCount += 1;
        model->notifyChanged();
    } else {
        model->setArchivedCount(std::max<qint64>(model->m_archivedCount - 1, 0));
    }
    model->editLive([&item, archived](const Projects &list) {
        const Projects rest = without(list, item.id);
        return archived ? rest : withFirst(rest, item);
    });
    model->editArchived([&item, archived](const Projects &list) {
        const Projects rest = without(list, item.id);
        return archived ? withFirst(rest, item) : rest;
    });
}

vrax::Task<void> ProjectListModel::deleteTask(WeakModel<ProjectListModel> self, QString projectId)
{
    const vrax::VRAXClient client = self.require()->m_client;
    std::optional<AppError> failure;
    try {
        co_await client.sendVoid(deleteProjectRequest(projectId));
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto model = self.lock();
    // A project the platform no longer has is gone already.
    if (failure && failure->kind != AppError::Kind::notFound) {
        if (model)
            model->reportSessionEnded(*failure);
        throw *failure;
    }
    if (!model)
        co_return;
    ChangeBatch batch(model.get());
    const std::optional<ProjectItem> known = model->project(projectId);
    if (known && known->archivedAt)
        model->setArchivedCount(std::max<qint64>(model->m_archivedCount - 1, 0));
    model->editLive([&projectId](const Projects &list) { return without(list, projectId); });
    model->editArchived([&projectId](const Projects &list) { return without(list, projectId); });
    if (model->m_chats.remove(projectId))
        model->notifyChanged();
}

} // namespace velko
