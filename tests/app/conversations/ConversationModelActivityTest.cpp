// What the conversation model does with its activity (loads, shows, finishes
// a run, ends), the inspectors' views of its agents and files, and the
// composer's hand-offs: kept local actions and accepted refinement notes.

#include "tests/app/conversations/ConversationModelFixture.h"

#include "app/conversations/ComposerActionModel.h"
#include "app/conversations/ConversationActivity.h"
#include "app/files/ConversationFiles.h"

using namespace convotest;
using velko::ComposerActionModel;
using velko::ConversationActivity;

namespace {

const QByteArray oneTask =
    R"({"todos":[{"todo_id":"t1","session_id":"s1","tenant_id":"t1","title":"Digest","status":"pending",)"
    R"("assign_agent_id":"a4","created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z"}]})";

const QByteArray oneMission =
    R"({"items":[{"mission_id":"m1","tenant_id":"t1","session_id":"s1","created_by":"u1","goal":"Ship",)"
    R"("classification":"mission","status":"executing","objective_ids":[],"checkpoint_ids":[],)"
    R"("created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z"}],"total":1})";

class ConversationModelActivityTest : public ConversationModelFixture
{
protected:
    void SetUp() override
    {
        ConversationModelFixture::SetUp();
        server.on("GET", "/api/v1/sessions/s1/todos", ScriptedReply::json(200, oneTask));
        server.on("GET", "/api/v1/missions", ScriptedReply::json(200, oneMission));
        server.on("GET", "/api/v1/runs", ScriptedReply::json(200, R"({"items":[],"has_more":false})"));
        server.on("GET", "/api/v1/missions/m1/events", ScriptedReply::stream({}, StreamEnd::Silent));
    }

    qsizetype activityReads() const { return server.requestsTo("GET", "/api/v1/sessions/s1/todos").size(); }

    bool activitySettled(const ConversationActivity &activity)
    {
        return spin([&] {
            return activity.tasks().isLoaded() && activity.missions().isLoaded() && activity.runs().isLoaded();
        });
    }
};

TEST_F(ConversationModelActivityTest, TheActivityFollowsTheConversationFromLoadToTeardown)
{
    server.on("GET", "/api/v1/runs/r1/events",
              ScriptedReply::stream({SseChunk::event(R"({"seq":1,"status":"completed"})", "done")}));
    auto model = make(QStringLiteral("s1"));
    ConversationActivity &activity = *model->activity();

    model->setWatched(true); // the transcript was never loaded: no refresh yet
    EXPECT_EQ(activityReads(), 0);
    EXPECT_TRUE(activity.isWatching());

    model->load();
    ASSERT_TRUE(activitySettled(activity));
    EXPECT_EQ(activityReads(), 1);
    ASSERT_TRUE(spin([&] { return !server.requestsTo("GET", "/api/v1/missions/m1/events").isEmpty(); }));
    EXPECT_EQ(activity.watchedMissionIds(), QSet<QString>{"m1"});

    model->setWatched(false);
    EXPECT_TRUE(activity.watchedMissionIds().isEmpty());
    EXPECT_FALSE(activity.isWatching());

    // A finished run shows in the activity: it reads its lists again.
    int finished = 0;
    model->onRunFinished = [&](auto &&...) { ++finished; };
    model->followRun(QStringLiteral("r1"));
    ASSERT_TRUE(spin([&] { return finished == 1 && activityReads() == 2; }));

    model->setWatched(true); // shown again after a load: the lists are read again
    ASSERT_TRUE(spin([&] { return activityReads() == 3; }));
    ASSERT_TRUE(activitySettled(activity));

    model->tearDown();
    EXPECT_TRUE(activity.isTornDown());
    EXPECT_TRUE(activity.watchedMissionIds().isEmpty());
    EXPECT_FALSE(activity.onSessionEnded);
    activity.refresh();
    spin([] { return false; }, false, 100ms);
    EXPECT_EQ(activityReads(), 3);
}

TEST_F(ConversationModelActivityTest, ANewConversationHandsItsIdentifierToItsActivityAndFiles)
{
    server.on("POST", "/api/v1/sessions", ScriptedReply::json(201, sessionJSON));
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, R"({"run_id":"r1"})"));
    server.on("GET", "/api/v1/sessions/s1/artifacts",
              ScriptedReply::json(200, R"({"artifacts":[{"artifact_id":"art1","run_id":"r1","name":"out.txt",)"
                                       R"("mime_type":"text/plain","size_bytes":3,"storage_ref":"",)"
                                       R"("created_at":"2026-01-01T10:00:00Z"}]})"));
    auto model = make(std::nullopt);
    model->files = velko::makeModel<velko::ConversationFiles>(std::nullopt, client());
    EXPECT_TRUE(model->activity()->tasks().isLoaded()) << "a draft has nothing to list";
    model->files->reload(); // a draft has no files to read
    EXPECT_FALSE(model->files->artifacts().isLoading());

    model->setDraftText(QStringLiteral("Hello"));
    model->send();
    ASSERT_TRUE(spin([&] { return activityReads() == 1; }));
    EXPECT_EQ(model->activity()->sessionId(), QStringLiteral("s1"));

    // Once the conversation exists, its files can be listed.
    EXPECT_EQ(model->files->sessionId, QStringLiteral("s1"));
    model->files->reload();
    ASSERT_TRUE(spin([&] { return model->files->artifacts().isLoaded(); }));
    const QList<velko::ConversationFile> listed = model->transcriptFiles();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].id, QStringLiteral("art1"));
}

