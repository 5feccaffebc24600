// The conversation's tools and export against the loopback platform: one
// window-modal dialog at a time with the rest waiting in their order, the
// commands a conversation takes and those it ignores, a window screenshot
// reviewed and attached, and an export written whole or not at all.
#include "app/views/composer/ComposerActionSheet.h"
#include "app/views/conversation/ConversationDialogQueue.h"
#include "app/views/conversation/ConversationExportFlow.h"
#include "app/views/conversation/ConversationToolsPresenter.h"
#include "app/views/conversation/ConversationView.h"

#include "app/agents/AgentConfiguration.h"
#include "app/agents/AgentDirectory.h"
#include "app/conversations/ConversationAttachments.h"
#include "app/integrations/ContextualConnectionModel.h"
#include "tests/app/conversations/WorkspaceSessionFixture.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

using namespace sessiontest;
using velko::ConversationDialogQueue;
using velko::ConversationToolsPresenter;
using velko::ConversationView;
using Slot = velko::ConversationDialogQueue::Slot;

namespace {

// A window picker the test answers.
class ScreenshotsDouble : public velko::WindowScreenshotCapturing
{
public:
    std::optional<QString> unavailableReason() const override { return reason; }
    void start(QWidget *, Completion done) override
    {
        ++starts;
        pending = std::move(done);
    }
    void cancel() override { pending = nullptr; }
    void answer(const velko::WindowScreenshotResult &result)
    {
        auto done = std::move(pending);
        pending = nullptr;
        if (done)
            done(result);
    }

