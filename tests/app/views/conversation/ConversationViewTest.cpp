// The conversation window against the loopback platform: the banners as the
// connection comes and goes, a message written during a run waiting under
// "Queued After This Run", the notes of the bottom bar, and the picture of
// the whole window.
#include "app/views/conversation/ConversationView.h"

#include "app/conversations/ConversationActivity.h"
#include "app/conversations/ConversationAttachments.h"
#include "app/conversations/ConversationFollowUpQueue.h"
#include "app/foundation/runtime/NotificationBus.h"
#include "app/foundation/text/DateText.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/composer/ComposerTextView.h"
#include "app/views/composer/ComposerView.h"
#include "app/views/conversation/ActionBanner.h"
#include "app/views/conversation/ContextMeterView.h"
#include "app/views/conversation/EndedConversationBar.h"
#include "app/views/conversation/QueuedFollowUpRow.h"
#include "app/views/conversation/StatusBanner.h"
#include "app/views/transcript/TranscriptRows.h"
#include "app/views/transcript/TranscriptView.h"
#include "tests/app/conversations/ConversationModelFixture.h"
#include "tests/support/app/GoldenImage.h"
#include "tests/support/doubles/AccessibilityAnnouncerDouble.h"

#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QUndoStack>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <algorithm>

using namespace convotest;
using velko::ConversationView;
using velko::QueuedFollowUpRow;
using velko::StatusBanner;

namespace {

class ConversationViewTest : public ConversationModelFixture
{
protected:
    void SetUp() override
    {
        ConversationModelFixture::SetUp();
        server.on("GET", "/api/v1/sessions/s1/messages",
                  ScriptedReply::json(200, page(entry("m1", "user", "Plan the launch", "r0") + ","
                                                + entry("m2", "assistant", "Here is a plan in three steps.", "r0"))));
    }

    void TearDown() override
    {
        views.clear();
        ConversationModelFixture::TearDown();
    }

    ConversationView *show(const std::shared_ptr<ConversationModel> &model, QSize size = QSize(640, 480))
    {
        velko::ConversationEnvironment environment;
        environment.announcer = &announcer;
        environment.undoStack = &undo;
        environment.bus = &bus;
        environment.chooseExportDestination = [](QWidget *, const QString &) {
            return std::optional<velko::ConversationExportDestination>();
        };
        auto view = std::make_unique<ConversationView>(model, velko::ConversationSelection::session("s1"),
                                                       QStringLiteral("Launch"), QStringLiteral("Head Agent"),
                                                       std::nullopt, connectivity, environment);
        view->resize(size);
        view->show();
        views.push_back(std::move(view));
        return views.back().get();
    }

    static ConversationView *loaded(ConversationView *view)
    {
        EXPECT_TRUE(velkotest::spinUntil([view] { return view->model()->transcript().isLoaded(); }, 8s));
        return view;
    }

    // The queued follow-ups the transcript's column shows, in its order.
    static QList<QueuedFollowUpRow *> queuedRows(ConversationView *view)
    {
        view->transcript()->refreshNow();
        QList<QueuedFollowUpRow *> rows;
        for (const velko::TranscriptItem &item : view->transcript()->items())
            if (auto *row = qobject_cast<velko::QueuedFollowUpTranscriptRow *>(view->transcript()->rowFor(item.key)))
                if (auto *content = qobject_cast<QueuedFollowUpRow *>(row->content()))
                    rows.append(content);
        return rows;
    }

