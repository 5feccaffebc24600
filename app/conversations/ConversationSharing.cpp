#include "app/conversations/ConversationSharing.h"

#include "app/foundation/service/RequestHelper.h"
#include "app/foundation/text/DateText.h"
#include "sdk/core/Formats.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/RequestSpec.h"
#include "sdk/core/async/Cancellation.h"
#include "sdk/core/async/Clock.h"

#include <utility>

namespace velko {

namespace {

std::optional<QString> shareReplyText(const vrax::JSONValue &reply, const QString &key)
{
    const auto value = reply[key];
    if (!value || value->isNull())
        return std::nullopt;
    const auto text = value->stringValue();
    if (!text)
        throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                       QStringLiteral("%1 is not text").arg(key));
    return text;
}

vrax::RequestSpec shareRequest(const QString &sessionId, const QString &method)
{
    vrax::RequestSpec spec;
    spec.method = method;
    spec.path =
        QStringLiteral("/api/v1/sessions/") + vrax::VRAXClient::pathSegment(sessionId) + QStringLiteral("/share");
    return spec;
}

} // namespace

bool ShareStatus::isActive() const
{
    return url && !isExpired(vrax::Clock::current().wallNow());
}

const ShareStatus &ShareStatus::unshared()
{
    static const ShareStatus none;
    return none;
}

ShareStatus ShareStatus::fromReply(const vrax::JSONValue &reply)
{
    if (!reply.objectValue())
        throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(), QStringLiteral("not an object"));
    ShareStatus status;
    if (const auto text = shareReplyText(reply, QStringLiteral("share_url"))) {
        const QUrl url(*text, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            status.url = url;
    }
    if (const auto role = shareReplyText(reply, QStringLiteral("role"))) {
        for (const Role candidate : allRoles()) {
            if (*role == roleRaw(candidate))
                status.role = candidate;
        }
    }
    status.expiresAt = parseISO8601Date(shareReplyText(reply, QStringLiteral("expires_at")));
    return status;
}

struct ConversationSharingTasks
{
    using Self = WeakModel<ConversationSharing>;
    static vrax::Task<> load(Self self, vrax::VRAXClient client, QString sessionId);
    static vrax::Task<> create(Self self, vrax::VRAXClient client, QString sessionId, ShareStatus::Role role,
                               std::optional<double> hours);
    static vrax::Task<> revoke(Self self, vrax::VRAXClient client, QString sessionId);
};

ConversationSharing::ConversationSharing(std::optional<QString> sessionId, bool canManage,
                                         std::optional<QString> manageRefusal, vrax::VRAXClient client)
    : m_canManage(canManage), m_manageRefusal(std::move(manageRefusal)), m_sessionId(std::move(sessionId)),
      m_client(std::move(client))
{
}

ConversationSharing::~ConversationSharing() = default;

void ConversationSharing::setStatus(Status status)
{
    m_status = std::move(status);
    notifyChanged();
}

void ConversationSharing::clearActionError()
{
    if (m_actionError) {
        m_actionError.reset();
        notifyChanged();
    }
}

void ConversationSharing::setSessionId(const std::optional<QString> &sessionId)
{
    if (m_sessionId == sessionId)
        return;
    ChangeBatch batch(this);
    m_sessionId = sessionId;
    setStatus(Status::idle());
}

ShareStatus::Role ConversationSharing::currentRole() const
{
    const auto value = m_status.carriedValue();
    return value && value->role ? *value->role : ShareStatus::Role::viewer;
}

void ConversationSharing::load()
{
    if (!m_sessionId)
        return;
    m_loadTask.cancel();
    setStatus(m_status.reloading());
    m_loadTask = spawnWeak(this, &ConversationSharingTasks::load, m_client, *m_sessionId);
}