TEST_F(ConversationModelActivityTest, TheConversationWaitsForThePersonWhenItsRunTaskOrMissionDoes)
{
    const auto todo = [](const QByteArray &status) {
        return R"({"todos":[{"todo_id":"t1","session_id":"s1","tenant_id":"t1","title":"Digest","status":")" + status
               + R"(","created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z"}]})";
    };
    const auto mission = [](const QByteArray &status) {
        return R"({"items":[{"mission_id":"m1","tenant_id":"t1","session_id":"s1","created_by":"u1","goal":"Ship",)"
               R"("classification":"mission","status":")"
               + status
               + R"(","objective_ids":[],"checkpoint_ids":[],"created_at":"2026-01-01T00:00:00Z",)"
                 R"("updated_at":"2026-01-01T00:00:00Z"}],"total":1})";
    };
    struct Case
    {
        const char *name;
        QByteArray todos;
        QByteArray missions;
        std::optional<S> live;
        bool waiting;
    };
    const QList<Case> cases{
        {"nothing asks", todo("pending"), mission("executing"), S::running, false},
        {"a task awaits confirmation", todo("pending_confirmation"), mission("executing"), std::nullopt, true},
        {"a mission awaits authorization", todo("pending"), mission("awaiting_authorization"), std::nullopt, true},
        {"a mission is paused", todo("pending"), mission("paused"), std::nullopt, true},
        {"the run is paused", todo("pending"), mission("executing"), S::paused, true},
        {"the run asks to sign in", todo("pending"), mission("completed"), S::authRequired, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", "/api/v1/sessions/s1/todos", ScriptedReply::json(200, c.todos));
        server.on("GET", "/api/v1/missions", ScriptedReply::json(200, c.missions));
        auto model = make(QStringLiteral("s1"));
        if (c.live)
            model->setLive(LiveRun::started(QStringLiteral("r1"), RunStatusValue(*c.live)));
        int changes = 0;
        QObject::connect(model.get(), &velko::Model::changed, [&changes] { ++changes; });
        model->activity()->refresh();
        ASSERT_TRUE(activitySettled(*model->activity()));
        EXPECT_GT(changes, 0) << "views of the conversation hear of its activity";
        EXPECT_EQ(model->isWaitingForPerson(), c.waiting);
        model->tearDown();
    }
}