    velko::test::AccessibilityAnnouncerDouble announcer;
    velko::NotificationBus bus;
    QUndoStack undo;
    std::vector<std::unique_ptr<ConversationView>> views;
};

TEST_F(ConversationViewTest, BannersFollowTheConnectionAndOfflineWinsOverEverything)
{
    connectivity->setOnline(false);
    auto model = make(QStringLiteral("s1"));
    ConversationView *view = show(model);
    StatusBanner *banner = view->statusBanner();
    EXPECT_EQ(banner->noticeText(), StatusBanner::offlineEmptyText()) << "nothing loaded yet";

    connectivity->setOnline(true);
    loaded(view);
    EXPECT_EQ(banner->shown(), StatusBanner::Shown::nothing);

    const AppError failed(AppError::Kind::serverUnavailable, velko::ErrorRecovery::retry());
    model->reportActionError(failed);
    ASSERT_EQ(banner->shown(), StatusBanner::Shown::actionError);
    ASSERT_TRUE(banner->actionBanner());
    EXPECT_EQ(banner->actionBanner()->titleLabel()->text(), failed.title());
    const auto spokenError = [&] {
        return std::count_if(announcer.spoken.begin(), announcer.spoken.end(),
                             [&](const auto &s) { return s.first == velko::ActionBanner::announcement(failed); });
    };
    EXPECT_EQ(spokenError(), 1) << "an error is spoken once, as its banner appears";

    // The loopback drops the run's stream: the model reconnects (on the manual clock, so it stays so).
    server.on("GET", "/api/v1/runs/r1/events",
              ScriptedReply::stream({SseChunk::event(R"({"seq":1})", "run.started", "r1:1")}, StreamEnd::Drop));
    model->followRun(QStringLiteral("r1"));
    ASSERT_TRUE(spin([&] { return banner->shown() == StatusBanner::Shown::reconnecting; }));
    EXPECT_EQ(banner->noticeText(), QStringLiteral("Reconnecting…")) << "even with an action error held";
    EXPECT_TRUE(banner->isVisibleTo(view));

    connectivity->setOnline(false);
    EXPECT_EQ(banner->shown(), StatusBanner::Shown::offline);
    EXPECT_EQ(banner->noticeText(), QStringLiteral("No connection. Showing what was already loaded."));
    EXPECT_FALSE(banner->actionBanner()) << "offline hides the action error";

    connectivity->setOnline(true);
    model->setLive(std::nullopt);
    ASSERT_EQ(banner->shown(), StatusBanner::Shown::actionError) << "the error comes back once the notes are gone";
    EXPECT_EQ(spokenError(), 2) << "a banner made again for the error speaks it again";
    QTest::mouseClick(banner->actionBanner()->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(model->actionError());
    spin([&] { return banner->isHidden(); });
    EXPECT_TRUE(banner->isHidden());
}

TEST_F(ConversationViewTest, MessageSentDuringARunWaitsUnderQueuedAfterThisRunAndComesBackAfterUndo)
{
    auto model = make(QStringLiteral("s1"));
    model->attachFollowUpQueue();
    ConversationView *view = loaded(show(model));
    model->setLive(LiveRun::started(QStringLiteral("r1"), RunStatusValue(S::running)));

    velko::ComposerView *composer = view->composer();
    ASSERT_TRUE(composer);
    composer->textView()->setFocus();
    QTest::keyClicks(composer->textView(), QStringLiteral("And a budget, please"));
    QTest::keyClick(composer->textView(), Qt::Key_Return);

    ASSERT_TRUE(spin([&] { return queuedRows(view).size() == 1; }));
    QueuedFollowUpRow *row = queuedRows(view).first();
    EXPECT_EQ(row->title(), QStringLiteral("Queued After This Run"));
    EXPECT_EQ(row->messageText(), QStringLiteral("And a budget, please"));
    EXPECT_EQ(row->queueNotes(),
              (QStringList{QStringLiteral("Your queued messages go first. Your current draft is kept until the queue "
                                          "finishes."),
                           QueuedFollowUpRow::openModelNote(), QueuedFollowUpRow::memoryQueueNote()}))
        << "the queue explains its order, and a queue without a file is kept only while the app runs";
    EXPECT_TRUE(composer->textView()->toPlainText().isEmpty()) << "the draft went into the queue";
    EXPECT_TRUE(row->editButton()->isEnabled());
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/sessions/s1/messages").isEmpty()) << "nothing is sent yet";

    QTest::mouseClick(row->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return queuedRows(view).isEmpty(); }));
    ASSERT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoText(), QStringLiteral("Remove from Queue"));
    undo.undo();
    ASSERT_TRUE(spin([&] { return queuedRows(view).size() == 1; }));
    EXPECT_EQ(queuedRows(view).first()->messageText(), QStringLiteral("And a budget, please"));
}

