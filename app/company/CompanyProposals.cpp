#include "app/company/CompanyProposals.h"

#include "app/company/CompanyJSONFields.h"
#include "app/foundation/service/PlatformReplies.h"
#include "app/foundation/service/RequestHelper.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/VRAXError.h"

namespace velko {
namespace {

const QString proposalsPath = QStringLiteral("/api/v1/tenants/me/proposals");

// The proposals of a "pending" reply; throws AppError for any other shape.
QList<CompanyProposal> pendingProposalsOf(const QByteArray &body)
{
    const CompanyItemsReply reply = companyItemsReply(body);
    QList<CompanyProposal> proposals;
    for (const vrax::JSONObject &item : reply.items) {
        if (auto proposal = CompanyProposal::fromJSON(item))
            proposals.append(std::move(*proposal));
    }
    return proposals;
}

QList<CompanyProposal> withProposalFirst(const CompanyProposal &proposal,
                                         const std::optional<QList<CompanyProposal>> &list)
{
    QList<CompanyProposal> out{proposal};
    if (list)
        out.append(*list);
    return out;
}

QList<CompanyProposal> withoutProposal(QList<CompanyProposal> list, const QString &id)
{
    list.removeIf([&](const CompanyProposal &p) { return p.id == id; });
    return list;
}

} // namespace

CompanyProposals::CompanyProposals(vrax::VRAXClient client) : m_client(std::move(client)) {}

void CompanyProposals::endedSession(const AppError &error)
{
    if (error.kind == AppError::Kind::sessionEnded && m_onSessionEnded)
        m_onSessionEnded();
}

void CompanyProposals::setFailure(const QString &proposalId, std::optional<AppError> failure)
{
    if (failure)
        m_failures.insert(proposalId, *failure);
    else
        m_failures.remove(proposalId);
    notifyChanged();
}

vrax::Task<void> CompanyProposals::refresh()
{
    const auto self = std::static_pointer_cast<CompanyProposals>(shared_from_this());
    const Generation::Ticket ticket = m_generation.advance();
    m_pending = m_pending.reloading();
    notifyChanged();

    vrax::RequestSpec spec;
    spec.path = proposalsPath;
    spec.query = {{QStringLiteral("status"), QStringLiteral("pending")}};
    std::optional<AppError> failure;
    QList<CompanyProposal> proposals;
    try {
        auto request = sendRetryingInFlight(m_client, spec);
        const vrax::HTTPResponse reply = co_await std::move(request);
        proposals = pendingProposalsOf(reply.body);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!m_generation.isCurrent(ticket))
        co_return;
    if (failure) {
        endedSession(*failure);
        m_pending = m_pending.failing(*failure);
        notifyChanged();
        co_return;
    }
    QList<CompanyProposal> waiting;
    for (const CompanyProposal &proposal : proposals) {
        if (proposal.status.is(CompanyProposal::Status::Kind::pending) && !m_decided.contains(proposal.id))
            waiting.append(proposal);
    }
    m_pending = LoadState<QList<CompanyProposal>>::loaded(waiting);
    notifyChanged();
}

void CompanyProposals::insertPending(const CompanyProposal &proposal)
{
    if (!proposal.status.is(CompanyProposal::Status::Kind::pending) || m_decided.contains(proposal.id))
        return;
    using State = LoadState<QList<CompanyProposal>>;
    if (m_pending.isIdle()) {
        m_pending = State::loaded({proposal});
    } else if (const auto *list = m_pending.loadedValue()) {
        const bool listed =
            std::any_of(list->begin(), list->end(), [&](const CompanyProposal &p) { return p.id == proposal.id; });
        if (listed)
            return;
        m_pending = State::loaded(withProposalFirst(proposal, *list));
    } else if (const AppError *error = m_pending.error()) {
        m_pending = State::failed(*error, withProposalFirst(proposal, m_pending.carriedValue()));
    } else {
        m_pending = State::loading(withProposalFirst(proposal, m_pending.carriedValue()));
    }
    notifyChanged();
}

vrax::Task<void> CompanyProposals::apply(CompanyProposal proposal)
{
    if (!proposal.isComplete) {
        setFailure(proposal.id, AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                                         QStringLiteral("The complete proposal must be read before applying it")));
        co_return;
    }
    auto deciding = decide(std::move(proposal), QStringLiteral("apply"), std::nullopt);
    co_await std::move(deciding);
}

vrax::Task<void> CompanyProposals::reject(CompanyProposal proposal, std::optional<QString> reason)
{
    vrax::JSONObject body;
    if (reason) {
        const QString trimmed = reason->trimmed();
        if (!trimmed.isEmpty())
            body.insert(QStringLiteral("reason"), trimmed);
    }
    auto deciding = decide(std::move(proposal), QStringLiteral("reject"), body);
    co_await std::move(deciding);
}