vrax::Task<> ConversationSharingTasks::load(Self self, vrax::VRAXClient client, QString sessionId)
{
    vrax::RequestSpec spec = shareRequest(sessionId, QStringLiteral("GET"));
    spec.idempotent = true;
    std::optional<ShareStatus> status;
    std::optional<AppError> failure;
    try {
        const vrax::JSONValue reply = co_await sendDecoding<vrax::JSONValue>(client, spec);
        status = ShareStatus::fromReply(reply);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    vrax::CancellationToken cancellation = co_await vrax::currentCancellation();
    const auto model = self.lock();
    if (!model || cancellation.isCancelled())
        co_return;
    if (status) {
        model->setStatus(ConversationSharing::Status::loaded(*status));
        co_return;
    }
    if (failure->kind == AppError::Kind::sessionEnded && model->onSessionEnded)
        model->onSessionEnded();
    model->setStatus(model->m_status.failing(*failure));
}

void ConversationSharing::create(ShareStatus::Role role, std::optional<double> expiresInHours)
{
    if (!m_canManage || !m_sessionId || m_isBusy)
        return;
    ChangeBatch batch(this);
    m_actionError.reset();
    m_isBusy = true;
    notifyChanged();
    std::erase_if(m_actionTasks, [](const vrax::TaskHandle<> &t) { return t.isDone(); });
    m_actionTasks.push_back(
        spawnWeak(this, &ConversationSharingTasks::create, m_client, *m_sessionId, role, expiresInHours));
}

vrax::Task<> ConversationSharingTasks::create(Self self, vrax::VRAXClient client, QString sessionId,
                                              ShareStatus::Role role, std::optional<double> hours)
{
    std::optional<ShareStatus> status;
    std::optional<AppError> failure;
    try {
        vrax::JSONObject body;
        body.insert(QStringLiteral("role"), vrax::JSONValue(ShareStatus::roleRaw(role)));
        if (hours)
            body.insert(QStringLiteral("expires_in_hours"), vrax::JSONValue::fromDouble(*hours));
        vrax::RequestSpec spec = shareRequest(sessionId, QStringLiteral("POST"));
        try {
            spec.body = client.encode(vrax::JSONValue(body));
        } catch (const std::exception &error) {
            throw AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what()));
        }
        const vrax::JSONValue reply = co_await sendDecoding<vrax::JSONValue>(client, spec);
        status = ShareStatus::fromReply(reply);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    const auto model = self.lock();
    if (!model)
        co_return;
    ChangeBatch batch(model.get());
    if (status)
        model->setStatus(ConversationSharing::Status::loaded(*status));
    else
        model->handleActionFailure(*failure);
    model->m_isBusy = false;
    model->notifyChanged();
}

void ConversationSharing::revoke()
{
    if (!m_canManage || !m_sessionId || m_isBusy)
        return;
    ChangeBatch batch(this);
    m_actionError.reset();
    m_isBusy = true;
    notifyChanged();
    std::erase_if(m_actionTasks, [](const vrax::TaskHandle<> &t) { return t.isDone(); });
    m_actionTasks.push_back(spawnWeak(this, &ConversationSharingTasks::revoke, m_client, *m_sessionId));
}

vrax::Task<> ConversationSharingTasks::revoke(Self self, vrax::VRAXClient client, QString sessionId)
{
    std::optional<AppError> failure;
    try {
        vrax::RequestSpec spec = shareRequest(sessionId, QStringLiteral("DELETE"));
        spec.idempotent = true;
        spec.options.idempotencyKey = vrax::uuidString(QUuid::createUuid());
        co_await sendRetryingInFlight(client, spec);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    const auto model = self.lock();
    if (!model)
        co_return;
    ChangeBatch batch(model.get());
    if (failure)
        model->handleActionFailure(*failure);
    else
        model->setStatus(ConversationSharing::Status::loaded(ShareStatus::unshared()));
    model->m_isBusy = false;
    model->notifyChanged();
}

void ConversationSharing::handleActionFailure(const AppError &error)
{
    if (error.kind == AppError::Kind::sessionEnded) {
        if (onSessionEnded)
            onSessionEnded();
        return;
    }
    if (error.kind == AppError::Kind::cancelled)
        return;
    if (!(m_actionError && *m_actionError == error)) {
        m_actionError = error;
        notifyChanged();
    }
}

void ConversationSharing::tearDown()
{
    m_loadTask.cancel();
    onSessionEnded = nullptr;
}

} // namespace velko