TEST_F(ConversationViewTest, QueuedRowTitlesNameWhatHappensToTheMessage)
{
    const AppError refused(AppError::Kind::invalidInput, velko::ErrorRecovery::none());
    struct Case
    {
        const char *name;
        velko::QueuedFollowUp::State state;
        bool suspended;
        const char *title;
    };
    const Case cases[] = {
        {"queued", velko::QueuedFollowUp::State::queued(), false, "Queued After This Run"},
        {"sending", velko::QueuedFollowUp::State::sending(), false, "Sending Queued Message…"},
        {"needs review", velko::QueuedFollowUp::State::needsReview(), false, "Review Queued Message"},
        {"body missing", velko::QueuedFollowUp::State::failed(velko::QueuedFollowUp::bodyMissingError()), false,
         "Review Queued Message"},
        {"failed", velko::QueuedFollowUp::State::failed(refused), false, "Queued Message Wasn't Sent"},
        {"suspended queue", velko::QueuedFollowUp::State::queued(), true, "Review Queued Message"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QueuedFollowUpRow::stateTitle(c.state, c.suspended), QString::fromUtf8(c.title)) << c.name;
}

TEST_F(ConversationViewTest, ReaderSeesTheReadOnlyNoteInPlaceOfTheComposer)
{
    velko::ConversationModelSetup setup;
    setup.sessionId = QStringLiteral("s1");
    setup.agentId = QStringLiteral("a1");
    setup.writeRefusal = QStringLiteral("Your key cannot send messages.");
    auto model = velko::makeModel<ConversationModel>(client(), connectivity, setup);
    models.append(model);
    ConversationView *view = loaded(show(model));
    EXPECT_FALSE(view->composer());
    EXPECT_TRUE(view->readOnlyNote()->isVisibleTo(view));
    EXPECT_EQ(view->readOnlyText(), QStringLiteral("You can read this conversation. Your key cannot send messages."));
    EXPECT_FALSE(view->canAcceptTranscriptDrop());
    EXPECT_TRUE(view->subtitleLabel()->isVisibleTo(view));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("Head Agent · AI agent")) << "no workspace, no hire";
}

TEST_F(ConversationViewTest, EndedConversationOffersToContinueOnlyToAWriter)
{
    server.on("GET", "/api/v1/sessions/s1",
              ScriptedReply::json(200, R"({"session_id":"s1","tenant_id":"t1","agent_id":"a1","status":"closed",)"
                                       R"("created_at":"2026-01-01T00:00:00Z"})"));
    for (const bool writer : {true, false}) {
        auto model = make(QStringLiteral("s1"), writer);
        velko::ConversationLifetime lifetime;
        lifetime.status = velko::ConversationStatus::fromWire(QStringLiteral("closed"));
        lifetime.createdAt = QDateTime::currentDateTimeUtc().addDays(-1);
        lifetime.expiresAt = lifetime.createdAt->addDays(30); // closed before it expired
        model->applyListedLifetime(lifetime);
        model->setDraftText(QStringLiteral("unsent words"));
        ConversationView *view = loaded(show(model));
        ASSERT_TRUE(spin([&] { return view->endedBar() != nullptr; })) << writer;
        velko::EndedConversationBar *bar = view->endedBar();
        EXPECT_EQ(bar->title(), QStringLiteral("This conversation has ended.")) << "closed before its expiry";
        EXPECT_EQ(bar->detail(), writer ? QStringLiteral("It stays readable but accepts no new messages. Your "
                                                         "unsent text comes along.")
                                        : QStringLiteral("It stays readable but accepts no new messages."));
        EXPECT_EQ(bar->continueButton()->isVisibleTo(view), writer);
        EXPECT_FALSE(view->composer());
        EXPECT_FALSE(view->readOnlyNote()->isVisibleTo(view)) << "the ended bar stands alone";
    }
}