    std::optional<QString> reason;
    Completion pending;
    int starts = 0;
};

QByteArray toolsTestPNG()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QPushButton *dialogButton(QDialog *dialog, const QString &text)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

TEST(ConversationExportName, TheOfferedNameDropsAKnownExtensionAndPathCharactersAndTheChosenFileDecidesTheFormat)
{
    using Format = velko::ConversationModel::ExportFormat;
    using velko::ConversationExportFlow;
    const struct
    {
        QString title;
        Format format;
        QString name;
    } names[] = {
        {QStringLiteral("Weekly plan"), Format::markdown, QStringLiteral("Weekly plan.md")},
        {QStringLiteral("Weekly plan"), Format::json, QStringLiteral("Weekly plan.json")},
        {QStringLiteral("Q3: revenue/costs"), Format::markdown, QStringLiteral("Q3- revenue-costs.md")},
        {QStringLiteral("Notes.MD"), Format::markdown, QStringLiteral("Notes.md")},
        {QStringLiteral("Notes.md.json"), Format::markdown, QStringLiteral("Notes.md.md")},
        {QStringLiteral("Report.Json"), Format::json, QStringLiteral("Report.json")},
        {QStringLiteral("minutes"), Format::json, QStringLiteral("minutes.json")},
        {QStringLiteral(" \t Plan \t "), Format::markdown, QStringLiteral("Plan.md")},
        {QStringLiteral("Plan\n"), Format::markdown, QStringLiteral("Plan\n.md")},
        {QStringLiteral("   "), Format::markdown, QStringLiteral("Conversation.md")},
        {QStringLiteral(".md"), Format::markdown, QStringLiteral("Conversation.md")},
        {QString(), Format::json, QStringLiteral("Conversation.json")},
    };
    for (const auto &c : names) {
        EXPECT_EQ(ConversationExportFlow::exportFileName(c.title, c.format), c.name)
            << c.title.toStdString() << " as " << velko::ConversationModel::exportFormatRaw(c.format).toStdString();
    }

    const struct
    {
        QString path;
        Format picked;
        Format written;
    } paths[] = {
        {QStringLiteral("/home/ada/plan.JSON"), Format::markdown, Format::json},
        {QStringLiteral("/home/ada/plan.md"), Format::json, Format::markdown},
        {QStringLiteral("/home/ada/plan.txt"), Format::json, Format::json},
        {QStringLiteral("/home/ada/plan"), Format::markdown, Format::markdown},
    };
    for (const auto &c : paths)
        EXPECT_EQ(ConversationExportFlow::exportFormatForPath(c.path, c.picked), c.written) << c.path.toStdString();
}

TEST(ConversationDialogQueue, WaitingDialogsOpenOneAtATimeInSlotOrder)
{
    QWidget window;
    window.show();
    ConversationDialogQueue queue(&window);
    QList<Slot> closed;
    const auto ask = [&](Slot slot) {
        queue.request(
            slot, [](QWidget *parent) { return new QDialog(parent); }, [&closed, slot] { closed.append(slot); });
    };
    ask(Slot::tool);
    ASSERT_EQ(queue.shownSlot(), Slot::tool);
    ask(Slot::captureError);
    ask(Slot::autonomy);
    ask(Slot::exportFailure);
    EXPECT_EQ(queue.waitingSlots(), (QList<Slot>{Slot::exportFailure, Slot::autonomy, Slot::captureError}));
    EXPECT_TRUE(queue.shownDialog()->isVisible());
    EXPECT_EQ(queue.shownDialog()->windowModality(), Qt::WindowModal);

    QList<Slot> shown;
    while (queue.shownDialog()) {
        shown.append(*queue.shownSlot());
        queue.shownDialog()->reject();
    }
    EXPECT_EQ(shown, (QList<Slot>{Slot::tool, Slot::exportFailure, Slot::autonomy, Slot::captureError}));
    EXPECT_EQ(closed, shown) << "each close handler ran once, for the person's close";

    ask(Slot::autonomy);
    ask(Slot::captureError);
    queue.withdraw(Slot::captureError);
    queue.withdraw(Slot::autonomy);
    EXPECT_FALSE(queue.shownDialog()) << "withdrawn: the shown one closes and the waiting one never opens";
    EXPECT_EQ(closed.size(), 4) << "a withdrawn dialog runs no close handler";
}

class ConversationToolsTest : public WorkspaceSessionTest
{
protected:
    ConversationView *open(const QString &id = QStringLiteral("c1"))
    {
        listItems = {listedConversation("c1"), listedConversation("c2")};
        session = make(identity(velko::WorkspaceRole::developer(), {QStringLiteral("*")}));
        start(session, ConversationSelection::session(id));
        model = session->model(ConversationSelection::session(id));
        velko::ConversationEnvironment environment;
        environment.workspace = session;
        environment.bus = bus.get();
        environment.screenshots = &screenshots;
        environment.chooseExportDestination = [this](QWidget *, const QString &) { return destination; };
        environment.sheets = sheets;
        view = std::make_unique<ConversationView>(model, ConversationSelection::session(id), QStringLiteral("Launch"),
                                                  QStringLiteral("Agent"), std::nullopt, connectivity, environment);
        view->resize(640, 480);
        view->show();
        return view.get();
    }

    void onTearDown() override
    {
        view.reset();
        WorkspaceSessionTest::onTearDown();
    }

    QString messageOf(QDialog *dialog) const
    {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        return box ? box->informativeText() : QString();
    }

