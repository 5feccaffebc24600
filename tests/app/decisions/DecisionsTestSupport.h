// What the decision tests share: the client fixture with turning the event
// loop until something holds, inbox replies built from short descriptions,
// a signed-in identity, and a workspace window that records what it was asked.
#pragma once

#include "app/auth/Identity.h"
#include "app/decisions/DecisionPresenter.h"
#include "sdk/core/JSONReader.h"
#include "tests/support/ClientFixture.h"
#include "tests/support/SpinUntil.h"
#include "tests/support/app/ModelClientTest.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <chrono>
#include <functional>

namespace velko::test {

using namespace std::chrono_literals;

// One item of an inbox reply.
struct InboxEntry
{
    QByteArray run;
    QByteArray kind = "approval";
    QByteArray tools = R"([{"name":"shell","count":1}])";
    QByteArray options = "[]";
    QByteArray session = "s1";
    QByteArray detail = "shell: ls";
    QByteArray summary = "Run a command";
    QByteArray extra; // further members, with a leading comma

    QByteArray json() const
    {
        QByteArray out = R"({"id":"i-)" + run + R"(","kind":")" + kind + R"(","run_id":")" + run
                         + R"(","agent_id":"a1","agent_name":"Ada","status":"waiting","summary":")" + summary
                         + R"(","detail":")" + detail + R"(","options":)" + options;
        if (!tools.isEmpty())
            out += R"(,"tools":)" + tools;
        if (!session.isEmpty())
            out += R"(,"session_id":")" + session + "\"";
        return out + extra + "}";
    }
};

// GET /api/v1/analytics/inbox's reply; counts default to what is listed.
inline QByteArray inboxReply(const QList<InboxEntry> &entries, QByteArray counts = {}, QByteArray extra = {})
{
    QByteArray items;
    int approvals = 0, inputs = 0, paused = 0;
    for (const auto &e : entries) {
        items += (items.isEmpty() ? "" : ",") + e.json();
        approvals += e.kind == "approval";
        inputs += e.kind == "input";
        paused += e.kind == "paused";
    }
    if (counts.isEmpty())
        counts = R"({"total":)" + QByteArray::number(entries.size()) + R"(,"approval":)" + QByteArray::number(approvals)
                 + R"(,"input":)" + QByteArray::number(inputs) + R"(,"paused":)" + QByteArray::number(paused)
                 + R"(,"failed":0})";
    return R"({"generated_at":"2026-01-01T00:00:00Z","counts":)" + counts + R"(,"items":[)" + items + R"(],"scanned":1)"
           + extra + "}";
}

// A run record as GET /api/v1/runs/{id} gives it.
inline QByteArray runReply(const QByteArray &run, const QByteArray &status, const QByteArray &extra = {})
{
    return R"({"run_id":")" + run + R"(","tenant_id":"w1","agent_id":"a1","status":")" + status
           + R"(","created_at":"2026-01-01T00:00:00Z")" + extra + "}";
}

inline Identity decisionsIdentity(WorkspaceRole role = WorkspaceRole::developer(), QSet<QString> scopes = {"*"},
                                  std::optional<QString> headAgent = std::nullopt)
{
    Identity identity;
    identity.workspace.id = QStringLiteral("w1");
    identity.workspace.name = QStringLiteral("Acme");
    identity.workspace.headAgentId = headAgent;
    identity.role = role;
    identity.scopes = scopes;
    WorkspaceSummary other;
    other.id = QStringLiteral("w2");
    other.name = QStringLiteral("Globex");
    identity.memberships = {identity.workspace, other};
    return identity;
}

// A workspace window that records what the decision centre asked of it.
class RecordingPresenter : public DecisionPresenter
{
public:
    void selectConversation(const QString &sessionId, bool focusesAnswer) override
    {
        shown = sessionId;
        inboxShown = false;
        focused = focusesAnswer;
        destinations.append(QStringLiteral("conversation:") + sessionId);
    }
    void selectInbox() override
    {
        inboxShown = true;
        shown.reset();
        destinations.append(QStringLiteral("inbox"));
    }
    void selectAgents() override { destinations.append(QStringLiteral("agents")); }
    void openCompanySettings(std::optional<CompanySettingsPage>) override
    {
        destinations.append(QStringLiteral("settings"));
    }
    bool hasDraft() const override { return draft; }
    void showDraft() override { destinations.append(QStringLiteral("draft")); }
    void startNewConversation(std::optional<QString>) override { destinations.append(QStringLiteral("new")); }
    bool isTornDown() const override { return tornDown; }
    void clearShownAgent() override { destinations.append(QStringLiteral("clear-agent")); }
    bool allows(const QString &scope) const override { return scopes.contains(scope) || scopes.contains("*"); }
    void setNotice(const WorkspaceNotice &notice) override { notices.append(notice); }
    bool isWindowActive() const override { return active; }
    std::optional<QString> shownConversation() const override { return shown; }
    bool showsInbox() const override { return inboxShown; }

    QStringList noticeTitles() const
    {
        QStringList titles;
        for (const auto &n : notices)
            titles.append(n.title);
        return titles;
    }

    QStringList destinations;
    QList<WorkspaceNotice> notices;
    std::optional<QString> shown;
    bool inboxShown = false;
    bool focused = false;
    bool active = false;
    bool draft = false;
    bool tornDown = false;
    QSet<QString> scopes{"*"};
};

class DecisionsTest : public ModelClientTest
{
protected:
    // A notification stream that stays open and says nothing.
    void quietNotificationStream()
    {
        server.on("GET", "/api/v1/notifications/stream", ScriptedReply::stream({}, StreamEnd::Silent));
    }

    // Spins like spin(), moving the clock over the short waits of an event
    // stream's reconnects (8 s at most), never over longer ones.
    bool spinThroughBackoffs(const std::function<bool()> &done, std::chrono::milliseconds limit = 8s)
    {
        return velkotest::spinUntil(done, limit, [this]() {
            const auto due = clock.nextDueIn();
            if (due && *due <= std::chrono::nanoseconds(8s))
                clock.advance(*due);
        });
    }
    void settle(int turns = 40) { ModelClientTest::settle(turns, 2ms); }
    QList<RecordedRequest> requestsTo(const QByteArray &method, const QByteArray &path) const
    {
        return server.requestsTo(method, path);
    }
};

} // namespace velko::test
