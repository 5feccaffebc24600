// The transcript as a person meets it: loading, the end of a long
// conversation, following a streaming reply, decisions, unsent messages and
// failed runs, against the loopback platform (and the demo platform for a
// whole run).

#include "app/views/transcript/TranscriptView.h"

#include "app/conversations/ConversationActivity.h"
#include "app/conversations/ConversationFollowUpQueue.h"
#include "app/conversations/ConversationFollowUpQueues.h"
#include "app/conversations/ConversationModel.h"
#include "app/conversations/ConversationReactions.h"
#include "app/conversations/LiveText.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/platform/NetworkPath.h"
#include "app/views/components/ErrorViewEnvironment.h"
#include "app/views/markdown/MarkdownTextView.h"
#include "app/views/transcript/ActivityDecisionCards.h"
#include "app/views/transcript/ApprovalReviewSheet.h"
#include "app/views/transcript/DecisionCard.h"
#include "app/views/transcript/LiveRunRow.h"
#include "app/views/transcript/ReactionBar.h"
#include "app/views/transcript/TranscriptEntryRow.h"
#include "app/views/transcript/TranscriptRows.h"
#include "sdk/core/Formats.h"
#include "sdk/core/QtHTTPTransport.h"
#include "sdk/core/RecordCodec.h"
#include "sdk/schema/types/Mission.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SpinUntil.h"
#include "tests/support/app/GoldenImage.h"
#include "tests/support/demo/DemoPlatform.h"
#include "tests/support/doubles/AccessibilityAnnouncerDouble.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using velko::ConversationModel;
using velko::LiveRun;
using velko::TranscriptView;
using velko::test::LoopbackServer;
using velko::test::ScriptedReply;
using velko::test::SseChunk;

QByteArray transcriptPage(int count, int textLength = 60)
{
    QByteArray items;
    for (int i = 0; i < count; ++i) {
        const QByteArray role = i % 2 ? "assistant" : "user";
        const QByteArray text = QByteArray("Message ") + QByteArray::number(i) + ' ' + QByteArray(textLength, 'x');
        if (i)
            items += ',';
        items += R"({"message_id":"m)" + QByteArray::number(i) + R"(","role":")" + role + R"(","content":")" + text
                 + R"(","run_id":"r)" + QByteArray::number(i / 2) + R"(","timestamp":"2026-01-01T00:00:00Z"})";
    }
    return R"({"messages":[],"items":[)" + items + R"(],"total":0})";
}

bool spinFor(const std::function<bool()> &done, std::chrono::milliseconds limit = 8s)
{
    return velkotest::spinUntil(done, limit);
}

// Every text a visible label of the widget shows.
QStringList transcriptTexts(const QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root->window()) && !label->text().isEmpty())
            texts.append(label->text());
    for (const QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (button->isVisibleTo(root->window()) && !button->text().isEmpty())
            texts.append(button->text());
    return texts;
}

template <class T>
T *findButton(const QWidget *root, const QString &text)
{
    for (T *button : root->findChildren<T *>())
        if (button->text() == text && button->isVisibleTo(root->window()))
            return button;
    return nullptr;
}

// A mission of the platform as the activity model holds it, with its plan.
velko::MissionItem transcriptMission(const QByteArray &id, const QByteArray &status, const QByteArray &goal,
                                     velko::LoadState<QList<velko::MissionItem::Objective>> objectives =
                                         velko::LoadState<QList<velko::MissionItem::Objective>>::idle())
{
    const QByteArray json = R"({"mission_id":")" + id
                            + R"(","tenant_id":"t1","session_id":"s1","created_by":"u",)"
                              R"("goal":")"
                            + goal + R"(","classification":"simple","status":")" + status
                            + R"(","objective_ids":[],"checkpoint_ids":[],"created_at":"2026-01-01T00:00:00Z",)"
                              R"("updated_at":"2026-01-01T00:00:00Z"})";
    velko::MissionItem mission(vrax::decodeValue<vrax::Mission>(json));
    mission.objectives = std::move(objectives);
    return mission;
}

QList<velko::MissionItem::Objective> transcriptPlan(const QStringList &titles)
{
    QList<velko::MissionItem::Objective> plan;
    for (const QString &title : titles)
        plan.append({QStringLiteral("o") + QString::number(plan.size() + 1), title});
    return plan;
}

class TranscriptViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.on("GET", "/api/v1/runs/*", ScriptedReply::stream({}, velko::test::StreamEnd::Silent));
        server.on("GET", "/api/v1/sessions/s1/events", ScriptedReply::stream({}, velko::test::StreamEnd::Silent));
        server.on("GET", "/api/v1/sessions/s1",
                  ScriptedReply::json(200, R"({"session_id":"s1","tenant_id":"t1","agent_id":"a1","status":"active",)"
                                           R"("created_at":"2026-01-01T00:00:00Z"})"));
    }

    void TearDown() override
    {
        delete view;
        for (auto &model : models)
            model->tearDown();
        models.clear();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        LoopbackServer::releaseClientConnections(*transport->networkAccessManager());
        server.stop();
    }

    vrax::VRAXClient client(const QUrl &url, const QString &key = QStringLiteral("sk-test")) const
    {
        vrax::Configuration c;
        c.apiKey = key;
        c.baseURL = url;
        c.timeout = 100000;
        c.maxRetries = 0;
        return vrax::VRAXClient(c, transport);
    }

    std::shared_ptr<ConversationModel> make(std::optional<QString> sessionId, const QString &agentId = "a1")
    {
        velko::ConversationModelSetup setup;
        setup.sessionId = std::move(sessionId);
        setup.agentId = agentId;
        setup.canWrite = true;
        setup.canManageTasks = canManageTasks;
        setup.canChangeAgentRules = canChangeAgentRules;
        setup.canAuthorizeMissions = canAuthorizeMissions;
        setup.workspaceID = QStringLiteral("w1");
        auto model = velko::makeModel<ConversationModel>(client(url ? *url : server.url(), key), connectivity, setup);
        models.append(model);
        return model;
    }

    TranscriptView *show(const std::shared_ptr<ConversationModel> &model, QSize size = {640, 480})
    {
        velko::TranscriptEnvironment environment;
        environment.agentName = QStringLiteral("Ada");
        environment.reduceMotion = true;
        environment.showsAgentDetails = showsAgentDetails;
        environment.announcer = &announcer;
        view = new TranscriptView(model, environment);
        view->resize(size);
        view->show();
        QCoreApplication::processEvents();
        return view;
    }

    std::shared_ptr<ConversationModel> loaded(int count)
    {
        server.on("GET", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, transcriptPage(count)));
        auto model = make(QStringLiteral("s1"));
        model->load();
        spinFor([&] { return model->transcript().isLoaded(); });
        return model;
    }

    // A conversation whose stored follow-up queue, as the registry keeps it
    // for `principal`, is unreadable: loaded, its queue attached and waiting
    // for the person's recovery. Discard the queue at the end of the test.
    std::shared_ptr<ConversationModel> unreadableQueueModel(const QString &principal)
    {
        const auto folder = velko::ConversationFollowUpQueues::defaultStorageDirectory();
        if (!folder || !QDir().mkpath(*folder))
            return nullptr;
        const vrax::VRAXClient owner = client(server.url());
        const QString file =
            QDir(*folder).filePath(vrax::sha256Hex(velko::ConversationFollowUpQueues::queueKey(
                                                       velko::ConversationFollowUpQueues::ownerKey(principal, owner),
                                                       QStringLiteral("w1"), QStringLiteral("s1"))
                                                       .toUtf8())
                                   + QStringLiteral(".json"));
        {
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly))
                return nullptr;
            out.write("{\"version\":1,\"messages\":[{\"id\":");
        }
        server.on("GET", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, transcriptPage(2)));
        velko::ConversationModelSetup setup;
        setup.sessionId = QStringLiteral("s1");
        setup.agentId = QStringLiteral("a1");
        setup.canWrite = true;
        setup.workspaceID = QStringLiteral("w1");
        setup.queuePrincipalID = principal;
        auto model = velko::makeModel<ConversationModel>(owner, connectivity, setup);
        models.append(model);
        model->load();
        if (!spinFor([&] { return model->transcript().isLoaded(); }))
            return nullptr;
        model->attachFollowUpQueue();
        if (!spinFor([&] { return model->followUpQueue() && model->followUpQueue()->canRecoverStorage(); }))
            return nullptr;
        return model;
    }

    // A scroll of the person's wheel over the transcript, `notches` up (positive) or down.
    void wheel(int notches)
    {
        const QPoint at = view->viewport()->rect().center();
        QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &event);
    }

    void rest()
    {
        spinFor([&] { return !view->isUserScrolling(); });
        QCoreApplication::processEvents();
    }

    LoopbackServer server;
    std::optional<QUrl> url;
    QString key = QStringLiteral("sk-test");
    std::shared_ptr<vrax::QtHTTPTransport> transport = std::make_shared<vrax::QtHTTPTransport>();
    std::shared_ptr<velko::ConnectivityMonitor> connectivity =
        velko::makeModel<velko::ConnectivityMonitor>(true, nullptr);
    QList<std::shared_ptr<ConversationModel>> models;
    TranscriptView *view = nullptr;
    bool showsAgentDetails = false;
    bool canManageTasks = false;
    bool canChangeAgentRules = false;
    bool canAuthorizeMissions = false;
    velko::test::AccessibilityAnnouncerDouble announcer;
};