    ScreenshotsDouble screenshots;
    velko::ConversationToolSheets sheets;
    std::optional<velko::ConversationExportDestination> destination;
    std::shared_ptr<velko::WorkspaceSession> session;
    std::shared_ptr<ConversationModel> model;
    std::unique_ptr<ConversationView> view;
};

TEST_F(ConversationToolsTest, ScreenshotIsReviewedThenAttachedAndForeignRequestsAreIgnored)
{
    open();
    // Another conversation's request, or one for another agent, does nothing here.
    auto other = session->model(ConversationSelection::session(QStringLiteral("c2")));
    bus->postComposerCommandRequested(other.get(), velko::ComposerCommandRequest{"screenshot", {}, {}, {}});
    bus->postComposerCommandRequested(model.get(), velko::ComposerCommandRequest{"screenshot", {}, "b9", {}});
    EXPECT_EQ(screenshots.starts, 0);

    bus->postComposerCommandRequested(model.get(), velko::ComposerCommandRequest{"screenshot", {}, {}, {}});
    ASSERT_EQ(screenshots.starts, 1);
    bus->postComposerCommandRequested(model.get(), velko::ComposerCommandRequest{"screenshot", {}, {}, {}});
    EXPECT_EQ(screenshots.starts, 1) << "one capture at a time";

    screenshots.answer(velko::WindowScreenshotResult::failed(velko::WindowScreenshotResult::Failure::cancelled));
    EXPECT_FALSE(view->dialogs()->shownDialog()) << "closing the picker shows nothing";

    bus->postComposerCommandRequested(model.get(), velko::ComposerCommandRequest{"screenshot", {}, {}, {}});
    screenshots.answer(velko::WindowScreenshotResult::captured(toolsTestPNG()));
    QDialog *review = view->dialogs()->shownDialog();
    ASSERT_TRUE(review);
    EXPECT_EQ(view->dialogs()->shownSlot(), Slot::tool);
    bus->postComposerCommandRequested(model.get(), velko::ComposerCommandRequest{"screenshot", {}, {}, {}});
    EXPECT_EQ(screenshots.starts, 2) << "nothing while the review is up";

    QTest::mouseClick(dialogButton(review, QStringLiteral("Add")), Qt::LeftButton);
    const auto attachments = model->attachmentStore().draftAttachments();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0].filename, QStringLiteral("window-screenshot.png"));
    EXPECT_EQ(attachments[0].mimeType, QStringLiteral("image/png"));
    EXPECT_FALSE(view->tools()->presentation());
}

TEST_F(ConversationToolsTest, CaptureAlertWaitsBehindTheExportAndItsFailureAlert)
{
    QTemporaryDir folder;
    destination =
        velko::ConversationExportDestination{folder.filePath("launch.md"), ConversationModel::ExportFormat::markdown};
    server.on("GET", "/api/v1/sessions/c1/export",
              ScriptedReply::json(503, R"({"detail":"busy"})").after(std::chrono::milliseconds(300)));
    open();
    bus->postComposerCommandRequested(model.get(), velko::ComposerCommandRequest{"screenshot", {}, {}, {}});
    bus->postExportRequested(model.get());
    ASSERT_EQ(view->dialogs()->shownSlot(), Slot::exportProgress);
    EXPECT_EQ(view->exportFlow()->state(), velko::ConversationExportFlow::State::downloading);

    screenshots.answer(velko::WindowScreenshotResult::failed(velko::WindowScreenshotResult::Failure::busy));
    EXPECT_EQ(view->dialogs()->shownSlot(), Slot::exportProgress) << "the capture's alert waits";
    EXPECT_EQ(view->dialogs()->waitingSlots(), QList<Slot>{Slot::captureError});

    ASSERT_TRUE(spin([&] { return view->dialogs()->shownSlot() == Slot::exportFailure; }));
    QDialog *failure = view->dialogs()->shownDialog();
    ASSERT_TRUE(dialogButton(failure, QStringLiteral("Try Again"))) << "a server error can be retried";
    QTest::mouseClick(dialogButton(failure, QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_EQ(view->exportFlow()->state(), velko::ConversationExportFlow::State::none);
    EXPECT_FALSE(QFile::exists(destination->path)) << "a failed export writes nothing";

    ASSERT_EQ(view->dialogs()->shownSlot(), Slot::captureError);
    EXPECT_EQ(messageOf(view->dialogs()->shownDialog()), QStringLiteral("Finish the other window screenshot first."));
    QTest::mouseClick(dialogButton(view->dialogs()->shownDialog(), QStringLiteral("Try Again")), Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return screenshots.starts == 2; })) << "Try Again asks for a window again";
    EXPECT_FALSE(view->tools()->captureError());
}