TEST_F(ConversationModelActivityTest, AMessageWhoseRunEndedWithoutAReplyCarriesHowItEnded)
{
    // Each message of the transcript, with the run it started.
    const QList<QByteArray> messages{
        entry("u1", "user", "Do it", "r1"),       entry("u2", "user", "And this", "r2"),
        entry("a2", "assistant", "Partly", "r2"), entry("u3", "user", "Then that", "r3"),
        entry("u4", "user", "One", "r4"),         entry("u5", "user", "Two", "r4"),
        entry("u6", "user", "Fine", "r5"),        entry("u7", "user", "Unlisted", "r6"),
        entry("u8", "user", "Still going", "r8"),
    };
    const auto run = [](const QByteArray &id, const QByteArray &status, const QByteArray &code = {}) {
        return R"({"run_id":")" + id + R"(","tenant_id":"t1","agent_id":"a1","status":")" + status + '"'
               + (code.isEmpty() ? QByteArray() : R"(,"error_code":")" + code + '"')
               + R"(,"created_at":"2026-01-01T00:00:00Z"})";
    };
    const QList<QByteArray> runs{
        run("r1", "failed", "approval_rejected"),
        run("r2", "failed"),
        run("r3", "cancelled"),
        run("r4", "timeout"),
        run("r5", "completed"),
        run("r8", "guardrail_blocked"),
    };
    server.on("GET", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, page(messages.join(','))));
    server.on("GET", "/api/v1/runs",
              ScriptedReply::json(200, R"({"items":[)" + runs.join(',') + R"(],"has_more":false})"));
    auto model = make(QStringLiteral("s1"));
    model->load();
    ASSERT_TRUE(spin([&] { return model->transcript().isLoaded() && model->activity()->runs().isLoaded(); }));
    model->followRun(QStringLiteral("r8"));

    using velko::RunEndNote;
    const QHash<QString, std::optional<RunEndNote>> expected{
        {"u1", RunEndNote{RunStatusValue(S::failed), true}},     // declined, by the run's own failure
        {"u2", std::nullopt},                                    // the run replied
        {"a2", std::nullopt},                                    // not a message of the person
        {"u3", RunEndNote{RunStatusValue(S::cancelled), false}}, // stopped before it replied
        {"u4", std::nullopt},                                    // not the run's last message
        {"u5", RunEndNote{RunStatusValue(S::timeout), false}},   // the run's last message
        {"u6", std::nullopt},                                    // the run completed
        {"u7", std::nullopt},                                    // the run is not listed
        {"u8", std::nullopt},                                    // the live run shows itself
    };
    const QList<TranscriptEntry> shown = *model->transcriptEntries();
    ASSERT_EQ(shown.size(), expected.size());
    for (const auto &shownEntry : shown) {
        SCOPED_TRACE(shownEntry.id.toStdString());
        EXPECT_EQ(model->unansweredRunOutcome(shownEntry), expected.value(shownEntry.id));
    }
}

TEST_F(ConversationModelActivityTest, TheActivityReachesTheModelOnlyWhileItExists)
{
    server.on("GET", "/api/v1/runs", ScriptedReply::json(401, R"({"detail":"expired"})"));
    auto model = make(QStringLiteral("s1"));
    int ended = 0;
    model->onSessionEnded = [&ended] { ++ended; };
    model->load();
    ASSERT_TRUE(spin([&] { return ended == 1; }));

    // A run a task action started is followed.
    std::shared_ptr<ConversationActivity> activity = model->activity();
    activity->onRunStarted(QStringLiteral("r7"));
    ASSERT_TRUE(model->live());
    EXPECT_EQ(model->live()->runId, QStringLiteral("r7"));

    // A view may keep the activity beyond the model's life.
    const auto callback = activity->onRunStarted;
    model->tearDown();
    models.clear();
    model.reset();
    callback(QStringLiteral("r8")); // reaches nothing, and does not crash
}