TEST_F(TranscriptViewTest, OpensWithTheLoadingPlaceholderThenTheEndOfALongConversationMakingOnlyNearbyRows)
{
    server.on("GET", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, transcriptPage(400)).after(300ms));
    auto model = make(QStringLiteral("s1"));
    show(model);
    ASSERT_TRUE(view->placeholder());
    EXPECT_TRUE(transcriptTexts(view->placeholder()).contains(QStringLiteral("Loading the conversation…")));

    model->load();
    ASSERT_TRUE(spinFor([&] { return model->transcript().isLoaded() && !view->items().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->placeholder());
    EXPECT_EQ(view->items().size(), 400);
    EXPECT_EQ(view->distanceFromLatest(), 0);
    EXPECT_TRUE(view->rowFor(QStringLiteral("entry:m399")));
    EXPECT_FALSE(view->rowFor(QStringLiteral("entry:m0"))) << "rows far above the viewport are not made";
    EXPECT_LT(view->findChildren<velko::TranscriptRow *>().size(), 60);

    // Measuring the estimated heights in idle time keeps the end in view.
    view->measureAll();
    EXPECT_EQ(view->unmeasuredCount(), 0);
    EXPECT_EQ(view->distanceFromLatest(), 0);
}

TEST_F(TranscriptViewTest, KeepsTheVisibleContentStillWhenHeightsAboveItAreMeasured)
{
    auto model = loaded(300);
    show(model);
    // Far up, where every height above is still an estimate.
    wheel(60);
    rest();
    ASSERT_TRUE(view->isAwayFromLatest());
    const QList<velko::TranscriptRow *> rows = view->visibleRows();
    ASSERT_FALSE(rows.isEmpty());
    auto *anchor = static_cast<velko::TranscriptEntryRow *>(rows.constFirst());
    const QString key = anchor->item().key;
    const int y = anchor->y();

    view->measureAll();
    ASSERT_TRUE(view->rowFor(key));
    EXPECT_EQ(view->rowFor(key)->y(), y);
}

TEST_F(TranscriptViewTest, FollowsAStreamingReplyUntilThePersonScrollsAwayThenOffersTheJumpBack)
{
    auto model = loaded(80);
    show(model);
    model->setLive(
        LiveRun::started(QStringLiteral("r-live"), velko::RunStatusValue(velko::RunStatusValue::Kind::running)));
    QString text;
    const auto stream = [&](int paragraphs) {
        for (int i = 0; i < paragraphs; ++i) {
            text += QStringLiteral("A streamed paragraph that grows the live reply line by line. ").repeated(3)
                    + QStringLiteral("\n\n");
            model->liveText().setContent(text);
            QCoreApplication::processEvents();
        }
        // The reply's text view finishes its new blocks in idle time, as between two published pieces.
        spinFor([] { return false; }, 80ms);
    };
    stream(6);
    EXPECT_EQ(view->distanceFromLatest(), 0) << "the view follows the reply at the bottom";
    auto *live = qobject_cast<velko::LiveRunRow *>(view->rowFor(QStringLiteral("live:r-live")));
    ASSERT_TRUE(live);
    EXPECT_EQ(live->contentView()->markdown(), text);

    // A small scroll up and rest keeps following.
    wheel(1);
    EXPECT_GT(view->distanceFromLatest(), 0) << "the person's own scroll is not undone";
    rest();
    EXPECT_FALSE(view->isAwayFromLatest());
    const int before = view->contentHeight();
    stream(2);
    EXPECT_GT(view->contentHeight(), before);
    EXPECT_EQ(view->distanceFromLatest(), 0);
    EXPECT_FALSE(view->jumpButton()->isVisible());

    // Away: new text no longer moves the view, and the button offers the way back.
    wheel(8);
    rest();
    ASSERT_TRUE(view->isAwayFromLatest());
    const int position = view->verticalScrollBar()->value();
    stream(3);
    EXPECT_EQ(view->verticalScrollBar()->value(), position);
    EXPECT_TRUE(view->jumpButton()->isVisible());
    EXPECT_EQ(view->jumpButton()->text(), QStringLiteral("New Activity Below"));
    EXPECT_EQ(view->jumpButton()->toolTip(), QStringLiteral("Jump to Latest"));

    QTest::mouseClick(view->jumpButton(), Qt::LeftButton);
    EXPECT_EQ(view->distanceFromLatest(), 0);
    EXPECT_FALSE(view->jumpButton()->isVisible());
    stream(1);
    EXPECT_EQ(view->distanceFromLatest(), 0);

    // Without a live run the same button reads "Jump to Latest".
    model->setLive(std::nullopt);
    QCoreApplication::processEvents();
    QTest::keyClick(view, Qt::Key_Home);
    rest();
    ASSERT_TRUE(view->isAwayFromLatest());
    EXPECT_EQ(view->jumpButton()->text(), QStringLiteral("Jump to Latest"));
}

TEST_F(TranscriptViewTest, ApprovalNamesTheToolByItsFullRawNameInTheCardAndInTheReview)
{
    auto model = loaded(2);
    show(model);
    LiveRun run = LiveRun::started(QStringLiteral("r-live"),
                                   velko::RunStatusValue(velko::RunStatusValue::Kind::awaitingApproval));
    velko::PendingToolCall call;
    call.id = QStringLiteral("c1");
    call.name = QStringLiteral("evil-server/send_email");
    run.pending = velko::PendingDecision::Approval{{call}};
    model->setLive(run);
    QCoreApplication::processEvents();

    auto *live = qobject_cast<velko::LiveRunRow *>(view->rowFor(QStringLiteral("live:r-live")));
    ASSERT_TRUE(live);
    ASSERT_TRUE(live->decisionCard());
    const auto rawNameIn = [](const QWidget *root) -> const QLabel * {
        for (const QLabel *label : root->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("evil-server/send_email"))
                return label;
        return nullptr;
    };
    const QLabel *raw = rawNameIn(live->decisionCard());
    ASSERT_TRUE(raw) << "the card names the tool only as: "
                     << transcriptTexts(live->decisionCard()).join(" | ").toStdString();
    EXPECT_TRUE(QFontInfo(raw->font()).fixedPitch());

    const velko::ApprovalReviewRequest review{QUuid::createUuid(),
                                              velko::ApprovalReviewRequest::Kind::Reject{},
                                              QStringLiteral("r-live"),
                                              QStringLiteral("a1"),
                                              {call},
                                              0,
                                              0};
    velko::ApprovalReviewSheet sheet(model, review, QStringLiteral("Ada"));
    const QLabel *inSheet = rawNameIn(&sheet);
    ASSERT_TRUE(inSheet);
    EXPECT_TRUE(QFontInfo(inSheet->font()).fixedPitch());
}

TEST_F(TranscriptViewTest, AMessageSentWhileOfflineWaitsAndGoesOnceWhenTheConnectionReturns)
{
    connectivity->setOnline(false);
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, R"({"run_id":"r9"})").after(400ms));
    auto model = loaded(2);
    show(model);

    model->enqueue(QStringLiteral("Are you there?"), {});
    ASSERT_TRUE(spinFor([&] {
        QCoreApplication::processEvents();
        return transcriptTexts(view).contains(velko::OutboxRow::waitingText());
    }));
    EXPECT_TRUE(findButton<QPushButton>(view, QStringLiteral("Edit")));
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/sessions/s1/messages").isEmpty());

    connectivity->setOnline(true);
    ASSERT_TRUE(spinFor([&] { return transcriptTexts(view).contains(velko::OutboxRow::sendingText()); }));
    ASSERT_TRUE(spinFor([&] { return model->outbox().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/sessions/s1/messages").size(), 1);
    EXPECT_FALSE(transcriptTexts(view).contains(velko::OutboxRow::waitingText()));
}

TEST_F(TranscriptViewTest, DemoRunStreamsAsksForApprovalOffersDeclineReviewAndFinishesOnceAllowed)
{
    velko::test::DemoPlatform demo;
    demo.setStreamPace(5ms);
    url = demo.url();
    key = demo.key();
    auto model = make(std::nullopt, QStringLiteral("agent-ada"));
    show(model);

    model->setDraftText(QStringLiteral("Write to the team"));
    model->send();
    ASSERT_TRUE(spinFor(
        [&] {
            // Once the run has been read back, with the options its machine offers.
            return model->live() && model->live()->pending && model->canAllowPendingApproval()
                   && model->isDecisionReadVerified(model->live()->runId) && !model->approvalOptions().isEmpty();
        },
        15s));
    QCoreApplication::processEvents();
    auto *live = qobject_cast<velko::LiveRunRow *>(view->rowFor(QStringLiteral("live:") + model->live()->runId));
    ASSERT_TRUE(live);
    ASSERT_TRUE(live->decisionCard());
    velko::DecisionCard *card = live->decisionCard();
    ASSERT_TRUE(card->declineButton());
    EXPECT_EQ(card->allowButton()->text(), QStringLiteral("Allow Once"));

    QTest::mouseClick(card->declineButton(), Qt::LeftButton);
    ASSERT_TRUE(spinFor([&] { return view->reviewSheet() != nullptr; }));
    velko::ApprovalReviewSheet *sheet = view->reviewSheet();
    // The demo run offers the machine's own options: declining is reviewed as one of them.
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Review Machine Decision"));
    EXPECT_EQ(sheet->submitButton()->text(), QStringLiteral("Decline and End Run"));
    EXPECT_TRUE(sheet->submitButton()->isEnabled())
        << model->isApprovalReviewCurrent(sheet->review()) << model->canDecideApproval()
        << bool(model->approvalReview())
        << (model->approvalReview() ? model->approvalReview()->id == sheet->review().id : false)
        << sheet->shownTexts().join("|").toStdString();
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(spinFor([&] { return view->reviewSheet() == nullptr; }));
    EXPECT_FALSE(model->approvalReview());

    live = qobject_cast<velko::LiveRunRow *>(view->rowFor(QStringLiteral("live:") + model->live()->runId));
    ASSERT_TRUE(live && live->decisionCard());
    QTest::mouseClick(live->decisionCard()->allowButton(), Qt::LeftButton, {}, QPoint(8, 8));
    ASSERT_TRUE(spinFor(
        [&] {
            const auto entries = model->transcriptEntries();
            return !model->live() && !model->isFinishing() && entries && !entries->isEmpty()
                   && entries->constLast().role.is(velko::TranscriptRoleKind::assistant);
        },
        15s));
    QCoreApplication::processEvents();
    const QString lastKey = view->items().isEmpty() ? QString() : view->items().constLast().key;
    auto *reply = qobject_cast<velko::TranscriptEntryRow *>(view->rowFor(lastKey));
    ASSERT_TRUE(reply);
    ASSERT_TRUE(reply->replyText());
    EXPECT_FALSE(reply->replyText()->markdown().isEmpty());
    EXPECT_EQ(view->distanceFromLatest(), 0);
}

TEST_F(TranscriptViewTest, AFailedRunSaysHowItEndedAndSendAgainSendsTheLastMessageOnce)
{
    server.on("GET", "/api/v1/runs/r0/events",
              ScriptedReply::stream({SseChunk::event(R"({"seq":1,"payload":{"error_code":"provider_busy",)"
                                                     R"("error":"busy"}})",
                                                     "run.failed"),
                                     SseChunk::event(R"({"status":"failed","error_code":"provider_busy"})", "done")},
                                    velko::test::StreamEnd::Silent));
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, R"({"run_id":"r5"})"));
    auto model = loaded(1);
    show(model);
    model->followRun(QStringLiteral("r0"));
    ASSERT_TRUE(spinFor([&] { return model->lastOutcome() && !model->live() && !model->isFinishing(); }));
    view->refreshNow();

    auto *outcome = qobject_cast<velko::RunOutcomeRow *>(view->rowFor(QStringLiteral("outcome")));
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->sendAgainButton());
    EXPECT_EQ(outcome->sendAgainButton()->text(), QStringLiteral("Send Again"));
    EXPECT_TRUE(transcriptTexts(outcome).contains(model->lastOutcome()->title()));
    ASSERT_TRUE(outcome->sendAgainButton()->isEnabled());

    QTest::mouseClick(outcome->sendAgainButton(), Qt::LeftButton);
    ASSERT_TRUE(spinFor([&] { return !server.requestsTo("POST", "/api/v1/sessions/s1/messages").isEmpty(); }));
    ASSERT_TRUE(spinFor([&] { return model->outbox().isEmpty(); }));
    const auto posts = server.requestsTo("POST", "/api/v1/sessions/s1/messages");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(posts[0].body.contains("Message 0")) << "the last message goes again";
}

