#pragma once

// One workspace's projects as the sidebar shows them: the live ones, the
// archived ones and how many are archived, whether the platform refuses
// projects here, and the conversations of each project the sidebar opens.
// After every confirmed write it edits its own lists from the platform's
// reply instead of loading them again. It never sorts: lists keep the
// platform's order; a created, archived or unarchived project goes first in
// its list; a renamed one keeps its place.
//
//   auto projects = makeModel<ProjectListModel>(client);
//   co_await projects->refresh();               // never throws
//   co_await projects->create("Launch plan");   // throws AppError, changes nothing then
//
// Loads apply their reply only while their counter still holds the value it
// took; writes apply theirs by identifier to whatever lists are current. The
// model owns no task. Main thread only.

#include "app/conversations/ProjectItem.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/LoadState.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"
#include "sdk/schema/types/ProjectDetailSession.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace velko {

class ProjectListModel : public Model
{
    Q_OBJECT

public:
    using Projects = QList<ProjectItem>;
    using Chats = QList<vrax::ProjectDetailSession>;

    explicit ProjectListModel(vrax::VRAXClient client);
    ~ProjectListModel() override;

    // --- Observed ----------------------------------------------------------
    const LoadState<Projects> &live() const { return m_live; }
    const LoadState<Projects> &archived() const { return m_archived; }
    qint64 archivedCount() const { return m_archivedCount; }
    // The platform refused the live list with 403 or 404.
    bool isUnavailable() const { return m_isUnavailable; }
    const QHash<QString, LoadState<Chats>> &chats() const { return m_chats; }
    LoadState<Chats> chats(const QString &projectId) const { return loadStateFor(m_chats, projectId); }

    void setLive(LoadState<Projects> state);
    void setArchived(LoadState<Projects> state);
    void setArchivedCount(qint64 count) { setIfChanged(m_archivedCount, count); }
    void setUnavailable(bool unavailable) { setIfChanged(m_isUnavailable, unavailable); }
    void setChats(QHash<QString, LoadState<Chats>> chats);

    // Called when a request fails because the sign-in ended (a stale load excepted).
    std::function<void()> onSessionEnded;

    // --- Loads (never throw) ---------------------------------------------
    // The live list and the archived count; the archived list too when there
    // are archived projects. On success (and when unavailable) the loaded
    // conversations of projects are forgotten.
    vrax::Task<void> refresh();
    vrax::Task<void> loadArchived();
    vrax::Task<void> loadChats(QString projectId);

    // --- Writes (throw AppError) -------------------------------------------
    // A name blank after trimming does nothing.
    vrax::Task<void> create(QString name);
    vrax::Task<void> rename(QString projectId, QString name);
    vrax::Task<void> setArchived(QString projectId, bool archived);
    // A project the platform no longer has counts as deleted.
    vrax::Task<void> delete_(QString projectId);

    // --- Lookups -----------------------------------------------------------
    // In the live list first, then the archived one (previous lists included).
    std::optional<ProjectItem> project(const QString &id) const;
    QSet<QString> knownProjectIds() const;
    // Unavailable, or both lists loaded.
    bool isSettled() const;

private:
    using Edit = std::function<Projects(const Projects &)>;
    enum class ListKind { live, archived, chats };

    WeakModel<ProjectListModel> weakSelf() const;
    void editLive(const Edit &edit);
    void editArchived(const Edit &edit);
    void applyLoadFailure(ListKind list, const AppError &error, const QString &projectId = {});
    void reportSessionEnded(const AppError &error);

    static vrax::Task<void> refreshTask(WeakModel<ProjectListModel> self);
    static vrax::Task<void> loadArchivedTask(WeakModel<ProjectListModel> self);
    static vrax::Task<void> loadChatsTask(WeakModel<ProjectListModel> self, QString projectId);
    static vrax::Task<void> createTask(WeakModel<ProjectListModel> self, QString name);
    static vrax::Task<void> renameTask(WeakModel<ProjectListModel> self, QString projectId, QString name);
    static vrax::Task<void> setArchivedTask(WeakModel<ProjectListModel> self, QString projectId, bool archived);
    static vrax::Task<void> deleteTask(WeakModel<ProjectListModel> self, QString projectId);
    static vrax::Task<void> refreshAfterCreate(WeakModel<ProjectListModel> self);

    LoadState<Projects> m_live;
    LoadState<Projects> m_archived;
    qint64 m_archivedCount = 0;
    bool m_isUnavailable = false;
    QHash<QString, LoadState<Chats>> m_chats;
    vrax::VRAXClient m_client;
    quint64 m_generation = 0;
    quint64 m_archivedGeneration = 0;
    QHash<QString, quint64> m_chatGenerations;
    // The refresh a create starts when no live list was loaded yet.
    vrax::TaskHandle<void> m_createRefresh;
};

} // namespace velko