TEST_F(ConversationViewTest, EndedConversationTellsWhenItEndedAndHowLongConversationsStayOpen)
{
    using velko::EndedConversationBar;
    // The transcript's last entry is at 2026-01-01 00:00 UTC.
    auto model = make(QStringLiteral("s1"));
    model->load();
    ASSERT_TRUE(spin([&] { return model->transcript().isLoaded(); }));
    const auto at = [](const char *text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate); };
    const QDateTime expiry = at("2026-01-01T12:00:00Z");
    const QString plainTitle = QStringLiteral("This conversation has ended.");
    const QString plainDetail = QStringLiteral("It stays readable but accepts no new messages.");
    const QString openDetail =
        QStringLiteral("Conversations stay open for 30 days after they start; this one stays readable.");
    struct Case
    {
        const char *name;
        std::optional<QDateTime> expiresAt;
        QDateTime now;
        QString title; // empty: a moment of the day below
        QString titleStart;
        QString detail;
    };
    const QList<Case> cases{
        {"expired today",
         expiry,
         at("2026-01-01T12:30:00Z"),
         {},
         QStringLiteral("This conversation ended today at "),
         openDetail},
        {"expired yesterday",
         expiry,
         at("2026-01-02T12:30:00Z"),
         {},
         QStringLiteral("This conversation ended yesterday at "),
         openDetail},
        {"expired long ago",
         expiry,
         at("2026-02-20T12:00:00Z"),
         QStringLiteral("This conversation ended ") + velko::abbreviatedDateAndTime(expiry, velko::Calendar::current())
             + QLatin1Char('.'),
         {},
         openDetail},
        {"closed before its expiry", expiry, at("2026-01-01T11:00:00Z"), plainTitle, {}, plainDetail},
        {"expiry before the last entry",
         at("2025-12-31T23:00:00Z"),
         at("2026-01-01T12:30:00Z"),
         plainTitle,
         {},
         plainDetail},
        {"no expiry", std::nullopt, at("2026-01-01T12:30:00Z"), plainTitle, {}, plainDetail},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        velko::ConversationLifetime lifetime;
        lifetime.status = velko::ConversationStatus::fromWire(QStringLiteral("expired"));
        lifetime.createdAt = expiry.addDays(-30);
        lifetime.expiresAt = c.expiresAt;
        model->applyListedLifetime(lifetime);
        const auto ended = EndedConversationBar::endedAt(*model, c.now);
        const QString title = EndedConversationBar::titleText(ended, c.now);
        if (c.title.isEmpty()) {
            EXPECT_TRUE(title.startsWith(c.titleStart)) << title.toStdString();
            EXPECT_TRUE(title.endsWith(QLatin1Char('.'))) << title.toStdString();
            EXPECT_GT(title.size(), c.titleStart.size() + 1) << "the time of day follows";
        } else {
            EXPECT_EQ(title, c.title);
        }
        EXPECT_EQ(EndedConversationBar::detailText(*model, ended), c.detail);
    }

    // Unsent text comes along only when there is some and the person may write.
    velko::ConversationLifetime closed;
    closed.status = velko::ConversationStatus::fromWire(QStringLiteral("closed"));
    model->applyListedLifetime(closed);
    model->setDraftText(QStringLiteral("  \n\t "));
    EXPECT_EQ(EndedConversationBar::detailText(*model, std::nullopt), plainDetail) << "a blank draft is nothing";
    model->setDraftText(QStringLiteral("one more thing"));
    EXPECT_EQ(EndedConversationBar::detailText(*model, std::nullopt),
              plainDetail + QStringLiteral(" Your unsent text comes along."));

    const struct
    {
        qint64 seconds;
        const char *text;
    } openTimes[] = {{30 * 86400, "30 days"},
                     {86400 + 3600, "1 day, 1 hour"},
                     {5 * 3600, "5 hours"},
                     {2 * 86400 + 4 * 3600, "2 days, 4 hours"}};
    for (const auto &t : openTimes)
        EXPECT_EQ(EndedConversationBar::openTimeText(t.seconds, QLocale(QLocale::English, QLocale::UnitedStates)),
                  QString::fromLatin1(t.text));
}