TEST_F(TranscriptViewTest, AProposedTaskWaitsInACardThatOnlyAManagerWithAnAssigneeCanRun)
{
    struct Case
    {
        bool canManage;
        bool assigned;
        bool declineEnabled;
        bool runEnabled;
        const char *note;
    };
    const Case cases[] = {
        {false, false, false, false, "Managing tasks needs the Developer role or higher."},
        {true, false, true, false, "No agent is assigned to this task, so it can't run yet."},
        {true, true, true, true, nullptr},
    };
    for (const Case &c : cases) {
        canManageTasks = c.canManage;
        auto model = loaded(2);
        show(model);
        velko::TaskItem task;
        task.id = QStringLiteral("t1");
        task.title = QStringLiteral("Send the weekly report");
        task.status = velko::TaskStatusKind::pendingConfirmation;
        task.repeats = true;
        if (c.assigned)
            task.assignAgentId = QStringLiteral("a1");
        model->activity()->upsertTask(task);
        view->refreshNow();

        auto *row = qobject_cast<velko::ActivityDecisionCardsRow *>(view->rowFor(QStringLiteral("decision-cards")));
        ASSERT_TRUE(row && row->cards());
        ASSERT_EQ(row->cards()->cards().size(), 1);
        velko::DecisionContainer *card = row->cards()->cards().constFirst();
        EXPECT_EQ(card->title(), QStringLiteral("Ada proposes a task"));
        const QStringList texts = transcriptTexts(card);
        EXPECT_TRUE(texts.contains(QStringLiteral("Send the weekly report")));
        EXPECT_TRUE(texts.contains(QStringLiteral("Repeats")));
        QPushButton *decline = velko::ActivityDecisionCards::button(card, QStringLiteral("Don't Run"));
        QPushButton *run = velko::ActivityDecisionCards::button(card, QStringLiteral("Run Now"));
        ASSERT_TRUE(decline && run);
        EXPECT_EQ(decline->isEnabled(), c.declineEnabled) << c.canManage << c.assigned;
        EXPECT_EQ(run->isEnabled(), c.runEnabled) << c.canManage << c.assigned;
        for (const char *note : {"Managing tasks needs the Developer role or higher.",
                                 "No agent is assigned to this task, so it can't run yet."})
            EXPECT_EQ(texts.contains(QString::fromUtf8(note)), c.note && qstrcmp(c.note, note) == 0) << note;
        delete view;
        view = nullptr;
    }
}