TEST_F(ConversationToolsTest, ExportWritesTheChosenFormatAndEscapeCancelsWithoutAFile)
{
    QTemporaryDir folder;
    destination =
        velko::ConversationExportDestination{folder.filePath("launch.json"), ConversationModel::ExportFormat::json};
    server.on("GET", "/api/v1/sessions/c1/export",
              {ScriptedReply::json(200, R"({"messages":[]})").after(std::chrono::milliseconds(2000)),
               ScriptedReply::json(200, R"({"messages":[1]})")});
    open();
    bus->postExportRequested(model.get());
    bus->postExportRequested(model.get());
    ASSERT_EQ(view->dialogs()->shownSlot(), Slot::exportProgress);
    ASSERT_TRUE(spin([&] { return server.requestsTo("GET", "/api/v1/sessions/c1/export").size() == 1; }));
    settle();
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/sessions/c1/export").size(), 1) << "one export at a time";
    QTest::keyClick(view->dialogs()->shownDialog(), Qt::Key_Escape);
    ASSERT_TRUE(spin([&] { return !view->exportFlow()->isRunning(); }));
    EXPECT_FALSE(view->dialogs()->shownDialog()) << "no alert after a cancel";
    EXPECT_EQ(view->exportFlow()->state(), velko::ConversationExportFlow::State::none);
    EXPECT_FALSE(QFile::exists(destination->path));

    bus->postExportRequested(model.get());
    ASSERT_TRUE(spin([&] { return QFile::exists(destination->path); }));
    const auto requests = server.requestsTo("GET", "/api/v1/sessions/c1/export");
    EXPECT_EQ(requests.last().queryItem(QStringLiteral("format")), QStringLiteral("json"));
    QFile file(destination->path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(R"({"messages":[1]})"));
    ASSERT_TRUE(spin([&] { return !view->dialogs()->shownDialog(); }));
}

TEST_F(ConversationToolsTest, ConnectAServiceOpensTheSheetForTheAgentAndItsModelClosesWithIt)
{
    std::shared_ptr<velko::ContextualConnectionModel> connection;
    QString agentName;
    sheets.connectService = [&](const std::shared_ptr<velko::ContextualConnectionModel> &model, const QString &name,
                                QWidget *parent) {
        connection = model;
        agentName = name;
        return new QDialog(parent);
    };
    open();
    bus->postComposerCommandRequested(model.get(), velko::ComposerCommandRequest{"connectService", {}, {}, {}});
    ASSERT_TRUE(connection);
    EXPECT_EQ(view->dialogs()->shownSlot(), Slot::tool);
    EXPECT_EQ(agentName, QStringLiteral("Agent"));
    EXPECT_EQ(connection->source().agentID, model->agentId());
    EXPECT_EQ(connection->source().sessionID, QStringLiteral("c1"));
    EXPECT_FALSE(connection->source().runID) << "no run waits: nothing to resume";
    EXPECT_TRUE(connection->canConnect());
    EXPECT_TRUE(connection->isOpen());

    // Closed by the person: once the sheet lets go too, the model is closed.
    const std::shared_ptr<velko::AgentConfiguration> configuration = connection->configuration();
    view->dialogs()->shownDialog()->reject();
    EXPECT_FALSE(view->tools()->presentation());
    EXPECT_TRUE(connection->isOpen());
    connection.reset();
    EXPECT_TRUE(configuration->isClosed());
}

