#pragma once

// The platform's judgement whether the workspace's plan carries a company's
// expected workload (the company's own fit, or a template's before it is
// applied), with the texts the plan-fit views show.
//
//   const std::optional<CompanyFit> fit = CompanyFit::parse(reply.body);
//   for (const CompanyFit::Check &check : fit->problemChecks())
//       show(check.line(), check.status->label());
//
// Plain values and pure functions; any thread. Amounts are worded in the
// locale given (the person's current one by default).

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QLocale>
#include <QtCore/QString>

#include <optional>

namespace velko {

// A low, middle and high estimate of one quantity (dollars, tokens, calls, runs).
struct FitRange
{
    double low = 0;
    double mid = 0;
    double high = 0;

    // "Estimated $1,234.50–$2,000.00 a month" (low and high, in US dollars);
    // none without a range.
    static std::optional<QString> estimateText(const std::optional<FitRange> &range, const QLocale &locale = QLocale());

    friend bool operator==(const FitRange &, const FitRange &) = default;
};

// An amount in US dollars in the locale's currency style, with two fraction
// digits: "$1,234.50" in US English, whatever currency the locale uses.
QString usdAmountText(double amount, const QLocale &locale = QLocale());

struct CompanyFit
{
    struct RunProfile
    {
        std::optional<FitRange> tokens;
        std::optional<FitRange> costUSD;
        std::optional<FitRange> toolCalls;
        std::optional<qint64> sampleRuns;
        std::optional<QString> source; // "history" or "default", others kept as sent

        // Where the estimate comes from; none for an unknown source.
        static std::optional<QString> sourceNote(const std::optional<RunProfile> &profile);

        friend bool operator==(const RunProfile &, const RunProfile &) = default;
    };

    struct Needs
    {
        std::optional<qint64> agents;
        std::optional<qint64> squads;
        std::optional<FitRange> runsPerMonth;
        std::optional<FitRange> tokensPerMonth;
        std::optional<FitRange> toolCallsPerMonth;

        friend bool operator==(const Needs &, const Needs &) = default;
    };

    // One schedule of the company and the load it brings.
    struct Need
    {
        QString kind;
        QString name;
        QString cron;
        std::optional<QString> timeZone;
        std::optional<qint64> runsPerFire;
        std::optional<qint64> firesPerMonth;

        QString identity() const { return kind + u'|' + name + u'|' + cron; }
        friend bool operator==(const Need &, const Need &) = default;
    };

    // One plan limit.
    struct Check
    {
        enum class Status { ok, tight, over };

        QString rawCode;
        double needed = 0;
        std::optional<double> limit;
        std::optional<Status> status;

        // The title of a known code ("Agents"); none for any other.
        std::optional<QString> title() const;
        // "Agents: 12 needed, the plan allows 10"; none for an unknown code or
        // without a limit.
        std::optional<QString> line(const QLocale &locale = QLocale()) const;
        static QString label(Status status);
        static std::optional<Status> statusFromWire(const QString &text);

        friend bool operator==(const Check &, const Check &) = default;
    };

    struct Note
    {
        QString code;
        QString text;

        friend bool operator==(const Note &, const Note &) = default;
    };

    struct Suggestion
    {
        QString code;
        QString message;
        std::optional<QString> plan;

        friend bool operator==(const Suggestion &, const Suggestion &) = default;
    };

    QString plan;
    bool fits = false;
    qint64 windowDays = 0;
    std::optional<RunProfile> runProfile;
    std::optional<Needs> needs;
    QList<Need> schedules;
    QList<Check> checks;
    std::optional<FitRange> monthlyCostUSD;
    std::optional<double> budgetLimitUSD;
    QList<Note> assumptions;
    QList<Suggestion> suggestions;

    // None only when the bytes are not JSON or not a JSON object.
    static std::optional<CompanyFit> parse(const QByteArray &body);

    // The tight and over checks, every over one first, reply order kept within each.
    QList<Check> problemChecks() const;
    QString headline() const;

    friend bool operator==(const CompanyFit &, const CompanyFit &) = default;
};

} // namespace velko