TEST_F(TranscriptViewTest, AMissionsPlanIsShownAsItStandsAndCanBeAuthorizedOnlyOnceThereIsOne)
{
    using Plan = velko::LoadState<QList<velko::MissionItem::Objective>>;
    const velko::AppError down(velko::AppError::Kind::serverUnavailable, velko::ErrorRecovery::retry());
    const QList<velko::MissionItem::Objective> two = transcriptPlan({"Gather the numbers", "Draft the memo"});
    struct Case
    {
        const char *name;
        Plan plan;
        bool canAuthorize;
        QStringList shows;
        bool authorizeEnabled;
        bool declineEnabled;
    };
    const QString noPermission = QStringLiteral("Missions need a key with permission to manage agents.");
    const QList<Case> cases{
        {"a plan of two steps",
         Plan::loaded(two),
         true,
         {QStringLiteral("1. Gather the numbers"), QStringLiteral("2. Draft the memo")},
         true,
         true},
        {"an empty plan", Plan::loaded({}), true, {QStringLiteral("The plan has no separate steps.")}, true, true},
        {"a plan kept through a failed reload",
         Plan::loaded(two).failing(down),
         true,
         {QStringLiteral("1. Gather the numbers")},
         true,
         true},
        {"no plan: it failed to load",
         Plan::failed(down),
         true,
         {QStringLiteral("Couldn't load the plan. Authorize is available once it loads."), QStringLiteral("Try Again")},
         false,
         true},
        {"no right to authorize",
         Plan::loaded(two),
         false,
         {QStringLiteral("1. Gather the numbers"), noPermission},
         false,
         false},
    };
    server.on("GET", "/api/v1/missions/m1/objectives", ScriptedReply::json(503, R"({"error":"busy"})"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        canAuthorizeMissions = c.canAuthorize;
        auto model = loaded(2);
        show(model);
        model->activity()->upsertMission(transcriptMission("m1", "awaiting_authorization", "Cut churn by 5%", c.plan));
        view->refreshNow();
        auto *row = qobject_cast<velko::ActivityDecisionCardsRow *>(view->rowFor(QStringLiteral("decision-cards")));
        ASSERT_TRUE(row && row->cards());
        ASSERT_EQ(row->cards()->cards().size(), 1);
        velko::DecisionContainer *card = row->cards()->cards().constFirst();
        EXPECT_EQ(card->title(), QStringLiteral("Ada is ready to run a mission"));
        // A plan that failed to load is read again at once: the card shows the failure once that read ends.
        QStringList texts;
        spinFor([&] {
            view->refreshNow();
            auto *cards =
                qobject_cast<velko::ActivityDecisionCardsRow *>(view->rowFor(QStringLiteral("decision-cards")));
            card = cards && cards->cards() && !cards->cards()->cards().isEmpty() ? cards->cards()->cards().constFirst()
                                                                                 : nullptr;
            texts = card ? transcriptTexts(card) : QStringList();
            return std::all_of(c.shows.cbegin(), c.shows.cend(),
                               [&texts](const QString &text) { return texts.contains(text); });
        });
        ASSERT_TRUE(card);
        EXPECT_TRUE(texts.contains(QStringLiteral("Cut churn by 5%")));
        for (const QString &text : c.shows)
            EXPECT_TRUE(texts.contains(text)) << text.toStdString() << " in " << texts.join('|').toStdString();
        EXPECT_EQ(texts.contains(noPermission), !c.canAuthorize);
        QPushButton *authorize = velko::ActivityDecisionCards::button(card, QStringLiteral("Authorize"));
        QPushButton *decline = velko::ActivityDecisionCards::button(card, QStringLiteral("Don't Run"));
        ASSERT_TRUE(authorize && decline);
        EXPECT_EQ(authorize->isEnabledTo(card), c.authorizeEnabled);
        EXPECT_EQ(decline->isEnabledTo(card), c.declineEnabled);
        delete view;
        view = nullptr;
    }
}

TEST_F(TranscriptViewTest, AuthorizingSendsOnceAndTheCardWaitsWhileItIsOnItsWay)
{
    canAuthorizeMissions = true;
    velko::test::ScriptedReply slow = ScriptedReply::json(503, R"({"error":"busy"})");
    slow.delay = 400ms;
    server.on("POST", "/api/v1/missions/m1/authorize", slow);
    auto model = loaded(2);
    show(model);
    model->activity()->upsertMission(transcriptMission(
        "m1", "awaiting_authorization", "Cut churn by 5%",
        velko::LoadState<QList<velko::MissionItem::Objective>>::loaded(transcriptPlan({"Gather the numbers"}))));
    view->refreshNow();
    const auto card = [&]() -> velko::DecisionContainer * {
        auto *row = qobject_cast<velko::ActivityDecisionCardsRow *>(view->rowFor(QStringLiteral("decision-cards")));
        return row && row->cards() && !row->cards()->cards().isEmpty() ? row->cards()->cards().constFirst() : nullptr;
    };
    ASSERT_TRUE(card());
    QTest::mouseClick(velko::ActivityDecisionCards::button(card(), QStringLiteral("Authorize")), Qt::LeftButton);
    view->refreshNow();
    ASSERT_TRUE(card());
    QPushButton *again = velko::ActivityDecisionCards::button(card(), QStringLiteral("Authorize"));
    EXPECT_FALSE(again->isEnabledTo(card())) << "busy: the row waits";
    EXPECT_TRUE(card()->findChild<QProgressBar *>()) << "with its spinner";
    QTest::mouseClick(again, Qt::LeftButton);
    ASSERT_TRUE(spinFor([&] { return !model->activity()->busyIds().contains(QStringLiteral("m1")); }));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/missions/m1/authorize").size(), 1);
}

TEST_F(TranscriptViewTest, APausedMissionResumesAndOneWaitingForASlotStarts)
{
    canAuthorizeMissions = true;
    server.on("POST", "/api/v1/missions/m2/resume", ScriptedReply::json(503, R"({"error":"busy"})"));
    auto model = loaded(2);
    show(model);
    model->activity()->upsertMission(transcriptMission("m2", "paused", "Migrate the billing tables"));
    view->refreshNow();
    auto *row = qobject_cast<velko::ActivityDecisionCardsRow *>(view->rowFor(QStringLiteral("decision-cards")));
    ASSERT_TRUE(row && row->cards());
    ASSERT_EQ(row->cards()->cards().size(), 1);
    velko::DecisionContainer *paused = row->cards()->cards().constFirst();
    EXPECT_EQ(paused->title(), QStringLiteral("Mission paused"));
    EXPECT_TRUE(transcriptTexts(paused).contains(QStringLiteral("Migrate the billing tables")));
    EXPECT_FALSE(velko::ActivityDecisionCards::button(paused, QStringLiteral("Start")));
    QPushButton *resume = velko::ActivityDecisionCards::button(paused, QStringLiteral("Resume"));
    ASSERT_TRUE(resume);
    QTest::mouseClick(resume, Qt::LeftButton);
    ASSERT_TRUE(spinFor([&] { return server.requestsTo("POST", "/api/v1/missions/m2/resume").size() == 1; }));

    // A mission under way that waits for a free slot: the inspector offers to start it.
    velko::MissionItem waiting = transcriptMission("m3", "executing", "Reconcile the invoices");
    waiting.waitingForSlot = true;
    model->activity()->upsertMission(waiting);
    velko::ActivityDecisionCards waitingCards(model->activity(), QStringLiteral("Ada"), velko::ErrorViewEnvironment{},
                                              nullptr, velko::ActivityDecisionCards::Cards::waitingForSlot);
    ASSERT_EQ(waitingCards.cards().size(), 1);
    EXPECT_EQ(waitingCards.cards().constFirst()->title(), QStringLiteral("Mission waiting for a free slot"));
    EXPECT_TRUE(velko::ActivityDecisionCards::button(waitingCards.cards().constFirst(), QStringLiteral("Start")));
    EXPECT_FALSE(velko::ActivityDecisionCards::button(waitingCards.cards().constFirst(), QStringLiteral("Resume")));
}

TEST_F(TranscriptViewTest, TryAgainStandsUnderTheLatestReplyInItsButtonAndMenuAndAsksOnce)
{
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, R"({"run_id":"r9"})"));
    auto model = loaded(4); // the last entry is the agent's reply
    show(model);
    auto *latest = qobject_cast<velko::TranscriptEntryRow *>(view->rowFor(QStringLiteral("entry:m3")));
    auto *earlier = qobject_cast<velko::TranscriptEntryRow *>(view->rowFor(QStringLiteral("entry:m1")));
    ASSERT_TRUE(latest && earlier);
    EXPECT_FALSE(earlier->tryAgainButton());
    ASSERT_TRUE(latest->tryAgainButton());

    QMenu menu;
    QStringList titles;
    for (QAction *item : latest->messageMenuItems(&menu))
        if (!item->isSeparator())
            titles.append(item->text());
    EXPECT_EQ(titles, (QStringList{"Copy Message", "Copy as Markdown", "Try Again"}));
    titles.clear();
    for (QAction *item : earlier->messageMenuItems(&menu))
        titles.append(item->text());
    EXPECT_EQ(titles, (QStringList{"Copy Message", "Copy as Markdown"}));

    QTest::mouseClick(latest->tryAgainButton(), Qt::LeftButton);
    ASSERT_TRUE(spinFor([&] { return !server.requestsTo("POST", "/api/v1/sessions/s1/messages").isEmpty(); }));
    const auto posts = server.requestsTo("POST", "/api/v1/sessions/s1/messages");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(posts[0].body.contains("Message 2")) << "the person's last message is asked again";
}

TEST_F(TranscriptViewTest, AFailedLoadFillsThePageWithItsErrorAndARetryUnlessTheConversationIsGone)
{
    struct Case
    {
        int status;
        bool retries;
    };
    for (const Case c : {Case{503, true}, Case{404, false}}) {
        server.on("GET", "/api/v1/sessions/s1/messages", ScriptedReply::json(c.status, R"({"error":"no"})"));
        auto model = make(QStringLiteral("s1"));
        model->load();
        ASSERT_TRUE(spinFor([&] { return model->transcript().isFailed(); }));
        show(model);
        ASSERT_TRUE(view->placeholder()) << c.status;
        const QStringList texts = transcriptTexts(view->placeholder());
        EXPECT_TRUE(texts.contains(model->transcript().error()->title())) << c.status;
        EXPECT_EQ(texts.contains(QStringLiteral("Try Again")), c.retries) << c.status;
        delete view;
        view = nullptr;
    }
}