TEST_F(ConversationModelActivityTest, TheInspectorsSeeTheTranscriptsAgentsAndFiles)
{
    const QByteArray delegations =
        R"({"message_id":"e2","role":"assistant","content":"On it","run_id":"r1","timestamp":"2026-01-01T00:00:00Z",)"
        R"("tool_calls":[)"
        R"({"id":"c1","name":"start_run","status":"done","input":"{\"agent_id\":\"a2\"}"},)"
        R"({"id":"c2","name":"send_message","status":"done","input":"{\"to_agent_id\":\"a3\"}"},)"
        R"({"id":"c3","name":"send_message","status":"error","input":"{\"to_agent_id\":\"a5\"}"},)"
        R"({"id":"c4","name":"start_run","status":"done","input":"{\"agent_id\":\"a1\"}"}]})";
    const QByteArray attached =
        R"({"message_id":"e1","role":"user","content":"See notes","run_id":"r1","timestamp":"2026-01-01T00:00:00Z",)"
        R"("attachments":[{"file_id":"f1","filename":"notes.txt","mime_type":"text/plain","size_bytes":12}]})";
    server.on("GET", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, page(attached + "," + delegations)));

    auto model = make(QStringLiteral("s1"));
    EXPECT_TRUE(model->transcriptFiles().isEmpty()) << "no files model: no files";
    model->files = velko::makeModel<velko::ConversationFiles>(QStringLiteral("s1"), client());
    model->load();
    ASSERT_TRUE(spin([&] { return model->transcript().isLoaded() && model->activity()->tasks().isLoaded(); }));

    // The conversation's own agent first, then the agents it delegated to (a
    // failed call names nobody), then those its tasks are assigned to.
    const QList<velko::Participant> participants = model->participants();
    QStringList ids;
    for (const auto &participant : participants)
        ids.append(participant.id);
    EXPECT_EQ(ids, (QStringList{"a1", "a2", "a3", "a4"}));
    EXPECT_TRUE(participants[0].isHeadAgent);
    EXPECT_EQ(participants[1].runCount(), 1);
    EXPECT_EQ(participants[2].messages, 1);
    EXPECT_EQ(participants[3].tasks, 1);

    const QList<velko::ConversationFile> files = model->transcriptFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].id, QStringLiteral("f1"));
    EXPECT_EQ(files[0].knownName, QStringLiteral("notes.txt"));
    EXPECT_EQ(files[0].knownSize, 12);
}

TEST_F(ConversationModelActivityTest, KeptComposerActionsAreClosedWhenReplacedReleasedOrEnded)
{
    using Kind = ComposerActionModel::Kind;
    auto model = make(QStringLiteral("s1"));
    auto first = velko::makeModel<ComposerActionModel>(Kind::remember, QStringLiteral("a1"));
    auto second = velko::makeModel<ComposerActionModel>(Kind::remember, QStringLiteral("a1"));
    auto task = velko::makeModel<ComposerActionModel>(Kind::schedule, QStringLiteral("a1"));

    model->retainComposerAction(first);
    model->retainComposerAction(first); // the same one again: nothing closes
    EXPECT_FALSE(first->isClosed());
    model->retainComposerAction(second);
    EXPECT_TRUE(first->isClosed());
    EXPECT_EQ(model->retainedComposerAction(Kind::remember), second);

    model->releaseComposerAction(Kind::schedule); // nothing kept: nothing happens
    model->retainComposerAction(task);
    const QUuid generation = task->generation();
    model->releaseComposerAction(Kind::schedule);
    EXPECT_TRUE(task->isClosed());
    EXPECT_NE(task->generation(), generation) << "its pending work is stale";
    EXPECT_FALSE(model->retainedComposerAction(Kind::schedule));

    model->tearDown();
    EXPECT_TRUE(second->isClosed());
    EXPECT_FALSE(model->retainedComposerAction(Kind::remember));
    auto late = velko::makeModel<ComposerActionModel>(Kind::schedule, QStringLiteral("a1"));
    model->retainComposerAction(late);
    EXPECT_TRUE(late->isClosed());
    EXPECT_FALSE(model->retainedComposerAction(Kind::schedule));
}

} // namespace
