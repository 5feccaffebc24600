#pragma once

// The platform's account of what a company is made of: profile and version,
// chief of staff, departments, agents, missions, schedules, knowledge,
// integrations, governance, the plan with its quotas and usage, the budget
// and the setup pieces still missing. Read leniently from the blueprint
// reply: only a body that is not a JSON object gives nothing; anything else
// falls back to defaults, and list elements without their identifier are
// dropped one by one.
//
//   const std::optional<CompanyBlueprint> blueprint = CompanyBlueprint::parse(reply.body);
//
// Plain values and pure functions; any thread.

#include "app/company/CompanyProfile.h"
#include "app/company/ScheduleShape.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <variant>

namespace velko {

struct CompanyBlueprint
{
    struct Agent
    {
        QString id;
        QString name;
        std::optional<QString> role;
        std::optional<QString> description;
        QStringList askFirstTools; // this agent's tools that need approval before use
        bool isScheduled = false;
        bool isChiefOfStaff = false;
        friend bool operator==(const Agent &, const Agent &) = default;
    };
    struct Member
    {
        QString id; // the member's agent identifier
        std::optional<QString> name;
        std::optional<QString> role;
        friend bool operator==(const Member &, const Member &) = default;
    };
    struct Department
    {
        QString id;
        QString name;
        std::optional<QString> description;
        std::optional<QString> leadAgentId;
        QList<Member> members;
        friend bool operator==(const Department &, const Department &) = default;
    };
    struct Mission
    {
        QString id;
        QString goal;
        QString status; // the platform's word as sent
        friend bool operator==(const Mission &, const Mission &) = default;
    };
    struct Schedule
    {
        QString id;
        QString name;
        std::optional<QString> agentName;
        bool isMission = false;
        bool isActive = false;
        std::optional<QDateTime> nextFireAt;
        std::optional<QString> cron;
        std::optional<ScheduleShape> shape;
        std::optional<QString> timeZone;
        friend bool operator==(const Schedule &, const Schedule &) = default;
    };
    struct Knowledge
    {
        QString id;
        QString name;
        std::optional<qint64> documents;
        friend bool operator==(const Knowledge &, const Knowledge &) = default;
    };
    struct Integration
    {
        QString id;
        QString name;
        bool isMCPServer = false;
        QString status;
        friend bool operator==(const Integration &, const Integration &) = default;
    };
    // One quota of the plan.
    struct Resource
    {
        QString id; // "agents", "teams", "knowledge_bases", "workspaces", …
        qint64 count = 0;
        std::optional<qint64> limit; // none: no cap; 0 or less: none included
        qint64 overBy = 0;
        friend bool operator==(const Resource &, const Resource &) = default;
    };
    struct Usage
    {
        QString period; // "2025-03"
        qint64 runs = 0;
        friend bool operator==(const Usage &, const Usage &) = default;
    };
    struct Budget
    {
        std::optional<double> limitUSD;
        std::optional<double> spentUSD;
        bool hardLimitReached = false;
        std::optional<QString> period;
        friend bool operator==(const Budget &, const Budget &) = default;
    };
    // How the company's agents may act outward.
    struct PerAgentAutonomy
    {
        QStringList agentIds; // the agents that may act outward on their own
        friend bool operator==(const PerAgentAutonomy &, const PerAgentAutonomy &) = default;
    };
    struct ApprovalRequired
    {
        friend bool operator==(const ApprovalRequired &, const ApprovalRequired &) = default;
    };
    using OutwardActions = std::variant<PerAgentAutonomy, ApprovalRequired>;
    // A setup piece the company still lacks.
    struct Missing
    {
        enum class Code { noObjective, noTimezone, noChiefOfStaff, noAgents, noBudget, noSchedule };

        QString rawCode;
        QString message; // the platform's own English words

        // The known gap the raw code names, compared exactly; none for any other.
        std::optional<Code> code() const;
        friend bool operator==(const Missing &, const Missing &) = default;
    };

    std::optional<CompanyProfile> profile;
    qint64 version = 0;
    std::optional<Agent> chiefOfStaff;
    QList<Department> departments;
    QList<Agent> agents; // never the chief of staff
    qint64 activeMissions = 0;
    qint64 totalMissions = 0;
    QList<Mission> recentMissions;
    QList<Schedule> schedules;
    QList<Knowledge> knowledge;
    QList<Integration> integrations;
    QStringList askFirstTools;
    std::optional<OutwardActions> outwardActions;
    std::optional<QString> externalActionPolicy;
    std::optional<QString> plan;
    QList<Resource> resources; // sorted by identifier
    std::optional<Usage> usage;
    std::optional<Budget> budget;
    QList<Missing> missing;

    // None only when the bytes are not JSON or not a JSON object.
    static std::optional<CompanyBlueprint> parse(const QByteArray &body);

    friend bool operator==(const CompanyBlueprint &, const CompanyBlueprint &) = default;
};

} // namespace velko
