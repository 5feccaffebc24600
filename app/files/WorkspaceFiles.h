#pragma once

// The files the platform stores for one company, loaded page by page (50 a
// page) for the company-file picker and the company files page. Every file
// it accepts is handed to the workspace's FileDirectory, so file views
// elsewhere find its record without asking the platform again.
//
//   auto list = makeModel<WorkspaceFiles>(workspaceID, client, directory);
//   list->reload();                     // first page; loadNextPage() for more
//   list->itemsMatching(u"rapport");    // case- and accent-blind, loaded rows only
//   list->close();                      // when the picker goes away
//
// A list is usable while it is not closed, has a workspace and its directory
// is alive and not torn down; otherwise every operation does nothing or
// answers false. Results of an older reload, a closed list or a cancelled
// page are dropped.

#include "app/files/WorkspaceFileItem.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/LoadState.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QUuid>

#include <memory>
#include <optional>

namespace velko {

class FileDirectory;

class WorkspaceFiles : public Model
{
    Q_OBJECT

public:
    static constexpr int pageSize = 50;

    WorkspaceFiles(QString workspaceID, vrax::VRAXClient client, std::weak_ptr<FileDirectory> directory);

    const QString &workspaceID() const { return m_workspaceID; }
    const LoadState<QList<WorkspaceFileItem>> &items() const { return m_items; }
    const PageLoadState &pageState() const { return m_pageState; }
    bool hasMore() const { return m_hasMore; }
    const QHash<QString, WorkspaceFileItem> &recordsByID() const { return m_recordsByID; }
    const std::optional<QString> &nextCursor() const { return m_nextCursor; }
    std::shared_ptr<FileDirectory> directory() const { return m_directory.lock(); }

    bool isUsable() const;
    void reload();
    void loadNextPage();
    void close();

    // The loaded rows (or those kept while reloading) whose names contain the
    // trimmed query, without regard to case or accents; all rows for an
    // empty query.
    QList<WorkspaceFileItem> itemsMatching(const QString &query) const;
    bool contains(const WorkspaceFileItem &item) const;
    // Why the file is known to be gone (not found), if it is.
    std::optional<AppError> unavailableError(const WorkspaceFileItem &item) const;
    bool isAvailable(const WorkspaceFileItem &item) const;
    bool failureIsCurrent(const QUuid &errorID, bool isPage) const;
    void retryFailure(const QUuid &errorID, bool isPage);

private:
    struct Page
    {
        QList<WorkspaceFileItem> items;
        std::optional<QString> cursor;
        bool hasMore = false;
    };

    void startLoading(std::optional<QString> cursor);
    void applyPage(const Page &page, bool isNextPage);
    void applyFailure(const AppError &error, bool isNextPage);
    static vrax::Task<> loadPage(WeakModel<WorkspaceFiles> self, std::optional<QString> cursor, quint64 generation);

    QString m_workspaceID;
    LoadState<QList<WorkspaceFileItem>> m_items;
    PageLoadState m_pageState;
    bool m_hasMore = false;
    QHash<QString, WorkspaceFileItem> m_recordsByID;
    vrax::VRAXClient m_client;
    std::weak_ptr<FileDirectory> m_directory;
    std::optional<QString> m_nextCursor;
    vrax::TaskHandle<> m_task;
    quint64 m_generation = 0;
    bool m_isClosed = false;
    QHash<QString, int> m_indicesByID;
};

// Text folded for searching: case-folded, accents and other combining marks
// removed.
QString foldedForSearch(const QString &text);

} // namespace velko