TEST_F(ConversationToolsTest, AConnectionVerifiedForTheWaitingRunResumesThatRun)
{
    std::shared_ptr<velko::ContextualConnectionModel> connection;
    sheets.connectService = [&](const std::shared_ptr<velko::ContextualConnectionModel> &model, const QString &,
                                QWidget *parent) {
        connection = model;
        return new QDialog(parent);
    };
    server.on("GET", "/api/v1/integrations/catalog",
              ScriptedReply::json(200, R"({"connectors":[{"id":"sentry","name":"Sentry"}]})"));
    server.on("GET", "/api/v1/integrations",
              ScriptedReply::json(200, R"({"integrations":[{"id":"i1","connector_id":"sentry","status":"active"}]})"));
    server.on("GET", "/api/v1/agents/a1/integrations", ScriptedReply::json(200, R"({"integrations":[]})"));
    server.on("POST", "/api/v1/runs/r1/resume", ScriptedReply::json(200, R"({"resumed":true,"run_id":"r1"})"));
    open();
    model->setLive(
        velko::LiveRun::started(QStringLiteral("r1"), velko::RunStatusValue(velko::RunStatusValue::Kind::paused)));
    ASSERT_TRUE(model->canResumeRun());
    bus->postComposerCommandRequested(model.get(), velko::ComposerCommandRequest{"connectService", {}, {}, {}});
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->source().runID, QStringLiteral("r1"));
    EXPECT_EQ(connection->source().pendingID, QStringLiteral("r1:integration"));

    connection->load();
    ASSERT_TRUE(spin([&] { return connection->catalog().isLoaded() && connection->connections().isLoaded(); }));
    connection->selectConnector(QStringLiteral("sentry"));
    connection->useConnection(connection->connectionsForSelectedConnector().value(0));
    ASSERT_TRUE(spin([&] { return !connection->isWorking(); }));
    ASSERT_TRUE(connection->canResume());
    connection->resumeRun(QStringLiteral("i1"), QStringLiteral("sentry"));
    ASSERT_TRUE(spin([&] { return server.requestsTo("POST", "/api/v1/runs/r1/resume").size() == 1; }));
    EXPECT_TRUE(connection->hasResumed());
}

TEST_F(ConversationToolsTest, ConnectForARunThatAsksForAServiceNamesThatRunAndClosesOnceTheRunMovesOn)
{
    std::shared_ptr<velko::ContextualConnectionModel> connection;
    sheets.connectService = [&](const std::shared_ptr<velko::ContextualConnectionModel> &made, const QString &,
                                QWidget *parent) {
        connection = made;
        return new QDialog(parent);
    };
    open();
    const auto connect = [&] {
        connection.reset();
        bus->postComposerCommandRequested(model.get(), velko::ComposerCommandRequest{"connectService", {}, {}, {}});
        return connection != nullptr;
    };
    const auto closed = [&] { return !view->tools()->presentation() && !view->dialogs()->shownDialog(); };

    // The run asks for a service (the decision card's "Connect"): the sheet is for that run.
    velko::LiveRun waiting =
        velko::LiveRun::started(QStringLiteral("r1"), velko::RunStatusValue(velko::RunStatusValue::Kind::authRequired));
    waiting.pending = velko::PendingDecision(velko::PendingDecision::Integration{});
    model->setLive(waiting);
    ASSERT_TRUE(connect());
    EXPECT_EQ(connection->source().runID, QStringLiteral("r1"));
    EXPECT_EQ(connection->source().pendingID, QStringLiteral("r1:integration"));
    EXPECT_TRUE(connection->contextIsCurrent());

    // The run stops asking: the sheet closes and its model no longer acts.
    velko::LiveRun moved = waiting;
    moved.pending.reset();
    moved.status = velko::RunStatusValue(velko::RunStatusValue::Kind::running);
    model->setLive(moved);
    EXPECT_TRUE(closed());
    EXPECT_FALSE(connection->contextIsCurrent());

    // Opened while no run waits, it still belongs to the run as it was: a new run closes it.
    model->setLive(std::nullopt);
    ASSERT_TRUE(connect());
    EXPECT_FALSE(connection->source().runID);
    EXPECT_TRUE(connection->contextIsCurrent());
    model->setLive(
        velko::LiveRun::started(QStringLiteral("r2"), velko::RunStatusValue(velko::RunStatusValue::Kind::running)));
    EXPECT_TRUE(closed());
}

