#include "app/files/WorkspaceFiles.h"

#include "app/files/FileDirectory.h"

#include "sdk/core/async/CancellationError.h"
#include "sdk/endpoints/FilesAPI.h"
#include "sdk/schema/types/ListFilesResponse.h"

namespace velko {

QString foldedForSearch(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing)
            continue;
        out.append(c);
    }
    return out.toCaseFolded();
}

WorkspaceFiles::WorkspaceFiles(QString workspaceID, vrax::VRAXClient client, std::weak_ptr<FileDirectory> directory)
    : m_workspaceID(std::move(workspaceID)), m_client(std::move(client)), m_directory(std::move(directory))
{
}

bool WorkspaceFiles::isUsable() const
{
    if (m_isClosed || m_workspaceID.isEmpty())
        return false;
    const auto directory = m_directory.lock();
    return directory && !directory->isTornDown();
}

void WorkspaceFiles::reload()
{
    if (!isUsable())
        return;
    m_task.cancel();
    ++m_generation;
    ChangeBatch batch(this);
    m_items = m_items.reloading();
    m_pageState = PageLoadState::idle();
    notifyChanged();
    startLoading(std::nullopt);
}

void WorkspaceFiles::loadNextPage()
{
    if (!isUsable() || m_items.isLoading() || m_pageState.kind() == PageLoadState::Kind::loading || !m_hasMore
        || !m_nextCursor)
        return;
    setIfChanged(m_pageState, PageLoadState::loading());
    startLoading(m_nextCursor);
}

void WorkspaceFiles::startLoading(std::optional<QString> cursor)
{
    m_task = spawnWeak(this, &WorkspaceFiles::loadPage, std::move(cursor), m_generation);
}

void WorkspaceFiles::close()
{
    m_isClosed = true;
    ++m_generation;
    m_task.cancel();
    m_task = {};
}

vrax::Task<> WorkspaceFiles::loadPage(WeakModel<WorkspaceFiles> self, std::optional<QString> cursor, quint64 generation)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    vrax::VRAXClient client = [&]() {
        auto list = self.lock();
        if (!list || !list->isUsable() || list->m_generation != generation || token.isCancelled())
            throw vrax::CancellationError();
        return list->m_client;
    }();
    std::optional<vrax::ListFilesResponse> reply;
    std::optional<AppError> failure;
    try {
        const vrax::FilesAPI files{client}; // named: a temporary inside co_await is destroyed twice by g++ 12
        reply = co_await files.listFiles(std::nullopt, pageSize, cursor);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto list = self.lock();
    if (!list || !list->isUsable() || list->m_generation != generation || token.isCancelled())
        co_return;
    const bool isNextPage = cursor.has_value();
    if (failure) {
        list->applyFailure(*failure, isNextPage);
        co_return;
    }
    Page page;
    page.hasMore = reply->hasMore ? *reply->hasMore : reply->cursor.has_value();
    if (page.hasMore && (!reply->cursor || reply->cursor->isEmpty() || reply->cursor == cursor)) {
        list->applyFailure(AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                                    QStringLiteral("The file list returned no usable next-page cursor.")),
                           isNextPage);
        co_return;
    }
    if (page.hasMore)
        page.cursor = reply->cursor;
    for (const vrax::FileEntry &entry : reply->items.value_or(QList<vrax::FileEntry>())) {
        if (entry.tenantId != list->m_workspaceID || entry.fileId.isEmpty())
            continue;
        page.items.append(WorkspaceFileItem{entry.tenantId, FileInfo::fromEntry(entry)});
    }
    list->applyPage(page, isNextPage);
}

void WorkspaceFiles::applyPage(const Page &page, bool isNextPage)
{
    QList<WorkspaceFileItem> rows;
    QHash<QString, int> indices;
    QHash<QString, WorkspaceFileItem> records;
    if (isNextPage) {
        rows = m_items.carriedValue().value_or(QList<WorkspaceFileItem>());
        indices = m_indicesByID;
        records = m_recordsByID;
    }
    const auto directory = m_directory.lock();
    for (const WorkspaceFileItem &item : page.items) {
        const auto at = indices.constFind(item.id());
        if (at != indices.cend()) {
            rows[*at] = item;
        } else {
            indices.insert(item.id(), int(rows.size()));
            rows.append(item);
        }
        records.insert(item.id(), item);
        if (directory)
            directory->seedRecord(item.info);
    }
    ChangeBatch batch(this);
    m_indicesByID = std::move(indices);
    m_recordsByID = std::move(records);
    m_items = LoadState<QList<WorkspaceFileItem>>::loaded(std::move(rows));
    m_nextCursor = page.cursor;
    m_hasMore = page.hasMore;
    m_pageState = PageLoadState::idle();
    notifyChanged();
}

void WorkspaceFiles::applyFailure(const AppError &error, bool isNextPage)
{
    if (error.kind == AppError::Kind::sessionEnded) {
        const auto directory = m_directory.lock();
        if (directory && !directory->isTornDown() && directory->onSessionEnded)
            directory->onSessionEnded();
    }
    if (isNextPage)
        setIfChanged(m_pageState, PageLoadState::failed(error));
    else {
        m_items = m_items.failing(error);
        notifyChanged();
    }
}

QList<WorkspaceFileItem> WorkspaceFiles::itemsMatching(const QString &query) const
{
    const QList<WorkspaceFileItem> rows = m_items.carriedValue().value_or(QList<WorkspaceFileItem>());
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return rows;
    const QString needle = foldedForSearch(trimmed);
    QList<WorkspaceFileItem> out;
    for (const WorkspaceFileItem &item : rows)
        if (foldedForSearch(item.info.name).contains(needle))
            out.append(item);
    return out;
}

bool WorkspaceFiles::contains(const WorkspaceFileItem &item) const
{
    if (!isUsable() || item.workspaceID != m_workspaceID)
        return false;
    const auto it = m_recordsByID.constFind(item.id());
    return it != m_recordsByID.cend() && *it == item;
}

std::optional<AppError> WorkspaceFiles::unavailableError(const WorkspaceFileItem &item) const
{
    const auto directory = m_directory.lock();
    if (!directory)
        return std::nullopt;
    // The record comes back by value: name it, or its error dies with the statement.
    const LoadState<FileInfo> record = directory->record(item.id());
    if (const AppError *error = record.error(); error && error->kind == AppError::Kind::notFound)
        return *error;
    const DownloadState download = directory->downloadState(item.id());
    if (const AppError *error = download.error(); error && error->kind == AppError::Kind::notFound)
        return *error;
    return std::nullopt;
}

bool WorkspaceFiles::isAvailable(const WorkspaceFileItem &item) const
{
    return contains(item) && !unavailableError(item);
}

bool WorkspaceFiles::failureIsCurrent(const QUuid &errorID, bool isPage) const
{
    if (!isUsable())
        return false;
    const AppError *error = isPage ? m_pageState.error() : m_items.error();
    return error && error->id == errorID;
}

void WorkspaceFiles::retryFailure(const QUuid &errorID, bool isPage)
{
    if (!failureIsCurrent(errorID, isPage))
        return;
    if (isPage)
        loadNextPage();
    else
        reload();
}

} // namespace velko
