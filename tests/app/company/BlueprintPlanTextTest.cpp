#include "app/company/BlueprintPlanText.h"

#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace velko;

namespace {

const QLocale planEnglish(QLocale::English, QLocale::UnitedStates);

TEST(BlueprintPlanTextTest, NamesQuotasAndTheirUse)
{
    struct NameRow
    {
        const char *id;
        const char *name;
    };
    for (const NameRow &row : {NameRow{"agents", "Agents"}, NameRow{"teams", "Departments"},
                               NameRow{"knowledge_bases", "Knowledge collections"},
                               NameRow{"workspaces", "File spaces"}, NameRow{"Agents", "Agents"},
                               NameRow{"file_store", "File store"}, NameRow{"vendor/extra_seats", "Extra seats"}})
        EXPECT_EQ(blueprintResourceName(row.id), row.name) << row.id;

    struct LimitRow
    {
        qint64 count;
        std::optional<qint64> limit;
        QString text;
    };
    const LimitRow limits[] = {
        {3, 5, QStringLiteral("3 of 5")},
        {3, std::nullopt, QStringLiteral("3 \u00b7 no cap")},
        {1, std::nullopt, QStringLiteral("1 \u00b7 no cap")},
        {3, 0, QStringLiteral("3 \u00b7 not in the plan")},
        {1, 0, QStringLiteral("1 \u00b7 not in the plan")},
        {3, -1, QStringLiteral("3 \u00b7 not in the plan")},
        {1200, 5000, QStringLiteral("1,200 of 5,000")},
    };
    for (const LimitRow &row : limits)
        EXPECT_EQ(blueprintLimitText(row.count, row.limit, planEnglish), row.text);
    EXPECT_EQ(blueprintOverPlanText(2, planEnglish), "2 over the plan");
    EXPECT_EQ(blueprintOverPlanText(1, planEnglish), "1 over the plan");
}

TEST(BlueprintPlanTextTest, NamesTheUsagePeriodInUTCWhateverTheMachineZone)
{
    // A zone far west of UTC would show February for midnight of 1 March.
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", "America/Los_Angeles");
    struct Row
    {
        const char *period;
        const char *name;
    };
    for (const Row &row : {Row{"2025-03", "March 2025"}, Row{"2025-3", "March 2025"}, Row{"2025-13", "2025-13"},
                           Row{"2025", "2025"}, Row{"2025-03-01", "2025-03-01"}, Row{"March", "March"}, Row{"", ""},
                           Row{"x-03", "x-03"}, Row{"99999999999999999999-01", "99999999999999999999-01"}})
        EXPECT_EQ(blueprintPeriodName(row.period, planEnglish), row.name) << row.period;
    if (before.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    EXPECT_EQ(blueprintUsageText(blueprintPeriodName("2025-03", planEnglish), 12, planEnglish),
              "Used in March 2025: 12 runs");
    EXPECT_EQ(blueprintUsageText(blueprintPeriodName("Q1", planEnglish), 12, planEnglish), "Used in Q1: 12 runs");
    EXPECT_EQ(blueprintUsageText("Q1", 1, planEnglish), "Used in Q1: 1 run");
    EXPECT_EQ(blueprintUsageText("Q1", 0, planEnglish), "Used in Q1: 0 runs");
}

} // namespace