vrax::Task<void> CompanyProposals::decide(CompanyProposal proposal, QString action,
                                          std::optional<vrax::JSONObject> body)
{
    const auto self = std::static_pointer_cast<CompanyProposals>(shared_from_this());
    const QString id = proposal.id;
    if (m_busyIds.contains(id))
        co_return;
    m_busyIds.insert(id);
    m_failures.remove(id);
    notifyChanged();

    vrax::RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path = proposalsPath + QLatin1Char('/') + vrax::VRAXClient::pathSegment(id) + QLatin1Char('/') + action;
    spec.idempotent = true;
    if (body) {
        try {
            spec.body = m_client.encode(vrax::JSONValue(*body));
        } catch (const std::exception &error) {
            m_busyIds.remove(id);
            setFailure(id,
                       AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what())));
            co_return;
        }
    }
    const vrax::JSONValue *reason = body ? body->find(QStringLiteral("reason")) : nullptr;
    const QString operation =
        id + QLatin1Char('|') + action + QLatin1Char('|')
        + (reason && reason->kind() == vrax::JSONValue::Kind::String ? reason->asString() : QString());
    spec.options.idempotencyKey = m_writeAttempts.key(operation);

    std::optional<vrax::HTTPResponse> reply;
    std::optional<AppError> failure;
    try {
        auto request = sendRetryingInFlight(m_client, spec, {422});
        reply = co_await std::move(request);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure) {
        endedSession(*failure);
        m_writeAttempts.finish(operation, failure);
        m_busyIds.remove(id);
        setFailure(id, failure);
        co_return;
    }
    if (settle(reply->body, id)) {
        m_writeAttempts.finish(operation, std::nullopt);
        m_busyIds.remove(id);
        notifyChanged();
        if (action == QLatin1String("apply") && reply->status <= 299 && m_onApplied)
            m_onApplied();
        co_return;
    }
    AppError refused = AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                                QStringLiteral("Proposal decision reply is incomplete"), std::nullopt, reply->status);
    if (reply->status == 422) {
        const std::optional<PlatformProblem> problem = decodePlatformProblem(reply->body);
        refused = problem ? AppError::classify(422, problem->code, problem->detail ? problem->detail : problem->title,
                                               problem->correlationId, std::nullopt, problem->reason)
                          : AppError::classify(422);
    }
    // Any reply, refusal or not, retires the key: the platform has answered
    // under it, and a resend would only replay that answer.
    m_writeAttempts.finish(operation, refused);
    m_busyIds.remove(id);
    setFailure(id, refused);
}

bool CompanyProposals::settle(const QByteArray &body, const QString &proposalId)
{
    const std::optional<vrax::JSONObject> object = companyJSONDocument(body);
    if (!object)
        return false;
    const std::optional<CompanyProposal> proposal = CompanyProposal::fromJSON(*object);
    if (!proposal || proposal->id != proposalId || !proposal->status.isSettled())
        return false;
    m_decided.insert(proposalId, *proposal);
    using State = LoadState<QList<CompanyProposal>>;
    if (const auto *list = m_pending.loadedValue())
        m_pending = State::loaded(withoutProposal(*list, proposalId));
    else if (const AppError *error = m_pending.error())
        m_pending = State::failed(*error, m_pending.carriedValue()
                                              ? std::optional(withoutProposal(*m_pending.carriedValue(), proposalId))
                                              : std::nullopt);
    else if (m_pending.isLoading())
        m_pending = State::loading(m_pending.carriedValue()
                                       ? std::optional(withoutProposal(*m_pending.carriedValue(), proposalId))
                                       : std::nullopt);
    notifyChanged();
    return true;
}

vrax::Task<void> CompanyProposals::loadDetail(QString proposalId)
{
    const auto self = std::static_pointer_cast<CompanyProposals>(shared_from_this());
    const LoadState<CompanyProposal> before = loadStateFor(m_details, proposalId);
    if (before.isLoading())
        co_return;
    m_details.insert(proposalId, before.reloading());
    notifyChanged();

    vrax::RequestSpec spec;
    spec.path = proposalsPath + QLatin1Char('/') + vrax::VRAXClient::pathSegment(proposalId);
    std::optional<AppError> failure;
    std::optional<CompanyProposal> proposal;
    try {
        auto request = sendRetryingInFlight(m_client, spec);
        const vrax::HTTPResponse reply = co_await std::move(request);
        try {
            vrax::parseJSON(reply.body);
        } catch (...) {
            throw AppError::fromCurrentException();
        }
        if (const auto object = companyJSONDocument(reply.body))
            proposal = CompanyProposal::fromJSON(*object);
        if (!proposal || proposal->id != proposalId || !proposal->isComplete)
            throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                           QStringLiteral("Incomplete proposal detail"));
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure) {
        endedSession(*failure);
        m_details.insert(proposalId, loadStateFor(m_details, proposalId).failing(*failure));
    } else {
        m_details.insert(proposalId, LoadState<CompanyProposal>::loaded(*proposal));
    }
    notifyChanged();
}

} // namespace velko