TEST_F(TranscriptViewTest, AFailedSendIsAnnouncedOnceForEachNewFailure)
{
    auto model = loaded(1);
    show(model);
    const velko::AppError busy(velko::AppError::Kind::serverUnavailable, velko::ErrorRecovery::retry());
    velko::OutgoingMessage first = velko::OutgoingMessage::make(QStringLiteral("one"));
    first.state = velko::OutgoingMessage::State::Failed{busy};
    model->adoptOutbox({first});
    view->refreshNow();
    ASSERT_EQ(announcer.spoken.size(), 1);
    EXPECT_EQ(announcer.spoken[0].first,
              QStringLiteral("Your message wasn't sent. ") + busy.title() + QStringLiteral(". ") + busy.message());

    // The same failure made afresh (a new identifier) is not news; a second message's is.
    velko::OutgoingMessage again = first;
    again.state = velko::OutgoingMessage::State::Failed{
        velko::AppError(velko::AppError::Kind::serverUnavailable, velko::ErrorRecovery::retry())};
    velko::OutgoingMessage second = velko::OutgoingMessage::make(QStringLiteral("two"));
    second.state = velko::OutgoingMessage::State::Failed{busy};
    model->adoptOutbox({again, second});
    view->refreshNow();
    EXPECT_EQ(announcer.spoken.size(), 2);
}

TEST_F(TranscriptViewTest, APermanentRuleReceiptSaysHowFarTheRuleGotAndOffersItsDetails)
{
    struct Case
    {
        const char *name;
        ScriptedReply write;
        QString heading;
        QString outcome;
        bool copiesDetails;
    };
    const QList<Case> cases{
        {"saved and allowed", ScriptedReply::empty(204), QStringLiteral("Permanent Rule Saved"),
         QStringLiteral("The rule is saved and the original request was allowed."), false},
        {"not saved", ScriptedReply::json(503, R"({"detail":"busy"})"), QStringLiteral("Permanent Rule"),
         QStringLiteral("The rule wasn't confirmed as saved. No request was approved."), true},
    };
    canChangeAgentRules = true;
    const QByteArray waiting = R"({"run_id":"r1","tenant_id":"t1","agent_id":"a1","status":"awaiting_approval",)"
                               R"("created_at":"2026-01-01T00:00:00Z","execution_mode":"async",)"
                               R"("pending_approvals":[{"id":"c1","name":"evil-server/send_email","args":{}}]})";
    server.on("GET", "/api/v1/runs/r1", ScriptedReply::json(200, waiting));
    server.on("GET", "/api/v1/agents/a1",
              ScriptedReply::json(200, R"({"tool_overrides":[{"tool_name":"evil-server/send_email",)"
                                       R"("trust_level":"always_allow"}]})"));
    server.on("POST", "/api/v1/runs/r1/approve", ScriptedReply::empty(204));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.on("PATCH", "/api/v1/agents/a1/autonomy/tool-override", c.write);
        auto model = loaded(2);
        model->followRun(QStringLiteral("r1"));
        LiveRun run = *model->live();
        run.status = velko::RunStatusValue(velko::RunStatusValue::Kind::awaitingApproval);
        velko::PendingToolCall call;
        call.id = QStringLiteral("c1");
        call.name = QStringLiteral("evil-server/send_email");
        run.pending = velko::PendingDecision(velko::PendingDecision::Approval{{call}});
        run.approvalOwnerWasRead = true;
        run.executionMode = QStringLiteral("async");
        model->setLive(run);
        show(model);
        model->beginApprovalReview(velko::ApprovalReviewRequest::Kind::PermanentRule{call.name});
        ASSERT_TRUE(model->approvalReview());
        model->submitApprovalReview(*model->approvalReview(), QString());
        ASSERT_EQ(model->approvalRuleReceipts().size(), 1);
        const QString key =
            QStringLiteral("rule:") + model->approvalRuleReceipts()[0].id.toString(QUuid::WithoutBraces);
        view->refreshNow();
        auto *saving = qobject_cast<velko::TranscriptReceiptRow *>(view->rowFor(key));
        ASSERT_TRUE(saving);
        EXPECT_EQ(saving->outcomeText(), QStringLiteral("Saving the agent's rule…"));
        EXPECT_FALSE(saving->closeButton()) << "a rule being saved cannot be dismissed";
        ASSERT_TRUE(spinFor([&] {
            view->refreshNow();
            auto *row = qobject_cast<velko::TranscriptReceiptRow *>(view->rowFor(key));
            return row && row->outcomeText() == c.outcome;
        }));
        auto *row = qobject_cast<velko::TranscriptReceiptRow *>(view->rowFor(key));
        EXPECT_EQ(row->headingText(), c.heading);
        EXPECT_TRUE(transcriptTexts(row).contains(QStringLiteral("Always allow Send email for Ada.")));
        EXPECT_EQ(findButton<QPushButton>(row, QStringLiteral("Copy Details")) != nullptr, c.copiesDetails);
        ASSERT_TRUE(row->closeButton());
        QTest::mouseClick(row->closeButton(), Qt::LeftButton);
        EXPECT_TRUE(model->approvalRuleReceipts().isEmpty());
        delete view;
        view = nullptr;
    }
}

TEST_F(TranscriptViewTest, AnAutomaticRetryCountsDownEverySecond)
{
    auto model = loaded(2);
    velko::OutgoingMessage message = velko::OutgoingMessage::make(QStringLiteral("later"));
    message.state = velko::OutgoingMessage::State::Retrying{QDateTime::currentDateTimeUtc().addSecs(5)};
    model->adoptOutbox({message});
    show(model);
    view->refreshNow();
    auto *row = qobject_cast<velko::OutboxRow *>(
        view->rowFor(QStringLiteral("outbox:") + message.id.toString(QUuid::WithoutBraces)));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->statusText(), QStringLiteral("Retrying in 5 sec"));
    EXPECT_TRUE(spinFor([&] { return row->statusText() == QStringLiteral("Retrying in 4 sec"); }, 3s))
        << "the countdown goes on without the model changing";
    const QDateTime at = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(velko::OutboxRow::retryingText(at.addMSecs(-1500), at), QStringLiteral("Retrying in 0 sec"));
}