TEST_F(ConversationViewTest, FilesDroppedOnTheTranscriptJoinTheDraftOnlyWhereTheyMayAndTheMenusReachTheView)
{
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("plan.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plan");
    file.close();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file.fileName())});
    const auto drop = [&files](ConversationView *view) {
        QWidget *target = view->transcript()->viewport();
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        const bool highlighted = view->isTranscriptDropTargeted();
        QDropEvent dropped(QPointF(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
        return std::make_pair(highlighted, dropped.isAccepted());
    };

    velko::ConversationModelSetup setup;
    setup.sessionId = QStringLiteral("s1");
    setup.agentId = QStringLiteral("a1");
    setup.canWrite = true;
    setup.canAttachFiles = true;
    auto writer = velko::makeModel<ConversationModel>(client(), connectivity, setup);
    models.append(writer);
    ConversationView *view = loaded(show(writer));
    const auto taken = drop(view);
    EXPECT_TRUE(taken.first) << "the highlight shows while the files hover";
    EXPECT_TRUE(taken.second);
    EXPECT_FALSE(view->isTranscriptDropTargeted());
    ASSERT_EQ(writer->attachmentStore().draftAttachments().size(), 1);
    EXPECT_EQ(writer->attachmentStore().draftAttachments()[0].filename, QStringLiteral("plan.txt"));

    auto reader = make(QStringLiteral("s1"), /*canWrite=*/false);
    const auto refused = drop(loaded(show(reader)));
    EXPECT_FALSE(refused.first) << "no highlight where files cannot go";
    EXPECT_FALSE(refused.second);
    EXPECT_TRUE(reader->attachmentStore().draftAttachments().isEmpty());

    // The menus' Export reaches this conversation's view as its own request.
    QList<const QObject *> exports;
    QObject::connect(&bus, &velko::NotificationBus::exportRequested, [&](const velko::ObjectIdentity &target) {
        exports.append(target.is(writer.get()) ? writer.get() : nullptr);
    });
    ASSERT_TRUE(view->conversationActions());
    EXPECT_EQ(view->conversationActions()->model, writer);
    view->conversationActions()->exportConversation();
    EXPECT_EQ(exports, QList<const QObject *>{writer.get()});
}

TEST(ConversationViewLayout, BottomBarLeavesTheTranscriptFourLinesAndNeverGoesNegative)
{
    EXPECT_EQ(ConversationView::bottomBarMaxHeight(50, 1), 0);
    EXPECT_EQ(ConversationView::bottomBarMaxHeight(1000, 0.5), 1000 - 120) << "small text still reserves 120";
    EXPECT_LT(ConversationView::bottomBarMaxHeight(1000, 3), ConversationView::bottomBarMaxHeight(1000, 1) - 60)
        << "larger text reserves more";
    EXPECT_EQ(ConversationView::subtitleText(QStringLiteral("Ada"), std::nullopt, std::nullopt),
              QStringLiteral("Ada · AI agent"));
    EXPECT_EQ(ConversationView::subtitleText(QStringLiteral("Ada"), QStringLiteral("Launch"), QStringLiteral("Hired")),
              QStringLiteral("Launch · Ada · Hired"));
}

TEST_F(ConversationViewTest, ContextMeterReadsTheContextAndTintsItsBar)
{
    velko::SessionContext context;
    context.usedTokens = 46123;
    context.windowTokens = 200000;
    context.percent = 23;
    QWidget header;
    auto &meter = *new velko::ContextMeterView(context, &header);
    meter.resize(400, 20);
    header.show();
    EXPECT_EQ(meter.shownText(), QStringLiteral("Context 46K of 200K · 23%"));
    EXPECT_EQ(meter.bar()->value(), 23);
    meter.resize(meter.minimumSizeHint().width(), 20);
    EXPECT_EQ(meter.shownText(), QStringLiteral("46K of 200K · 23%")) << "a narrow header drops \"Context \"";
    EXPECT_EQ(meter.accessibleName(), QStringLiteral("Context 46K of 200K · 23%"));

    const QPalette palette;
    EXPECT_EQ(velko::ContextMeterView::tint(69, palette), palette.color(QPalette::Highlight));
    EXPECT_EQ(velko::ContextMeterView::tint(70, palette), velko::ContextMeterView::tint(89, palette));
    EXPECT_NE(velko::ContextMeterView::tint(89, palette), velko::ContextMeterView::tint(90, palette));
    context.percent = 140;
    meter.setContext(context);
    EXPECT_EQ(meter.bar()->value(), 100) << "clamped";
    context.usedTokens = 0;
    meter.setContext(context);
    EXPECT_EQ(meter.shownText(), QStringLiteral("Context unknown"));
    EXPECT_TRUE(meter.bar()->isHidden());

    QTest::mouseClick(&meter, Qt::LeftButton);
    EXPECT_TRUE(meter.explains());
}

TEST_F(ConversationViewTest, AFailedTaskActionShowsBelowTheConversationsOwnErrorWithItsRetry)
{
    server.on("GET", "/api/v1/sessions/s1/todos",
              ScriptedReply::json(200,
                                  R"({"todos":[{"todo_id":"t1","session_id":"s1","tenant_id":"t1",)"
                                  R"("title":"Task","status":"pending","assign_agent_id":"a1",)"
                                  R"("created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z"}]})"));
    server.on("GET", "/api/v1/missions", ScriptedReply::json(200, R"({"items":[],"total":0})"));
    server.on("GET", "/api/v1/runs", ScriptedReply::json(200, R"({"items":[],"has_more":false})"));
    server.on("POST", "/api/v1/sessions/s1/todos/t1/run", ScriptedReply::json(503, R"({"detail":"busy"})"));
    canManageTasks = true;
    auto model = make(QStringLiteral("s1"));
    ConversationView *view = loaded(show(model));
    const auto &activity = model->activity();
    activity->refresh();
    ASSERT_TRUE(spin([&] { return activity->tasks().isLoaded(); }));
    activity->runTask(QStringLiteral("t1"));
    ASSERT_TRUE(spin([&] { return activity->failedAction().has_value(); }));
    StatusBanner *banner = view->statusBanner();
    ASSERT_EQ(banner->shown(), StatusBanner::Shown::activityError);
    ASSERT_TRUE(banner->actionBanner());
    EXPECT_EQ(banner->actionBanner()->titleLabel()->text(), activity->failedAction()->error.title());

    // The conversation's own error goes first; the task's comes back after it.
    model->reportActionError(AppError(AppError::Kind::serverUnavailable, velko::ErrorRecovery::retry()));
    EXPECT_EQ(banner->shown(), StatusBanner::Shown::actionError);
    model->clearActionError();
    ASSERT_EQ(banner->shown(), StatusBanner::Shown::activityError);

    QPushButton *retry = nullptr;
    for (QPushButton *button : banner->actionBanner()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Try Again"))
            retry = button;
    ASSERT_TRUE(retry);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return server.requestsTo("POST", "/api/v1/sessions/s1/todos/t1/run").size() == 2; }));
    ASSERT_TRUE(spin([&] { return activity->failedAction().has_value() && activity->busyIds().isEmpty(); }));
    ASSERT_TRUE(spin([&] { return banner->actionBanner() != nullptr; }));
    QTest::mouseClick(banner->actionBanner()->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(activity->failedAction());
    EXPECT_EQ(banner->shown(), StatusBanner::Shown::nothing);
}

