#pragma once

// The company proposals waiting for a decision in one workspace, the full
// records of single proposals read on demand, and the person's decisions on
// them (apply, reject) sent as idempotent writes. Each operation runs in its
// caller's task and never throws: every outcome lands in the observed fields.
//
//   auto proposals = makeModel<CompanyProposals>(client);
//   co_await proposals->refresh();
//   co_await proposals->apply(proposals->pending().loadedValue()->first());
//   if (auto failure = proposals->failures().value(id)) ...

#include "app/company/CompanyProposal.h"
#include "app/company/CompanyWriteAttempts.h"
#include "app/foundation/runtime/Generation.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/service/LoadState.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <functional>

namespace velko {

class CompanyProposals : public Model
{
    Q_OBJECT

public:
    // Use makeModel<CompanyProposals>(client).
    explicit CompanyProposals(vrax::VRAXClient client);

    const LoadState<QList<CompanyProposal>> &pending() const { return m_pending; }
    // Each proposal settled by a decision here, as the reply returned it;
    // kept for the model's life, so a later refresh cannot bring it back.
    const QHash<QString, CompanyProposal> &decided() const { return m_decided; }
    const QSet<QString> &busyIds() const { return m_busyIds; }
    const QHash<QString, AppError> &failures() const { return m_failures; }
    const QHash<QString, LoadState<CompanyProposal>> &details() const { return m_details; }
    const CompanyWriteAttempts &writeAttempts() const { return m_writeAttempts; }

    void setOnSessionEnded(std::function<void()> handler) { m_onSessionEnded = std::move(handler); }
    // Called after an apply whose 2xx reply carried the settled proposal.
    void setOnApplied(std::function<void()> handler) { m_onApplied = std::move(handler); }

    // Reads the pending proposals; of overlapping refreshes the last started wins.
    vrax::Task<void> refresh();
    // Puts a pending proposal that a company write answered with first in
    // the pending list, without a request.
    void insertPending(const CompanyProposal &proposal);
    // Applies a complete proposal (read in full first when it is not).
    vrax::Task<void> apply(CompanyProposal proposal);
    // Rejects a proposal, with the reason when it is not blank.
    vrax::Task<void> reject(CompanyProposal proposal, std::optional<QString> reason = std::nullopt);
    // Reads one proposal in full into details(); one read per proposal at a time.
    vrax::Task<void> loadDetail(QString proposalId);

private:
    vrax::Task<void> decide(CompanyProposal proposal, QString action, std::optional<vrax::JSONObject> body);
    bool settle(const QByteArray &body, const QString &proposalId);
    void setFailure(const QString &proposalId, std::optional<AppError> failure);
    void endedSession(const AppError &error);

    LoadState<QList<CompanyProposal>> m_pending;
    QHash<QString, CompanyProposal> m_decided;
    QSet<QString> m_busyIds;
    QHash<QString, AppError> m_failures;
    QHash<QString, LoadState<CompanyProposal>> m_details;
    std::function<void()> m_onSessionEnded;
    std::function<void()> m_onApplied;
    vrax::VRAXClient m_client;
    Generation m_generation;
    CompanyWriteAttempts m_writeAttempts;
};

} // namespace velko