TEST_F(ConversationToolsTest, AHiredAgentCanBeConnectedToAServiceButKeepsItsSettingsClosed)
{
    std::shared_ptr<velko::ContextualConnectionModel> connection;
    sheets.connectService = [&](const std::shared_ptr<velko::ContextualConnectionModel> &made, const QString &,
                                QWidget *parent) {
        connection = made;
        return new QDialog(parent);
    };
    bool settingsOpened = false;
    sheets.agentSettings = [&](const std::shared_ptr<velko::AgentConfiguration> &, velko::AgentConfigurationSection,
                               QWidget *parent) {
        settingsOpened = true;
        return new QDialog(parent);
    };
    open();
    server.on("GET", "/api/v1/agents",
              ScriptedReply::json(200, R"({"items":[{"agent_id":"a1","name":"Claude Code","status":"active",)"
                                       R"("hire":{"catalog_id":"c","catalog_name":"Claude","status":"active"}}]})"));
    ASSERT_TRUE(drive<velko::AppError>(session->agents()->refreshRoster()).value);
    ASSERT_TRUE(session->agentHasHire(QStringLiteral("a1")));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("Agent · Hired · Claude"));

    for (const char *command : {"agentSettings", "integrations", "skills", "mcp"})
        bus->postComposerCommandRequested(model.get(), velko::ComposerCommandRequest{command, {}, {}, {}});
    EXPECT_FALSE(settingsOpened);
    EXPECT_FALSE(view->tools()->presentation());

    bus->postComposerCommandRequested(model.get(), velko::ComposerCommandRequest{"connectService", {}, "a1", {}});
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->source().agentID, QStringLiteral("a1"));
    EXPECT_TRUE(connection->canConnect());
}

} // namespace

TEST_F(ConversationToolsTest, ScheduleFromTheComposerIsTitledByItsFirstLineAndASavedTaskShowsInTheActivity)
{
    server.on("POST", "/api/v1/sessions/c1/todos", {ScriptedReply::json(201, "{}"), ScriptedReply::empty(401)});
    open();
    const auto factory = velko::ComposerActionSheet::factory(session, {}, nullptr);
    auto sheetFor = [&](const QString &content) {
        return qobject_cast<velko::ComposerActionSheet *>(
            factory(velko::ComposerActionModel::Kind::schedule, model, content, view.get()));
    };

    const struct
    {
        QString content;
        QString title;
    } cases[] = {
        {QStringLiteral("\n   \nCall the bank\nAbout the loan"), QStringLiteral("Call the bank")},
        {QString(100, QLatin1Char('x')) + QStringLiteral("\nmore"), QString(80, QLatin1Char('x'))},
        {QStringLiteral("\n \n"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        std::unique_ptr<velko::ComposerActionSheet> sheet(sheetFor(c.content));
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->model()->title(), c.title);
        EXPECT_EQ(sheet->model()->content(), c.content) << "the whole text stays the task's note";
        sheet->reject();
    }

    int sessionEnded = 0;
    const auto previous = model->onSessionEnded;
    model->onSessionEnded = [&] { ++sessionEnded; };
    auto todoReads = [&] {
        qsizetype reads = 0;
        for (const auto &request : server.requests())
            reads += request.method == "GET" && request.path.contains("todos");
        return reads;
    };
    ASSERT_TRUE(spin([&] { return todoReads() > 0; })) << "the conversation's activity loads its tasks";
    const qsizetype readsBefore = todoReads();

    std::unique_ptr<velko::ComposerActionSheet> sheet(sheetFor(QStringLiteral("Call the bank")));
    ASSERT_TRUE(sheet);
    sheet->model()->submit();
    ASSERT_TRUE(spin([&] { return sheet->model()->state().isDone(); }));
    ASSERT_TRUE(spin([&] { return todoReads() > readsBefore; })) << "the new task is read back into the activity";
    sheet->reject();
    sheet.reset();

    sheet.reset(sheetFor(QStringLiteral("Call the bank again")));
    sheet->model()->submit();
    ASSERT_TRUE(spin([&] { return sheet->model()->state().isFailed(); }));
    EXPECT_EQ(sessionEnded, 1) << "an ended sign-in reaches the conversation's handler";
    sheet->reject();
    sheet.reset();
    model->onSessionEnded = previous;
}
