// The writes of the conversation list: rename, title, pin, archive, move to
// a project, delete. Each writes to the platform first and changes the list
// only after the platform accepted the write, finding the conversation again
// by identifier in the list of that moment.

#include "app/conversations/ConversationListModel.h"

#include "app/foundation/service/RequestHelper.h"
#include "app/foundation/text/DateText.h"

#include "sdk/core/Formats.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/async/Clock.h"
#include "sdk/endpoints/SessionsAPI.h"
#include "sdk/schema/types/BulkDeleteSessionsRequest.h"
#include "sdk/schema/types/BulkDeleteSessionsResponse.h"
#include "sdk/schema/types/Session.h"
#include "sdk/schema/types/UpdateSessionRequest.h"

namespace velko {

namespace {

// The reply of the list's own session writes: only "updated_at" is read. A
// reply that is no JSON object, or whose member is not a text, gives none.
std::optional<QDateTime> updatedStamp(const QByteArray &body)
{
    vrax::JSONValue json;
    try {
        json = vrax::parseJSON(body);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (json.kind() != vrax::JSONValue::Kind::Object)
        return std::nullopt;
    const vrax::JSONValue *updatedAt = json.asObject().find(QStringLiteral("updated_at"));
    if (!updatedAt || updatedAt->isNull())
        return std::nullopt;
    return parseISO8601Date(updatedAt->stringValue());
}

vrax::UpdateSessionRequest metadataWrite(const QString &key, vrax::JSONValue value)
{
    vrax::UpdateSessionRequest request;
    vrax::JSONObject metadata;
    metadata.insert(key, std::move(value));
    request.metadata = std::move(metadata);
    return request;
}

vrax::Task<void> nothingToWrite()
{
    co_return;
}

vrax::JSONValue textOrNull(const std::optional<QString> &text)
{
    return text ? vrax::JSONValue(*text) : vrax::JSONValue(nullptr);
}

} // namespace

vrax::Task<void> ConversationListModel::rename(QString id, QString title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return nothingToWrite();
    return titleWrite(weakSelf(), std::move(id), trimmed);
}

vrax::Task<void> ConversationListModel::setTitle(QString id, std::optional<QString> title)
{
    std::optional<QString> trimmed;
    if (title && !title->trimmed().isEmpty())
        trimmed = title->trimmed();
    return titleWrite(weakSelf(), std::move(id), std::move(trimmed));
}

vrax::Task<void> ConversationListModel::setPinned(QString id, bool pinned)
{
    return batchWrite(weakSelf(), {std::move(id)}, WriteMember::pinned, pinned, std::nullopt);
}

vrax::Task<void> ConversationListModel::setArchived(QList<QString> ids, bool archived)
{
    return batchWrite(weakSelf(), std::move(ids), WriteMember::archived, archived, std::nullopt);
}

vrax::Task<void> ConversationListModel::move(QList<QString> ids, std::optional<QString> projectId)
{
    return batchWrite(weakSelf(), std::move(ids), WriteMember::project, false, std::move(projectId));
}

vrax::Task<void> ConversationListModel::delete_(QString id)
{
    return deleteOne(weakSelf(), std::move(id));
}

vrax::Task<QList<QString>> ConversationListModel::delete_(QList<QString> ids)
{
    return deleteMany(weakSelf(), std::move(ids));
}

vrax::Task<void> ConversationListModel::titleWrite(WeakModel<ConversationListModel> self, QString id,
                                                   std::optional<QString> title)
{
    const vrax::UpdateSessionRequest request = metadataWrite(QStringLiteral("title"), textOrNull(title));
    std::optional<vrax::Session> reply;
    std::optional<AppError> failure;
    {
        auto model = self.require();
        const vrax::SessionsAPI sessions{model->m_client};
        model.reset();
        try {
            reply = co_await sessions.updateSession(id, request);
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
    }
    auto model = self.lock();
    if (failure) {
        if (model)
            model->reportSessionEnded(*failure);
        throw *failure;
    }
    if (!model)
        co_return;
    const std::optional<QDateTime> updatedAt = parseISO8601Date(reply->updatedAt);
    const qsizetype at = model->indexOf(id);
    if (at < 0)
        co_return;
    const ConversationSummary before = model->m_conversations.at(at);
    Conversations list = model->m_conversations;
    list[at].title = title;
    model->setConversations(std::move(list));
    if (updatedAt && model->onOwnWrite)
        model->onOwnWrite(before, *updatedAt);
}

vrax::Task<void> ConversationListModel::batchWrite(WeakModel<ConversationListModel> self, QList<QString> ids,
                                                   WriteMember member, bool flag, std::optional<QString> projectId)
{
    for (const QString &id : ids) {
        vrax::UpdateSessionRequest request;
        switch (member) {
        case WriteMember::pinned:
            request.pinned = flag;
            break;
        case WriteMember::archived:
            request.archived = flag;
            break;
        case WriteMember::project:
            request = metadataWrite(QStringLiteral("project_id"), textOrNull(projectId));
            break;
        }
        co_await sessionWrite(self, id, std::move(request), member, flag, projectId);
        if (member == WriteMember::project)
            continue;
        if (auto model = self.lock())
            model->markLocal(id);
    }
}

vrax::Task<void> ConversationListModel::sessionWrite(WeakModel<ConversationListModel> self, QString id,
                                                     vrax::UpdateSessionRequest request, WriteMember member, bool flag,
                                                     std::optional<QString> projectId)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("PUT");
    spec.path = QStringLiteral("/api/v1/sessions/") + vrax::VRAXClient::pathSegment(id);
    spec.idempotent = true;
    // One key per write; only the resends of this very request reuse it.
    spec.options.idempotencyKey = vrax::newUUIDString();
    vrax::VRAXClient client = self.require()->m_client;
    try {
        spec.body = client.encode(request);
    } catch (const std::exception &error) {
        throw AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what()));
    }

