// WorkspaceInbox: deciding the company's objective reviews.

#include "app/decisions/WorkspaceInbox.h"

#include "app/foundation/service/RequestHelper.h"
#include "app/platform/Log.h"

namespace velko {

QString WorkspaceInbox::reviewWriteKey(const ObjectiveReview &review, ObjectiveReview::Decision decision,
                                       const std::optional<QString> &feedback)
{
    return review.objectiveId + QLatin1Char('|') + QString::number(review.revisions) + QLatin1Char('|')
           + ObjectiveReview::wireText(decision) + QLatin1Char('|') + feedback.value_or(QString()).trimmed();
}

vrax::Task<> WorkspaceInbox::review(ObjectiveReview review, ObjectiveReview::Decision decision,
                                    std::optional<QString> feedback)
{
    // Held until the verdict settles: its outcome is recorded even when the
    // inbox stopped meanwhile.
    const std::shared_ptr<WorkspaceInbox> self = std::static_pointer_cast<WorkspaceInbox>(shared_from_this());
    const QString objectiveId = review.objectiveId;
    if (!self->m_canChangeAgentRules) {
        self->m_reviewFailures.modify([&objectiveId](auto &failures) {
            failures.insert(objectiveId, AppError(AppError::Kind::noPermission, ErrorRecovery::contactOwner()));
        });
        co_return;
    }
    if (self->m_reviewBusyIds->contains(objectiveId))
        co_return;
    {
        ChangeBatch batch(self.get());
        self->m_reviewBusyIds.modify([&objectiveId](auto &ids) { ids.insert(objectiveId); });
        self->m_reviewFailures.modify([&objectiveId](auto &failures) { failures.remove(objectiveId); });
    }
    const QString writeKey = reviewWriteKey(review, decision, feedback);
    const QString idempotencyKey = self->m_reviewWriteAttempts.key(writeKey);
    if (!review.missionId) {
        self->reviewFailed(objectiveId, writeKey,
                           AppError(AppError::Kind::invalidInput, ErrorRecovery::none(),
                                    QStringLiteral("The result isn't linked to a mission")));
        co_return;
    }
    vrax::JSONObject body{{QStringLiteral("decision"), vrax::JSONValue(ObjectiveReview::wireText(decision))}};
    const QString trimmed = feedback.value_or(QString()).trimmed();
    if (!trimmed.isEmpty())
        body.insert(QStringLiteral("feedback"), vrax::JSONValue(trimmed));
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path = QStringLiteral("/api/v1/missions/") + vrax::VRAXClient::pathSegment(*review.missionId)
                + QStringLiteral("/objectives/") + vrax::VRAXClient::pathSegment(objectiveId)
                + QStringLiteral("/review");
    spec.idempotent = true;
    spec.options.idempotencyKey = idempotencyKey;
    try {
        spec.body = self->m_client.encode(vrax::JSONValue(body));
    } catch (const std::exception &error) {
        self->reviewFailed(
            objectiveId, writeKey,
            AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what())));
        co_return;
    }
    std::optional<AppError> failure;
    try {
        // Any success status is the verdict taken; the body is not read.
        auto sending = sendRetryingInFlight(self->m_client, spec);
        co_await std::move(sending);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure) {
        qCInfo(Log::notifications()).noquote()
            << "Verdict on objective" << Log::escaped(objectiveId) << "failed:" << AppError::kindName(failure->kind);
        self->reviewFailed(objectiveId, writeKey, *failure);
        co_return;
    }
    qCInfo(Log::notifications()).noquote() << "Verdict" << ObjectiveReview::wireText(decision) << "on objective"
                                           << Log::escaped(objectiveId) << "accepted";
    {
        ChangeBatch batch(self.get());
        self->m_reviewOutcomes.modify([&](auto &outcomes) { outcomes.insert(objectiveId, decision); });
        self->m_reviewedSnapshots.insert(objectiveId, review);
        self->m_reviewWriteAttempts.finish(writeKey, std::nullopt);
        self->refresh();
        self->m_reviewBusyIds.modify([&objectiveId](auto &ids) { ids.remove(objectiveId); });
    }
}

void WorkspaceInbox::reviewFailed(const QString &objectiveId, const QString &writeKey, const AppError &error)
{
    if (error.kind == AppError::Kind::cancelled) {
        // Nobody waits for it any more; the same verdict later repeats this write.
        m_reviewBusyIds.modify([&objectiveId](auto &ids) { ids.remove(objectiveId); });
        return;
    }
    if (error.kind == AppError::Kind::sessionEnded && onSessionEnded)
        onSessionEnded();
    ChangeBatch batch(this);
    m_reviewFailures.modify([&](auto &failures) { failures.insert(objectiveId, error); });
    // A refusal (400-499) ends the write; without an answer it may have been
    // taken, so the same verdict again repeats it under its key.
    m_reviewWriteAttempts.finish(writeKey, error);
    m_reviewBusyIds.modify([&objectiveId](auto &ids) { ids.remove(objectiveId); });
}

} // namespace velko
