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

TEST_F(ConversationModelActivityTest, ANewConversationHandsItsIdentifierToItsActivity)
{
    server.on("POST", "/api/v1/sessions", ScriptedReply::json(201, sessionJSON));
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, R"({"run_id":"r1"})"));
    auto model = make(std::nullopt);
    EXPECT_TRUE(model->activity()->tasks().isLoaded()) << "a draft has nothing to list";
    model->setDraftText(QStringLiteral("Hello"));
    model->send();
    ASSERT_TRUE(spin([&] { return activityReads() == 1; }));
    EXPECT_EQ(model->activity()->sessionId(), QStringLiteral("s1"));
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