TEST_F(TranscriptViewTest, DemoTranscriptShowsToolsAndReasoningThenAFailedRunThatAnswersWhenSentAgain)
{
    velko::test::DemoPlatform demo;
    url = demo.url();
    key = demo.key();
    showsAgentDetails = true;
    auto model = make(QStringLiteral("demo-transcript"), QStringLiteral("agent-ada"));
    model->load();
    show(model, {640, 900});
    ASSERT_TRUE(spinFor([&] { return model->transcript().isLoaded() || model->transcript().isFailed(); }));
    ASSERT_FALSE(model->transcript().isFailed()) << model->transcript().error()->message().toStdString();
    view->refreshNow();
    auto *reply = qobject_cast<velko::TranscriptEntryRow *>(view->rowFor(QStringLiteral("entry:dt-2")));
    ASSERT_TRUE(reply);
    const QStringList texts = transcriptTexts(reply);
    EXPECT_TRUE(texts.join('|').contains(QStringLiteral("3 tools"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Reasoning"))) << texts.join('|').toStdString();
    EXPECT_TRUE(view->rowFor(QStringLiteral("entry:dt-3"))) << "the tool's output";

    // The conversation's list entry counts the transcript's messages and quotes its last one.
    vrax::RequestSpec list;
    list.method = QStringLiteral("GET");
    list.path = QStringLiteral("/api/v1/sessions");
    auto listing = vrax::spawn(velko::sendDecoding<vrax::JSONValue>(model->client(), list));
    ASSERT_TRUE(spinFor([&] { return listing.isDone(); }));
    const vrax::JSONValue listed = listing.takeResult();
    const auto listedItems = listed[QStringLiteral("items")];
    const auto listedArray = listedItems ? listedItems->arrayValue() : std::nullopt;
    ASSERT_TRUE(listedArray);
    const auto entries = model->transcriptEntries();
    ASSERT_TRUE(entries && !entries->isEmpty());
    bool found = false;
    for (const vrax::JSONValue &item : *listedArray) {
        const auto id = item[QStringLiteral("session_id")];
        if (!id || id->stringValue() != QStringLiteral("demo-transcript"))
            continue;
        found = true;
        const auto last = item[QStringLiteral("last_message")];
        ASSERT_TRUE(last);
        EXPECT_EQ(last->stringValue(), entries->constLast().text);
        const auto count = item[QStringLiteral("message_count")];
        ASSERT_TRUE(count);
        EXPECT_EQ(count->intValue(), entries->size());
    }
    EXPECT_TRUE(found);

    // The latest run fails as it is watched; sending again answers.
    ASSERT_TRUE(spinFor([&] { return model->lastOutcome() && !model->live() && !model->isFinishing(); }, 15s));
    view->refreshNow();
    auto *outcome = qobject_cast<velko::RunOutcomeRow *>(view->rowFor(QStringLiteral("outcome")));
    ASSERT_TRUE(outcome && outcome->sendAgainButton());
    ASSERT_TRUE(spinFor([&] { return outcome->sendAgainButton()->isEnabled() || (view->refreshNow(), false); }));
    QTest::mouseClick(outcome->sendAgainButton(), Qt::LeftButton);
    ASSERT_TRUE(spinFor(
        [&] {
            const auto entries = model->transcriptEntries();
            return entries && !entries->isEmpty() && entries->last().id == QStringLiteral("dt-6") && !model->live()
                   && !model->isFinishing();
        },
        20s));
    EXPECT_FALSE(model->lastOutcome()) << "the answer replaces the failure";
}

TEST_F(TranscriptViewTest, AnUnreadableQueueOffersReadingAgainOrABackupThatCanBeShown)
{
    const QString principal = QStringLiteral("p-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto model = unreadableQueueModel(principal);
    ASSERT_TRUE(model);
    const vrax::VRAXClient owner = model->client();
    QStringList revealed;
    velko::TranscriptEnvironment environment;
    environment.agentName = QStringLiteral("Ada");
    environment.revealFile = [&revealed](const QString &path) { revealed.append(path); };
    view = new TranscriptView(model, environment);
    view->resize(640, 600);
    view->show();
    view->refreshNow();

    auto *row = qobject_cast<velko::InlineErrorRow *>(view->rowFor(QStringLiteral("queue-recovery")));
    ASSERT_TRUE(row);
    EXPECT_TRUE(transcriptTexts(row).contains(QStringLiteral("Couldn't Read the Message Queue")));
    ASSERT_TRUE(row->readAgainButton() && row->keepBackupButton());
    EXPECT_EQ(row->keepBackupButton()->text(), QStringLiteral("Keep Backup and Start New Queue…"));

    // Confirmed, the unread file is kept as a backup and the queue starts afresh.
    QTest::mouseClick(row->keepBackupButton(), Qt::LeftButton);
    ASSERT_TRUE(row->confirmation());
    auto *box = qobject_cast<QMessageBox *>(row->confirmation());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Start a New Message Queue?"));
    QAbstractButton *keep = nullptr;
    for (QAbstractButton *button : box->buttons())
        if (button->text() == QStringLiteral("Keep Backup and Start New Queue"))
            keep = button;
    ASSERT_TRUE(keep);
    keep->click();
    ASSERT_TRUE(spinFor([&] { return !model->followUpQueue()->persistenceError(); }));
    view->refreshNow();
    EXPECT_FALSE(view->rowFor(QStringLiteral("queue-recovery")));
    auto *backup = qobject_cast<velko::QueueBackupRow *>(view->rowFor(QStringLiteral("queue-backup")));
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->button()->text(), QStringLiteral("Show Queue Backup in File Manager"));
    QTest::mouseClick(backup->button(), Qt::LeftButton);
    ASSERT_EQ(revealed.size(), 1);
    EXPECT_EQ(revealed[0], *model->followUpQueue()->recoveredStorageBackup());
    QFile::remove(revealed[0]);
    model->tearDown();
    velko::ConversationFollowUpQueues::shared().discardQueue(principal, QStringLiteral("w1"), QStringLiteral("s1"),
                                                             owner);
}

// --- Reactions --------------------------------------------------------------------------

namespace {

velko::ReactionBar *transcriptReactionBar(TranscriptView *view, const QString &entryId)
{
    auto *row = qobject_cast<velko::TranscriptEntryRow *>(view->rowFor(QStringLiteral("entry:") + entryId));
    return row ? row->reactionBar() : nullptr;
}

QStringList transcriptMenuTitles(velko::TranscriptEntryRow *row)
{
    QMenu menu;
    QStringList titles;
    for (QAction *item : row->messageMenuItems(&menu))
        if (!item->isSeparator())
            titles.append(item->text());
    return titles;
}

} // namespace

TEST_F(TranscriptViewTest, ThumbsShowTheStoredReactionAndARefusedChangeComesBackWithTryAgain)
{
    canManageTasks = true; // may react
    server.on("GET", "/api/v1/runs/r1/feedback",
              ScriptedReply::json(200, R"({"feedbacks":[{"message_id":"m3","reaction":"down","reason":"vague"}]})"));
    server.on("PUT", "/api/v1/sessions/s1/runs/r1/feedback",
              {ScriptedReply::json(503, R"({"error":"busy"})"), ScriptedReply::json(200, "{}")});
    auto model = loaded(4);
    show(model);
    velko::ReactionBar *bar = transcriptReactionBar(view, QStringLiteral("m3"));
    ASSERT_TRUE(bar);
    ASSERT_TRUE(spinFor([&] { return bar->downButton()->isChecked(); })) << "the stored reaction is read";
    EXPECT_FALSE(bar->upButton()->isChecked());
    EXPECT_EQ(bar->upButton()->toolTip(), QStringLiteral("Good reply"));

    QTest::mouseClick(bar->upButton(), Qt::LeftButton);
    EXPECT_TRUE(bar->upButton()->isChecked()) << "the change shows at once";
    EXPECT_FALSE(bar->upButton()->isEnabled()) << "no second write while one is in flight";
    ASSERT_TRUE(spinFor([&] { return bar->errorLine() != nullptr; }));
    EXPECT_TRUE(bar->downButton()->isChecked()) << "the refused change is taken back";
    EXPECT_FALSE(bar->upButton()->isChecked());
    ASSERT_TRUE(bar->errorLine()->retryButton());
    EXPECT_EQ(bar->errorLine()->retryButton()->text(), QStringLiteral("Try Again"));
    EXPECT_TRUE(bar->errorLine()->dismissButton());
    EXPECT_EQ(bar->errorLine()->titleText(), bar->errorLine()->error().title());
    ASSERT_FALSE(announcer.spoken.isEmpty());
    EXPECT_TRUE(announcer.spoken.last().first.contains(bar->errorLine()->error().message()));

    QTest::mouseClick(bar->errorLine()->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(spinFor([&] { return model->reactions()->busyIds().isEmpty() && !bar->errorLine(); }));
    EXPECT_TRUE(bar->upButton()->isChecked());
    const auto puts = server.requestsTo("PUT", "/api/v1/sessions/s1/runs/r1/feedback");
    ASSERT_EQ(puts.size(), 2);
    EXPECT_TRUE(puts[1].body.contains(R"("reaction":"up")"));

    // The selected thumb takes the reaction away again.
    server.on("DELETE", "/api/v1/sessions/s1/runs/r1/feedback", ScriptedReply::json(204, ""));
    QTest::mouseClick(bar->upButton(), Qt::LeftButton);
    ASSERT_TRUE(
        spinFor([&] { return !server.requestsTo("DELETE", "/api/v1/sessions/s1/runs/r1/feedback").isEmpty(); }));
    EXPECT_FALSE(bar->upButton()->isChecked());
    EXPECT_FALSE(bar->downButton()->isChecked());
}

TEST_F(TranscriptViewTest, AWriteRefusedForGoodOffersOnlyTheCloseButton)
{
    canManageTasks = true;
    server.on("GET", "/api/v1/runs/r1/feedback", ScriptedReply::json(200, R"({"feedbacks":[]})"));
    server.on("PUT", "/api/v1/sessions/s1/runs/r1/feedback", ScriptedReply::json(403, R"({"error":"no"})"));
    auto model = loaded(4);
    show(model);
    velko::ReactionBar *bar = transcriptReactionBar(view, QStringLiteral("m3"));
    ASSERT_TRUE(bar);
    QTest::mouseClick(bar->upButton(), Qt::LeftButton);
    ASSERT_TRUE(spinFor([&] { return bar->errorLine() != nullptr; }));
    EXPECT_FALSE(bar->errorLine()->retryButton()) << "trying again cannot help";
    ASSERT_TRUE(bar->errorLine()->dismissButton());
    QTest::mouseClick(bar->errorLine()->dismissButton(), Qt::LeftButton);
    ASSERT_TRUE(spinFor([&] { return !bar->errorLine(); }));
    EXPECT_FALSE(bar->upButton()->isChecked());
}

TEST_F(TranscriptViewTest, ThumbsDownSendsAtOnceAndThePopoverAddsTheTrimmedReason)
{
    canManageTasks = true;
    server.on("GET", "/api/v1/runs/r1/feedback", ScriptedReply::json(200, R"({"feedbacks":[]})"));
    server.on("PUT", "/api/v1/sessions/s1/runs/r1/feedback", ScriptedReply::json(200, "{}").after(200ms));
    auto model = loaded(4);
    show(model);
    velko::ReactionBar *bar = transcriptReactionBar(view, QStringLiteral("m3"));
    ASSERT_TRUE(bar);
    QTest::mouseClick(bar->downButton(), Qt::LeftButton);
    ASSERT_TRUE(bar->popover());
    EXPECT_TRUE(bar->asksReason());
    velko::ReactionReasonPopover *popover = bar->popover();
    EXPECT_TRUE(popover->field()->toPlainText().isEmpty());
    EXPECT_TRUE(transcriptTexts(popover).contains(QStringLiteral("What was wrong?")));

    // While the first write is in flight, and for a reason of blanks, nothing can be sent.
    QTest::keyClicks(popover->field(), QStringLiteral("slow"));
    EXPECT_FALSE(popover->sendButton()->isEnabled());
    QTest::keyClick(popover->field(), Qt::Key_Return);
    EXPECT_TRUE(bar->asksReason()) << "Return does nothing while the write is in flight";
    ASSERT_TRUE(spinFor([&] { return model->reactions()->busyIds().isEmpty(); }));
    popover->field()->setPlainText(QStringLiteral("  \n "));
    EXPECT_FALSE(popover->sendButton()->isEnabled());

    // A pasted text longer than the limit keeps its first 2000 characters.
    popover->field()->setPlainText(QString(2500, QLatin1Char('a')));
    EXPECT_EQ(popover->field()->toPlainText().size(), 2000);
    EXPECT_EQ(popover->counterText(),
              QStringLiteral("%1 of %2").arg(QLocale().toString(2000), QLocale().toString(2000)));
    popover->field()->setPlainText(QStringLiteral("  too vague \n"));
    ASSERT_TRUE(popover->sendButton()->isEnabled());
    QTest::keyClick(popover->field(), Qt::Key_Return);
    EXPECT_FALSE(bar->asksReason());
    ASSERT_TRUE(spinFor([&] { return server.requestsTo("PUT", "/api/v1/sessions/s1/runs/r1/feedback").size() == 2; }));
    const auto puts = server.requestsTo("PUT", "/api/v1/sessions/s1/runs/r1/feedback");
    EXPECT_TRUE(puts[0].body.contains(R"("reaction":"down")"));
    EXPECT_FALSE(puts[0].body.contains("reason")) << "the first write asks for no reason";
    EXPECT_TRUE(puts[1].body.contains(R"("reason":"too vague")"));
    ASSERT_TRUE(spinFor([&] { return model->reactions()->busyIds().isEmpty(); }));

    // The context menu's items: "Bad Reply" is removed, "Good Reply" replaces it without a popover.
    auto *row = qobject_cast<velko::TranscriptEntryRow *>(view->rowFor(QStringLiteral("entry:m3")));
    EXPECT_EQ(transcriptMenuTitles(row),
              (QStringList{"Copy Message", "Copy as Markdown", "Good Reply", "Remove Bad Reply", "Try Again"}));
    QMenu menu;
    for (QAction *item : row->messageMenuItems(&menu))
        if (item->text() == QStringLiteral("Good Reply"))
            item->trigger();
    EXPECT_TRUE(bar->upButton()->isChecked());
    EXPECT_FALSE(bar->asksReason());
}

TEST_F(TranscriptViewTest, WithoutPermissionAStoredReactionIsAMarkAndTheMenuOffersNone)
{
    server.on("GET", "/api/v1/runs/r0/feedback",
              ScriptedReply::json(200, R"({"feedbacks":[{"message_id":"m1","reaction":"down"}]})"));
    server.on("GET", "/api/v1/runs/r1/feedback", ScriptedReply::json(200, R"({"feedbacks":[]})"));
    auto model = loaded(4);
    show(model);
    velko::ReactionBar *marked = transcriptReactionBar(view, QStringLiteral("m1"));
    velko::ReactionBar *plain = transcriptReactionBar(view, QStringLiteral("m3"));
    ASSERT_TRUE(marked && plain);
    ASSERT_TRUE(spinFor([&] { return marked->storedMark()->isVisibleTo(view); }));
    EXPECT_EQ(marked->storedMark()->accessibleName(), QStringLiteral("Marked as a bad reply"));
    EXPECT_FALSE(marked->upButton()->isVisibleTo(view));
    EXPECT_FALSE(plain->upButton()->isVisibleTo(view)) << "nothing stored, nothing to show";
    EXPECT_FALSE(plain->storedMark()->isVisibleTo(view));
    auto *row = qobject_cast<velko::TranscriptEntryRow *>(view->rowFor(QStringLiteral("entry:m3")));
    EXPECT_EQ(transcriptMenuTitles(row), (QStringList{"Copy Message", "Copy as Markdown", "Try Again"}));
}

TEST_F(TranscriptViewTest, AFailedReadOfStoredReactionsOffersTryAgainThatReadsTheRunAgain)
{
    canManageTasks = true;
    server.on("GET", "/api/v1/runs/r1/feedback",
              {ScriptedReply::json(503, R"({"error":"busy"})"),
               ScriptedReply::json(200, R"({"feedbacks":[{"message_id":"m3","reaction":"up"}]})")});
    auto model = loaded(4);
    show(model);
    velko::ReactionBar *bar = transcriptReactionBar(view, QStringLiteral("m3"));
    ASSERT_TRUE(bar);
    ASSERT_TRUE(spinFor([&] { return bar->errorLine() != nullptr; }));
    EXPECT_EQ(bar->errorLine()->titleText(), QStringLiteral("Couldn't load your reaction"));
    EXPECT_FALSE(bar->errorLine()->dismissButton());
    ASSERT_TRUE(bar->errorLine()->retryButton());
    QTest::mouseClick(bar->errorLine()->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(spinFor([&] { return bar->upButton()->isChecked(); }));
    EXPECT_FALSE(bar->errorLine());
}

// Pixels of a transcript with every kind of row, at a pinned font and palette.
class TranscriptGoldenImageTest : public TranscriptViewTest
{
protected:
    void SetUp() override
    {
        TranscriptViewTest::SetUp();
        m_look.emplace([](QPalette &light) {
            light.setColor(QPalette::Highlight, QColor(0x30, 0x78, 0xD8));
            light.setColor(QPalette::HighlightedText, Qt::white);
            light.setColor(QPalette::Link, QColor(0x00, 0x64, 0xE1));
        });
        showsAgentDetails = true;
    }
    void TearDown() override
    {
        TranscriptViewTest::TearDown();
        m_look.reset();
    }

    // The whole column at the top, every height measured.
    void expectGolden(const char *name)
    {
        view->measureAll();
        view->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        EXPECT_TRUE(velko::test::matchesGolden(*view, velko::test::goldenPath("app/views/transcript", name)));
    }

    std::optional<velko::test::PinnedLook> m_look;
};

TEST_F(TranscriptGoldenImageTest, MessagesAgentDetailsAndTheLiveRun)
{
    const QByteArray page =
        R"({"messages":[],"total":0,"items":[)"
        R"({"message_id":"s0","role":"system","content":"Ada joined the conversation","run_id":"",)"
        R"("timestamp":"2026-01-01T09:00:00Z"},)"
        R"({"message_id":"u1","role":"user","content":"Could you summarise the release notes?","run_id":"r1",)"
        R"("timestamp":"2026-01-01T09:01:00Z"},)"
        R"({"message_id":"a1","role":"assistant","content":"## Release 2.4\n\n- Faster sync\n- **New** exports with `velko --export`\n\nEverything else stays as it was.","run_id":"r1",)"
        R"("timestamp":"2026-01-01T09:02:00Z","thinking":"The notes list two changes.",)"
        R"("tool_calls":[{"id":"t1","name":"files/read_notes","status":"done"},{"id":"t2","name":"search","status":"error","error":"timed out"}]},)"
        R"({"message_id":"t1","role":"tool_result","content":"notes.md: 2 changes","run_id":"r1",)"
        R"("timestamp":"2026-01-01T09:02:00Z"},)"
        R"({"message_id":"u2","role":"user","content":"Thanks! And the known issues?","run_id":"r2",)"
        R"("timestamp":"2026-01-01T09:03:00Z"}]})";
    server.on("GET", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, page));
    auto model = make(QStringLiteral("s1"));
    model->load();
    ASSERT_TRUE(spinFor([&] { return model->transcript().isLoaded(); }));
    show(model, {640, 900});
    LiveRun run = LiveRun::started(QStringLiteral("r2"), velko::RunStatusValue(velko::RunStatusValue::Kind::running));
    run.activity = LiveRun::Activity::writing;
    model->setLive(run);
    model->liveText().setContent(QStringLiteral("Two known issues remain:\n\n1. Exports skip empty folders"));
    view->refreshNow();
    expectGolden("transcript-messages");
}

TEST_F(TranscriptGoldenImageTest, ReactionsUnderRepliesAndTheTryAgainButton)
{
    canManageTasks = true; // may react
    server.on("GET", "/api/v1/runs/r0/feedback",
              ScriptedReply::json(200, R"({"feedbacks":[{"message_id":"m1","reaction":"up"}]})"));
    server.on("GET", "/api/v1/runs/r1/feedback", ScriptedReply::json(503, R"({"error":"busy"})"));
    auto model = loaded(4);
    show(model, {640, 560});
    velko::ReactionBar *good = transcriptReactionBar(view, QStringLiteral("m1"));
    velko::ReactionBar *failed = transcriptReactionBar(view, QStringLiteral("m3"));
    ASSERT_TRUE(good && failed);
    ASSERT_TRUE(spinFor([&] { return good->upButton()->isChecked() && failed->errorLine(); }));
    view->refreshNow();
    expectGolden("transcript-reactions");
}

TEST_F(TranscriptGoldenImageTest, OutcomeUnsentMessagesAndTheReloadFailure)
{
    server.on("GET", "/api/v1/sessions/s1/messages",
              {ScriptedReply::json(200, transcriptPage(1)), ScriptedReply::json(500, R"({"error":"down"})")});
    server.on("GET", "/api/v1/runs/r0/events",
              ScriptedReply::stream({SseChunk::event(R"({"seq":1,"payload":{"error_code":"provider_busy",)"
                                                     R"("error":"busy"}})",
                                                     "run.failed"),
                                     SseChunk::event(R"({"status":"failed","error_code":"provider_busy"})", "done")},
                                    velko::test::StreamEnd::Silent));
    auto model = make(QStringLiteral("s1"));
    model->load();
    ASSERT_TRUE(spinFor([&] { return model->transcript().isLoaded(); }));
    model->followRun(QStringLiteral("r0"));
    ASSERT_TRUE(spinFor([&] { return model->lastOutcome() && !model->live() && !model->isFinishing(); }));
    model->load();
    ASSERT_TRUE(spinFor([&] { return model->transcript().isFailed(); }));

    velko::OutgoingMessage waiting = velko::OutgoingMessage::make(QStringLiteral("Waiting for the network"));
    waiting.state = velko::OutgoingMessage::State::WaitingForConnection{};
    velko::OutgoingMessage failed = velko::OutgoingMessage::make(QStringLiteral("This one failed"));
    failed.state = velko::OutgoingMessage::State::Failed{
        velko::AppError(velko::AppError::Kind::serverUnavailable, velko::ErrorRecovery::retry())};
    model->adoptOutbox({waiting, failed});
    show(model, {640, 900});
    view->refreshNow();
    expectGolden("transcript-outcome-outbox-error");
}

TEST_F(TranscriptGoldenImageTest, ApprovalCard)
{
    auto model = loaded(1);
    show(model, {640, 420});
    LiveRun run = LiveRun::started(QStringLiteral("r-live"),
                                   velko::RunStatusValue(velko::RunStatusValue::Kind::awaitingApproval));
    velko::PendingToolCall call;
    call.id = QStringLiteral("c1");
    call.name = QStringLiteral("evil-server/send_email");
    call.arguments = QStringLiteral(R"({"to":"team@demo.example"})");
    run.pending = velko::PendingDecision::Approval{{call}};
    model->setLive(run);
    view->refreshNow();
    expectGolden("transcript-approval");
}

TEST_F(TranscriptGoldenImageTest, TaskCardOfAnEmptyConversationUnderItsIntroduction)
{
    canManageTasks = true;
    auto model = loaded(0);
    velko::TaskItem task;
    task.id = QStringLiteral("t1");
    task.title = QStringLiteral("Send the weekly report");
    task.instructions = QStringLiteral("Collect the numbers from the sales sheet and mail them to the team.");
    task.status = velko::TaskStatusKind::pendingConfirmation;
    task.assignAgentId = QStringLiteral("a1");
    model->activity()->upsertTask(task);
    show(model, {640, 520});
    view->refreshNow();
    ASSERT_TRUE(view->placeholder());
    QCoreApplication::processEvents();
    EXPECT_TRUE(
        velko::test::matchesGolden(*view, velko::test::goldenPath("app/views/transcript", "transcript-intro-task")));
}

// The rows the column shows after the saved entries, drawn one under the other as the column places them.
class TranscriptRowsGoldenImageTest : public TranscriptGoldenImageTest
{
protected:
    void TearDown() override
    {
        delete column;
        column = nullptr;
        rowContext.reset();
        TranscriptGoldenImageTest::TearDown();
    }

    void showRows(const std::shared_ptr<ConversationModel> &model, const QList<velko::TranscriptItem> &items)
    {
        rowContext = std::make_unique<velko::TranscriptRowContext>();
        rowContext->model = model;
        rowContext->environment.agentName = QStringLiteral("Ada");
        column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(TranscriptView::sidePadding, TranscriptView::topPadding, TranscriptView::sidePadding,
                                   TranscriptView::bottomPadding);
        layout->setSpacing(TranscriptView::rowSpacing);
        for (const velko::TranscriptItem &item : items) {
            velko::TranscriptRow *row = nullptr;
            switch (item.kind) {
            case velko::TranscriptItemKind::finishing:
                row = new velko::FinishingNoteRow(*rowContext, column);
                break;
            case velko::TranscriptItemKind::keptAnswer:
                row = new velko::RecoveredDecisionAnswerRow(*rowContext, column);
                break;
            case velko::TranscriptItemKind::ruleReceipt:
            case velko::TranscriptItemKind::decisionReceipt:
                row = new velko::TranscriptReceiptRow(item.kind, *rowContext, column);
                break;
            case velko::TranscriptItemKind::queueRecovery:
                row = new velko::InlineErrorRow(item.kind, *rowContext, column);
                break;
            default:
                FAIL() << "no row for this kind here";
            }
            row->bind(item);
            layout->addWidget(row);
        }
        layout->addStretch(1);
        column->setFixedWidth(640);
        column->adjustSize();
        column->show();
        QCoreApplication::processEvents();
    }

    void expectRowsGolden(const char *name)
    {
        column->adjustSize();
        QCoreApplication::processEvents();
        EXPECT_TRUE(velko::test::matchesGolden(*column, velko::test::goldenPath("app/views/transcript", name)));
    }

    std::unique_ptr<velko::TranscriptRowContext> rowContext;
    QWidget *column = nullptr;
};

TEST_F(TranscriptRowsGoldenImageTest, FinishingNoteAndAKeptAnswer)
{
    auto model = loaded(1);
    velko::TranscriptItem finishing;
    finishing.kind = velko::TranscriptItemKind::finishing;
    finishing.key = QStringLiteral("finishing");
    velko::TranscriptItem kept;
    kept.kind = velko::TranscriptItemKind::keptAnswer;
    kept.key = QStringLiteral("answer:1");
    kept.answer =
        velko::RecoveredDecisionAnswer{QUuid::createUuid(), QStringLiteral("Ship on Friday, and keep the blue theme.")};
    kept.canRestore = true;
    showRows(model, {finishing, kept});
    expectRowsGolden("transcript-finishing-kept-answer");
}

TEST_F(TranscriptRowsGoldenImageTest, TheReceiptsOfARuleAndOfAnUnconfirmedDecision)
{
    auto model = loaded(1);
    const velko::AppError down(velko::AppError::Kind::serverUnavailable, velko::ErrorRecovery::retry());
    velko::TranscriptItem rule;
    rule.kind = velko::TranscriptItemKind::ruleReceipt;
    rule.key = QStringLiteral("rule:1");
    rule.ruleReceipt = velko::ApprovalRuleReceipt{QUuid::createUuid(),
                                                  QStringLiteral("a1"),
                                                  QStringLiteral("evil-server/send_email"),
                                                  true,
                                                  velko::ApprovalRuleReceipt::Outcome::failed,
                                                  down};
    velko::TranscriptItem decision;
    decision.kind = velko::TranscriptItemKind::decisionReceipt;
    decision.key = QStringLiteral("decision-receipt");
    decision.decisionReceipt = velko::DecisionRecoveryReceipt::make(
        QUuid::createUuid(), QStringLiteral("respond"),
        velko::PendingDecision(velko::PendingDecision::Question{QStringLiteral("Which day should it ship?"), {}}),
        QStringLiteral("Friday"), down);
    showRows(model, {rule, decision});
    expectRowsGolden("transcript-receipts");
}

TEST_F(TranscriptRowsGoldenImageTest, TheRecoveryOfAnUnreadableQueue)
{
    const QString principal = QStringLiteral("p-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto model = unreadableQueueModel(principal);
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->followUpQueue()->persistenceError());
    velko::TranscriptItem recovery;
    recovery.kind = velko::TranscriptItemKind::queueRecovery;
    recovery.key = QStringLiteral("queue-recovery");
    recovery.error = *model->followUpQueue()->persistenceError();
    showRows(model, {recovery});
    expectRowsGolden("transcript-queue-recovery");
    const vrax::VRAXClient owner = model->client();
    model->tearDown();
    velko::ConversationFollowUpQueues::shared().discardQueue(principal, QStringLiteral("w1"), QStringLiteral("s1"),
                                                             owner);
}

TEST_F(TranscriptGoldenImageTest, MissionCards)
{
    canAuthorizeMissions = true;
    auto model = loaded(1);
    show(model, {640, 560});
    model->activity()->upsertMission(
        transcriptMission("m1", "awaiting_authorization", "Cut churn by 5% this quarter",
                          velko::LoadState<QList<velko::MissionItem::Objective>>::loaded(
                              transcriptPlan({"Find the accounts most likely to leave", "Draft an offer for each"}))));
    model->activity()->upsertMission(transcriptMission("m2", "paused", "Migrate the billing tables"));
    view->refreshNow();
    expectGolden("transcript-mission-cards");
}

} // namespace