TEST_F(ConversationViewTest, MessagesQueuedInAConversationWithoutEntriesStandInTheColumnNotBehindTheIntroduction)
{
    server.on("GET", "/api/v1/sessions/s1/messages",
              ScriptedReply::json(200, R"({"messages":[],"items":[],"total":0})"));
    // Delivery is slow: the message stays in the queue while it is sent.
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, R"({"run_id":"r2"})").after(5s));
    auto model = make(QStringLiteral("s1"));
    model->attachFollowUpQueue();
    ConversationView *view = loaded(show(model));
    model->setLive(LiveRun::started(QStringLiteral("r1"), RunStatusValue(S::running)));
    model->setDraftText(QStringLiteral("Then a budget"));
    model->queueDraftAsFollowUp();
    model->setLive(std::nullopt);
    view->transcript()->refreshNow();
    ASSERT_FALSE(model->followUpQueue()->messages().isEmpty());
    EXPECT_FALSE(view->transcript()->placeholder()) << "the introduction would hide the queued message";
    ASSERT_EQ(queuedRows(view).size(), 1);
    EXPECT_EQ(queuedRows(view).first()->messageText(), QStringLiteral("Then a budget"));
}

class ConversationViewGoldenTest : public ConversationViewTest
{
protected:
    void SetUp() override
    {
        ConversationViewTest::SetUp();
        m_look.emplace([](QPalette &light) { light.setColor(QPalette::Highlight, QColor(0x00, 0x64, 0xE1)); });
    }
    void TearDown() override
    {
        ConversationViewTest::TearDown();
        m_look.reset();
    }
    std::optional<velko::test::PinnedLook> m_look;
};