    std::optional<vrax::HTTPResponse> reply;
    std::optional<AppError> failure;
    try {
        reply = co_await sendRetryingInFlight(std::move(client), std::move(spec));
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
    const std::optional<QDateTime> updatedAt = updatedStamp(reply->body);
    const qsizetype at = model->indexOf(id);
    if (at < 0)
        co_return;
    const ConversationSummary before = model->m_conversations.at(at);
    Conversations list = model->m_conversations;
    ConversationSummary &summary = list[at];
    const QDateTime now = vrax::Clock::current().wallNow();
    switch (member) {
    case WriteMember::pinned:
        // Pinning a pinned conversation keeps the time it was pinned.
        if (summary.isPinned != flag)
            summary.pinnedAt = flag ? std::optional<QDateTime>(now) : std::nullopt;
        summary.isPinned = flag;
        break;
    case WriteMember::archived:
        summary.isArchived = flag;
        summary.archivedAt = flag ? std::optional<QDateTime>(now) : std::nullopt;
        break;
    case WriteMember::project:
        summary.projectId = projectId;
        break;
    }
    model->setConversations(std::move(list));
    if (updatedAt && model->onOwnWrite)
        model->onOwnWrite(before, *updatedAt);
}

vrax::Task<void> ConversationListModel::deleteOne(WeakModel<ConversationListModel> self, QString id)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("DELETE");
    spec.path = QStringLiteral("/api/v1/sessions/") + vrax::VRAXClient::pathSegment(id);
    spec.idempotent = true;
    const vrax::VRAXClient client = self.require()->m_client;
    std::optional<AppError> failure;
    try {
        co_await client.sendVoid(std::move(spec));
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto model = self.lock();
    // A conversation the platform no longer has is deleted as far as anyone can tell.
    if (failure && failure->kind != AppError::Kind::notFound) {
        if (model)
            model->reportSessionEnded(*failure);
        throw *failure;
    }
    if (model)
        model->remove(id);
}

vrax::Task<QList<QString>> ConversationListModel::deleteMany(WeakModel<ConversationListModel> self, QList<QString> ids)
{
    QList<QString> notDeleted;
    for (qsizetype start = 0; start < ids.size(); start += bulkDeleteBatchSize) {
        vrax::BulkDeleteSessionsRequest request;
        request.sessionIds = ids.mid(start, bulkDeleteBatchSize);
        std::optional<vrax::BulkDeleteSessionsResponse> reply;
        std::optional<AppError> failure;
        {
            const vrax::SessionsAPI sessions{self.require()->m_client};
            try {
                reply = co_await sessions.bulkDeleteSessions(request);
            } catch (...) {
                failure = AppError::fromCurrentException();
            }
        }
        auto model = self.lock();
        if (failure) {
            if (model)
                model->reportSessionEnded(*failure);
            throw *failure;
        }
        // Only what the platform deleted leaves the list; the conversations it
        // could not delete stay, with everything the client holds for them.
        const QSet<QString> failed(reply->failed.cbegin(), reply->failed.cend());
        QList<QString> deleted;
        for (const QString &id : request.sessionIds)
            (failed.contains(id) ? notDeleted : deleted).append(id);
        if (!model)
            continue;
        ChangeBatch batch(model.get());
        for (const QString &id : deleted)
            model->remove(id);
    }
    co_return notDeleted;
}

} // namespace velko
