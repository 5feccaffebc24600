// The demo platform's sidebar: conversations that fill every kind of section
// (pinned, today, yesterday, the last week and month, an older month), one
// in a project, one archived and one whose run waits for an approval, and
// the project they are filed in.

#include "tests/support/demo/DemoPlatform.h"

#include "sdk/core/JSONValue.h"
#include "sdk/core/JSONWriter.h"

#include <algorithm>

#include <QtCore/QRegularExpression>

namespace velko::test {

namespace {

const QString demoSidebarProjectId = QStringLiteral("demo-project-launch");

// Today (or `daysAgo` days before) at `hour`, local time. Today's hours
// that have not come yet become minutes ago, in the same order, so a demo
// started early in the morning shows no conversation from the future.
QDateTime demoSidebarDay(int daysAgo, int hour)
{
    const QDateTime at(QDate::currentDate().addDays(-daysAgo), QTime(hour, 0));
    const QDateTime now = QDateTime::currentDateTime();
    if (at <= now)
        return at.toUTC();
    const QDateTime startOfToday(QDate::currentDate(), QTime(0, 0));
    return std::max(startOfToday, now.addSecs(-60 * (24 - hour))).toUTC();
}

QByteArray demoSidebarProjectJSON()
{
    return R"({"project_id":")" + demoSidebarProjectId.toUtf8()
           + R"(","tenant_id":"demo-company","name":"Spring Launch","created_at":"2026-01-05T09:00:00Z",)"
             R"("updated_at":"2026-01-05T09:00:00Z")";
}

} // namespace

void addDemoSidebar(DemoPlatform &demo)
{
    using Seed = DemoPlatform::SeededConversation;
    const QString quill = QStringLiteral("agent-quill");
    const QList<Seed> seeds{
        {QStringLiteral("demo-pinned"),
         {},
         QStringLiteral("Weekly company sync"),
         QStringLiteral("What should we cover in this week's sync?"),
         demoSidebarDay(3, 10),
         true},
        {QStringLiteral("demo-today"),
         {},
         QStringLiteral("Customer onboarding plan"),
         QStringLiteral("Draft an onboarding plan for new customers."),
         demoSidebarDay(0, 8)},
        {QStringLiteral("demo-waiting"),
         {},
         QStringLiteral("Send the summary to the team"),
         QStringLiteral("Summarise the board notes and mail them to the team."),
         demoSidebarDay(0, 7),
         false,
         false,
         std::nullopt,
         true},
        {QStringLiteral("demo-yesterday"), quill, QStringLiteral("Blog post about the launch"),
         QStringLiteral("Write a short blog post about the launch."), demoSidebarDay(1, 15)},
        {QStringLiteral("demo-week"),
         {},
         QStringLiteral("Hiring a support engineer"),
         QStringLiteral("Which roles should we hire first?"),
         demoSidebarDay(4, 11)},
        {QStringLiteral("demo-month"), quill, QStringLiteral("Press release review"),
         QStringLiteral("Review the press release draft."), demoSidebarDay(12, 14)},
        {QStringLiteral("demo-older"),
         {},
         QStringLiteral("Budget for the first quarter"),
         QStringLiteral("Prepare the budget for the first quarter."),
         demoSidebarDay(45, 9)},
        {QStringLiteral("demo-project"),
         {},
         QStringLiteral("Launch checklist"),
         QStringLiteral("List what must be ready before the launch."),
         demoSidebarDay(0, 6),
         false,
         false,
         demoSidebarProjectId},
        {QStringLiteral("demo-archived"),
         {},
         QStringLiteral("Old supplier contract"),
         QStringLiteral("Compare the supplier contracts."),
         demoSidebarDay(20, 16),
         false,
         true},
    };
    for (const Seed &seed : seeds)
        demo.seedConversation(seed);

    LoopbackServer &server = demo.server();
    server.on("GET", "/api/v1/projects", demo.route([](const RecordedRequest &request) {
        if (request.queryItem(QStringLiteral("archived")) == QStringLiteral("true"))
            return ScriptedReply::json(200, R"({"items":[],"total":0,"archived_count":0})");
        return ScriptedReply::json(200,
                                   R"({"items":[)" + demoSidebarProjectJSON() + R"(}],"total":1,"archived_count":0})");
    }));
    server.onMatch("GET", QRegularExpression(QStringLiteral("^/api/v1/projects/[^/]+$")),
                   demo.route([](const RecordedRequest &request) {
                       if (!request.path.endsWith(demoSidebarProjectId.toUtf8()))
                           return ScriptedReply::json(404, R"({"detail":"No such project"})");
                       return ScriptedReply::json(
                           200, demoSidebarProjectJSON()
                                    + R"(,"sessions":[{"session_id":"demo-project","agent_id":"agent-ada",)"
                                      R"("updated_at":")"
                                    + demoSidebarDay(0, 6).toString(Qt::ISODate).toUtf8()
                                    + R"(","title":"Launch checklist"}],"session_count":1,"access":"edit"})");
                   }));
}

} // namespace velko::test