TEST_F(ConversationViewGoldenTest, ConversationWindowWithAQueuedFollowUpAndTheContextMeter)
{
    auto model = make(QStringLiteral("s1"));
    model->attachFollowUpQueue();
    velko::SessionContext context;
    context.usedTokens = 46123;
    context.windowTokens = 200000;
    context.percent = 23;
    model->offerContext(context);
    ConversationView *view = loaded(show(model, QSize(640, 520)));
    model->setLive(LiveRun::started(QStringLiteral("r1"), RunStatusValue(S::running)));
    model->setDraftText(QStringLiteral("And a budget, please"));
    model->queueDraftAsFollowUp();
    ASSERT_TRUE(spin([&] { return queuedRows(view).size() == 1; }));
    view->setAutoFillBackground(true);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(velko::test::matchesGolden(
        *view, velko::test::goldenPath("app/views/conversation", "conversation-window-queued")));

    // The queue's notes are set off from the message, inside the transcript as elsewhere.
    const auto darkest = [](QWidget *widget) {
        const QImage image = widget->grab().toImage();
        int found = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                found = std::min(found, qGray(image.pixel(x, y)));
        return found;
    };
    QueuedFollowUpRow *row = queuedRows(view).first();
    QLabel *message = nullptr;
    QLabel *note = nullptr;
    for (QLabel *label : row->findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("And a budget, please"))
            message = label;
        if (label->text() == QueuedFollowUpRow::memoryQueueNote())
            note = label;
    }
    ASSERT_TRUE(message && note);
    EXPECT_LT(darkest(message), 40);
    EXPECT_GT(darkest(note), 70) << "the note is drawn in the secondary colour";
}

} // namespace
