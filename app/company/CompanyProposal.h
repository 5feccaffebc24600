#pragma once

// A proposed change to the company, held by the platform until a person with
// the required role applies or rejects it. Read by hand from the objects the
// platform's JSON reader gives: every key is optional, a value of another
// type counts as missing, and only a missing proposal identifier (or a
// change's operation) rejects a record.
//
// The wording of proposals (change lines, failures, roles, periods) lives
// here too, beside the records it words.

#include "app/auth/WorkspaceRole.h"
#include "app/company/ScheduleShape.h"

#include "sdk/core/JSONValue.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace velko {

struct CompanyProposal
{
    class Status
    {
    public:
        enum class Kind { other, pending, applied, rejected, expired, failed };

        Status() = default; // pending
        // "pending", "applied", "rejected", "expired", "failed", exactly;
        // any other text is `other` with that text.
        static Status fromWire(const QString &text);

        Kind kind() const { return m_kind; }
        bool is(Kind kind) const { return m_kind == kind; }
        bool isSettled() const;
        const QString &otherText() const { return m_text; }

        friend bool operator==(const Status &, const Status &) = default;

    private:
        Kind m_kind = Kind::pending;
        QString m_text;
    };

    struct Change
    {
        enum class Op {
            addAgent,
            updateAgent,
            removeAgent,
            addSquad,
            setSquadMembers,
            updateCompany,
            setBudget,
            addMissionSchedule,
            removeMissionSchedule,
            setApprovalPolicy,
            setAgentSchedule,
        };

        qint64 index = 0;
        QString rawOp;
        QString target; // the changed thing's name as the person knows it
        QString summary;
        std::optional<double> limitUSD;
        std::optional<QString> period;
        std::optional<QString> cron;
        std::optional<QString> timeZone;
        std::optional<ScheduleShape> shape;
        vrax::JSONObject before;
        vrax::JSONObject after;
        QHash<QString, QString> names;

        // The kind of `rawOp` (exact comparison); none for an operation the
        // client does not know.
        std::optional<Op> op() const;

        // One object of "diff" at its position among the objects; none
        // without a text "op". `referenceNames` resolve "$ref:" targets.
        static std::optional<Change> fromJSON(qint64 position, const vrax::JSONObject &object,
                                              const QHash<QString, QString> &referenceNames);

        // The change's line in the person's locale ("Add agent “Ada”").
        QString line() const;
        // `period`, else a text "period" of `before`.
        std::optional<QString> effectivePeriod() const;
        // `timeZone`, else a text "timezone" of `before`, else "UTC".
        QString effectiveTimeZone() const;

        friend bool operator==(const Change &, const Change &) = default;
    };

    struct Failure
    {
        std::optional<qint64> index; // the change that failed
        std::optional<QString> code;
        std::optional<QString> resource;
        std::optional<qint64> used;
        std::optional<qint64> limit;
        QString message;      // the platform's own words
        QList<qint64> stayed; // changes applied and not rolled back, ascending

        static Failure fromJSON(const vrax::JSONObject &failure, const vrax::JSONObject &proposal);

        // The wording of a known failure code; none for another code.
        std::optional<QString> text() const;
        // "departments" for "squad", …; any other resource as it is.
        static QString resourceWords(const std::optional<QString> &resource);

        friend bool operator==(const Failure &, const Failure &) = default;
    };

    QString id;
    Status status;
    QString summary;
    std::optional<QString> rationale;
    qint64 baseVersion = 0;
    bool isComplete = false; // read in full: only a complete proposal may be applied
    QList<Change> changes;
    std::optional<WorkspaceRole> requiredRole;
    std::optional<double> estimatedMonthlyCostUSD;
    bool isIrreversible = false;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> expiresAt;
    std::optional<QString> sessionId; // the conversation it was raised in
    std::optional<qint64> appliedVersion;
    std::optional<Failure> failure;
    std::optional<QString> rejectReason;

    // None only without a non-empty text "proposal_id".
    static std::optional<CompanyProposal> fromJSON(const vrax::JSONObject &object);
    // The proposals of the inbox reply ("proposals"); the JSON reader's
    // error (as an AppError) for bytes that are not JSON.
    static QList<CompanyProposal> listFromJSON(const QByteArray &body);

    // Why applying failed, with the failed change's line; "" without a failure.
    QString failureLine() const;
    // "week", "day", else "month".
    static QString periodWord(const std::optional<QString> &period);
    // The name of a role inside the note of the role a proposal needs.
    static QString roleWord(const WorkspaceRole &role);

    friend bool operator==(const CompanyProposal &, const CompanyProposal &) = default;
};

} // namespace velko
