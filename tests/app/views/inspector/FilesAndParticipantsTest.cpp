// The Files and Participants tabs of the inspector against the loopback
// platform: the conversation's files newest first with the names they lacked
// read on demand, opening only safe files with the desktop's application,
// saving a copy readable by its owner only; the agents taking part with what
// they did and the actions their menu offers.
#include "app/views/inspector/AgentsInspector.h"
#include "app/views/inspector/FileRow.h"
#include "app/views/inspector/FilesInspector.h"

#include "app/agents/AgentDirectory.h"
#include "app/conversations/ConversationActivity.h"
#include "app/files/FileByteCache.h"
#include "app/files/FileDirectory.h"
#include "tests/app/conversations/ConversationModelFixture.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>

namespace {

using namespace std::chrono_literals;
using convotest::ConversationModelFixture;
using convotest::ScriptedReply;
using velko::AgentsInspector;
using velko::ConversationModel;
using velko::FilesInspector;

QByteArray filesMessage(const QByteArray &id, const QByteArray &role, const QByteArray &time, const QByteArray &extra)
{
    return R"({"message_id":")" + id + R"(","role":")" + role + R"(","content":"x","run_id":"r1","timestamp":")" + time
           + R"(")" + extra + "}";
}

QByteArray filesRecord(const QByteArray &id, const QByteArray &name, const QByteArray &mime = "text/plain")
{
    return R"({"file_id":")" + id + R"(","tenant_id":"t1","filename":")" + name + R"(","mime_type":")" + mime
           + R"(","size_bytes":5,"sha256":"00","created_at":"2026-01-02T03:04:05Z"})";
}

ScriptedReply filesContent(const QByteArray &body)
{
    ScriptedReply reply = ScriptedReply::stream({convotest::SseChunk::raw(body)});
    reply.status = 200;
    reply.header("Content-Type", "application/octet-stream");
    return reply;
}

const QString filesCreatedId = QStringLiteral("00000000-0000-4000-8000-0000000000f2");
const QString filesGoneId = QStringLiteral("00000000-0000-4000-8000-0000000000f3");

class FilesAndParticipantsTest : public ConversationModelFixture
{
protected:
    void SetUp() override
    {
        ConversationModelFixture::SetUp();
        velko::FileByteCache::setEpochForTesting(0);
        server.on("GET", "/api/v1/sessions/s1/todos", ScriptedReply::json(200, R"({"todos":[]})"));
        server.on("GET", "/api/v1/runs", ScriptedReply::json(200, R"({"items":[],"has_more":false})"));
        server.on("GET", "/api/v1/missions", ScriptedReply::json(200, R"({"items":[],"total":0})"));
        server.on("GET", "/api/v1/sessions/s1/artifacts", ScriptedReply::json(200, R"({"artifacts":[]})"));
    }
    void TearDown() override
    {
        views.clear();
        if (directory)
            directory->tearDown();
        directory.reset();
        std::weak_ptr<velko::FileByteCache> gone = cache;
        cache.reset();
        spin([&] { return gone.expired(); });
        ConversationModelFixture::TearDown();
    }

    std::shared_ptr<ConversationModel> conversation(const QByteArray &messages)
    {
        server.on("GET", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, convotest::page(messages)));
        auto model = make(QStringLiteral("s1"));
        model->files = velko::makeModel<velko::ConversationFiles>(QStringLiteral("s1"), client());
        model->load();
        model->activity()->refresh();
        EXPECT_TRUE(spin([&] { return model->transcript().isLoaded() && model->activity()->tasks().isLoaded(); }));
        return model;
    }
    velko::FilesInspectorSetup filesSetup(bool canRead = true)
    {
        velko::FileByteCache::Settings settings;
        settings.root = temp.path() + QStringLiteral("/cache");
        cache = velko::makeFileByteCache(std::move(settings));
        directory = velko::makeModel<velko::FileDirectory>(client(), cache);
        velko::FilesInspectorSetup setup;
        setup.store = directory;
        setup.canReadFiles = canRead;
        setup.openExternally = [this](const QUrl &url) {
            openedExternally.append(url);
            return true;
        };
        setup.chooseSavePath = [this](QWidget *, const QString &name) {
            suggestedNames.append(name);
            if (duringChoice)
                duringChoice();
            return savePath;
        };
        return setup;
    }
    FilesInspector *showFiles(const std::shared_ptr<ConversationModel> &model, velko::FilesInspectorSetup setup)
    {
        auto view = std::make_unique<FilesInspector>(model, std::move(setup));
        view->resize(280, 600);
        view->show();
        auto *shown = view.get();
        views.push_back(std::move(view));
        QCoreApplication::processEvents();
        return shown;
    }
    velko::FileRow *rowOf(FilesInspector *view, const QString &id)
    {
        for (velko::FileRow *row : view->rows())
            if (row->file().id == id)
                return row;
        return nullptr;
    }

    QTemporaryDir temp;
    std::shared_ptr<velko::FileByteCache> cache;
    std::shared_ptr<velko::FileDirectory> directory;
    QList<QUrl> openedExternally;
    QStringList suggestedNames;
    QString savePath;
    std::function<void()> duringChoice;
    std::vector<std::unique_ptr<QWidget>> views;
};

TEST_F(FilesAndParticipantsTest, TheFilesTabListsEveryFileNewestFirstAndReadsTheNamesItLacksOnce)
{
    const QByteArray attachment = R"(,"attachments":[{"file_id":"f1","filename":"notes.txt","mime_type":"text/plain",)"
                                  R"("size_bytes":0}])";
    const QByteArray created =
        R"(,"tool_calls":[{"id":"c1","name":"write_file","status":"done",)"
        R"("output":"saved /api/v1/files/00000000-0000-4000-8000-0000000000f2/content and /api/v1/files/00000000-0000-4000-8000-0000000000f3/content"}])";
    server.on("GET", "/api/v1/files/00000000-0000-4000-8000-0000000000f2",
              ScriptedReply::json(200, filesRecord("00000000-0000-4000-8000-0000000000f2", "chart.png", "image/png")));
    server.on("GET", "/api/v1/files/00000000-0000-4000-8000-0000000000f3",
              ScriptedReply::json(404, R"({"detail":"gone"})"));
    server.on("GET", "/api/v1/sessions/s1/artifacts",
              ScriptedReply::json(200, R"({"artifacts":[{"artifact_id":"a1","run_id":"r1","name":"report.pdf",)"
                                       R"("mime_type":"application/pdf","size_bytes":2048,)"
                                       R"("created_at":"2026-01-03T00:00:00Z"}],"truncated":true})"));
    auto model = conversation(filesMessage("m1", "user", "2026-01-01T00:00:00Z", attachment) + ","
                              + filesMessage("m2", "assistant", "2026-01-02T00:00:00Z", created));
    FilesInspector *view = showFiles(model, filesSetup());
    ASSERT_TRUE(spin([&] {
        const auto *named = rowOf(view, filesCreatedId);
        const auto *gone = rowOf(view, filesGoneId);
        return view->files().size() == 4 && named && named->nameText() == QStringLiteral("chart.png") && gone
               && gone->captionText() == QStringLiteral("No longer stored");
    })) << view->files().size()
        << " " << (rowOf(view, filesCreatedId) ? rowOf(view, filesCreatedId)->nameText().toStdString() : "-") << " "
        << (rowOf(view, filesGoneId) ? rowOf(view, filesGoneId)->captionText().toStdString() : "-");
    QStringList order;
    for (const auto &file : view->files())
        order.append(file.id);
    EXPECT_EQ(order, (QStringList{"a1", filesCreatedId, filesGoneId, "f1"}))
        << "newest first, equal dates by identifier";
    EXPECT_TRUE(
        rowOf(view, QStringLiteral("f1"))->captionText().startsWith(QStringLiteral("You attached · Zero bytes")))
        << rowOf(view, QStringLiteral("f1"))->captionText().toStdString();
    EXPECT_TRUE(rowOf(view, QStringLiteral("a1"))->captionText().startsWith(QStringLiteral("Created by an agent · ")));
    EXPECT_TRUE(view->noteTexts().contains(QStringLiteral("Files of the oldest runs may be missing from this list.")));
    EXPECT_EQ(view->contextMenuTexts(filesCreatedId), (QStringList{"Open", "Quick Look", "Save As…"}));
    EXPECT_TRUE(view->contextMenuTexts(filesGoneId).isEmpty()) << "a file that is gone offers nothing";
    EXPECT_TRUE(view->contextMenuTexts(std::nullopt).isEmpty());

    // The transcript gains an entry: the artifacts are read again, the records are not.
    model->appendLocalEntry(velko::TranscriptEntry());
    spin([] { return false; }, false, 200ms);
    EXPECT_GE(server.requestsTo("GET", "/api/v1/sessions/s1/artifacts").size(), 2);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/files/00000000-0000-4000-8000-0000000000f2").size(), 1);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/files/00000000-0000-4000-8000-0000000000f3").size(), 1)
        << "a file known to be gone is not asked again";
}

TEST_F(FilesAndParticipantsTest, OnlyPicturesDocumentsAndMediaOpenWithTheDesktopsApplication)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        bool safe;
    };
    const QList<Case> cases{
        {"notes.txt", "plain words\n", true},
        {"picture.png", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"), true},
        {"report.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", true},
        {"notes", "plain words\n", true},
        {"install.sh", "#!/bin/sh\nrm -rf ~\n", false},
        {"words.sh", "plain words\n", false},
        {"launcher.desktop", "[Desktop Entry]\nExec=rm -rf ~\n", false},
        {"page.html", "<html><script>alert(1)</script></html>", false},
        {"tool",
         QByteArray("\x7f"
                    "ELF\x02\x01\x01",
                    7),
         false},
    };
    for (const Case &c : cases) {
        QFile file(temp.filePath(QString::fromUtf8(c.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        EXPECT_EQ(FilesInspector::isSafeToOpen(file.fileName()), c.safe) << c.name;
    }

    const QByteArray attachments =
        R"(,"attachments":[{"file_id":"f1","filename":"notes.txt","mime_type":"text/plain"},)"
        R"({"file_id":"f2","filename":"setup.sh","mime_type":"text/plain"}])";
    server.on("GET", "/api/v1/files/f1/content", filesContent("plain words\n"));
    server.on("GET", "/api/v1/files/f2/content", filesContent("#!/bin/sh\nrm -rf ~\n"));
    auto model = conversation(filesMessage("m1", "user", "2026-01-01T00:00:00Z", attachments));
    FilesInspector *view = showFiles(model, filesSetup());
    ASSERT_EQ(view->list()->count(), 2);
    // A double click opens; Space previews the selected file.
    for (int i = 0; i < view->list()->count(); ++i) {
        QListWidgetItem *item = view->list()->item(i);
        if (item->data(Qt::UserRole).toString() == QStringLiteral("f1"))
            emit view->list()->itemActivated(item);
    }
    ASSERT_TRUE(spin([&] { return !openedExternally.isEmpty(); }));
    EXPECT_EQ(QFileInfo(openedExternally[0].toLocalFile()).fileName(), QStringLiteral("notes.txt"));
    for (int i = 0; i < view->list()->count(); ++i) {
        if (view->list()->item(i)->data(Qt::UserRole).toString() == QStringLiteral("f2"))
            view->list()->setCurrentRow(i);
    }
    view->list()->setFocus();
    QTest::keyClick(view->list(), Qt::Key_Space);
    ASSERT_TRUE(spin([&] { return view->alert() != nullptr; }));
    EXPECT_EQ(view->alert()->text(), QStringLiteral("“setup.sh” Can't Be Opened Here"));
    EXPECT_EQ(openedExternally.size(), 1) << "a script is never handed to the desktop";
}

TEST_F(FilesAndParticipantsTest, SaveAsWritesACopyOnlyItsOwnerCanReadAndTellsWhyItCouldNot)
{
    const QByteArray attachments =
        R"(,"attachments":[{"file_id":"f1","filename":"notes.txt","mime_type":"text/plain"}])";
    server.on("GET", "/api/v1/files/f1/content", filesContent("saved words\n"));
    auto model = conversation(filesMessage("m1", "user", "2026-01-01T00:00:00Z", attachments));
    FilesInspector *view = showFiles(model, filesSetup());
    const auto file = view->actionableFile(QStringLiteral("f1"));
    ASSERT_TRUE(file);

    savePath = temp.filePath(QStringLiteral("copy.txt"));
    QFile old(savePath);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older file that is replaced");
    old.close();
    ASSERT_TRUE(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    view->saveAs(*file);
    ASSERT_TRUE(spin([&] {
        QFile copy(savePath);
        return copy.open(QIODevice::ReadOnly) && copy.readAll() == "saved words\n";
    }));
    EXPECT_EQ(suggestedNames, QStringList{"notes.txt"});
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(savePath).permissions() & (others | QFileDevice::ReadOwner | QFileDevice::WriteOwner),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        << "readable and writable by its owner only";
    EXPECT_EQ(QDir(temp.path()).entryList({QStringLiteral("copy.txt*")}, QDir::Files | QDir::Hidden).size(), 1)
        << "no staged file is left behind";

    savePath = temp.filePath(QStringLiteral("missing-folder/copy.txt"));
    view->saveAs(*file);
    ASSERT_TRUE(spin([&] { return view->alert() != nullptr; }));
    EXPECT_EQ(view->alert()->text(), QStringLiteral("Couldn't Save “notes.txt”"));
    view->alert()->close();

    // The tab closes while the person chooses the place: nothing is written.
    savePath = temp.filePath(QStringLiteral("late.txt"));
    duringChoice = [view]() { view->hide(); };
    view->saveAs(*file);
    spin([] { return false; }, false, 200ms);
    EXPECT_FALSE(QFileInfo::exists(savePath));
}

TEST_F(FilesAndParticipantsTest, TheSelectedFilePublishesItsCommandsAndALaterQuickLookReplacesAWaitingOne)
{
    const QByteArray attachments =
        R"(,"attachments":[{"file_id":"f1","filename":"notes.txt","mime_type":"text/plain"},)"
        R"({"file_id":"f2","filename":"more.txt","mime_type":"text/plain"}])";
    server.on("GET", "/api/v1/files/f1/content", filesContent("first\n").after(400ms));
    server.on("GET", "/api/v1/files/f2/content", filesContent("second\n"));
    auto model = conversation(filesMessage("m1", "user", "2026-01-01T00:00:00Z", attachments));
    FilesInspector *view = showFiles(model, filesSetup());
    ASSERT_EQ(view->list()->count(), 2);
    EXPECT_FALSE(view->selectedFileActions()) << "nothing selected";
    const auto select = [&](const QString &id) {
        for (int i = 0; i < view->list()->count(); ++i)
            if (view->list()->item(i)->data(Qt::UserRole).toString() == id)
                view->list()->setCurrentRow(i);
    };
    int published = 0;
    QObject::connect(view, &FilesInspector::fileActionsChanged, view, [&published]() { ++published; });
    select(QStringLiteral("f1"));
    EXPECT_GE(published, 1);
    const auto actions = view->selectedFileActions();
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->id, QStringLiteral("f1"));
    EXPECT_TRUE(actions->canOpen);
    EXPECT_FALSE(actions->canQuickLook.has_value());
    EXPECT_FALSE(actions->canPrint);
    EXPECT_FALSE(actions->shareURL.has_value());
    // The focus inside the tab finds the bundle, as the menu commands do.
    view->list()->setFocus();
    const auto focused = velko::focusedBundle(view->list(), &velko::FocusedActionPublisher::fileActions);
    ASSERT_TRUE(focused);
    EXPECT_EQ(*focused, *actions);

    // Quick Look of f1 waits for its download; asking for f2 meanwhile shows f2 only.
    actions->quickLook();
    spin([] { return false; }, false, 50ms);
    view->quickLook(*view->actionableFile(QStringLiteral("f2")));
    spin([] { return false; }, false, 700ms);
    ASSERT_EQ(openedExternally.size(), 1);
    EXPECT_EQ(QFileInfo(openedExternally[0].toLocalFile()).fileName(), QStringLiteral("more.txt"));

    // Selecting another file drops a Quick Look still waiting.
    openedExternally.clear();
    directory->byteCache()->clear();
    view->quickLook(*view->actionableFile(QStringLiteral("f1")));
    select(QStringLiteral("f2"));
    spin([] { return false; }, false, 700ms);
    EXPECT_TRUE(openedExternally.isEmpty());
    actions->open();
    ASSERT_TRUE(spin([&] { return !openedExternally.isEmpty(); })) << "a bundle's open still acts on its file";
    EXPECT_EQ(QFileInfo(openedExternally[0].toLocalFile()).fileName(), QStringLiteral("notes.txt"));
}

TEST_F(FilesAndParticipantsTest, ADraggedRowCarriesItsFileFetchedOnlyWhenTheDropAsksForIt)
{
    const QByteArray created = R"(,"attachments":[{"file_id":"f1","filename":"notes.txt","mime_type":"text/plain"}],)"
                               R"("tool_calls":[{"id":"c1","name":"write_file","status":"done",)"
                               R"("output":"saved /api/v1/files/00000000-0000-4000-8000-0000000000f3/content"}])";
    server.on("GET", "/api/v1/files/f1/content", filesContent("dragged words\n"));
    server.on("GET", "/api/v1/files/00000000-0000-4000-8000-0000000000f3",
              ScriptedReply::json(404, R"({"detail":"gone"})"));
    auto model = conversation(filesMessage("m1", "user", "2026-01-01T00:00:00Z", created));
    FilesInspector *view = showFiles(model, filesSetup());
    ASSERT_TRUE(spin([&] { return rowOf(view, filesGoneId) && rowOf(view, filesGoneId)->isGone(); }));
    EXPECT_FALSE(view->dragData(filesGoneId)) << "a file that is gone can't be dragged";

    std::unique_ptr<QMimeData> data(view->dragData(QStringLiteral("f1")));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->formats(), QStringList{"text/uri-list"});
    EXPECT_TRUE(server.requestsTo("GET", "/api/v1/files/f1/content").isEmpty()) << "nothing is fetched before the drop";
    const QList<QUrl> urls = data->urls();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(QFileInfo(urls[0].toLocalFile()).fileName(), QStringLiteral("notes.txt"));
    QFile dropped(urls[0].toLocalFile());
    ASSERT_TRUE(dropped.open(QIODevice::ReadOnly));
    EXPECT_EQ(dropped.readAll(), "dragged words\n");
    EXPECT_EQ(QString::fromLatin1(data->data(QStringLiteral("text/uri-list"))).trimmed(),
              QString::fromLatin1(urls[0].toEncoded()));
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/files/f1/content").size(), 1);

    // A sign-out meanwhile (the file cache's epoch moves): nothing is handed over.
    std::unique_ptr<QMimeData> late(view->dragData(QStringLiteral("f1")));
    velko::FileByteCache::setEpochForTesting(1);
    EXPECT_TRUE(late->urls().isEmpty());

    std::unique_ptr<QMimeData> refused(showFiles(model, filesSetup(false))->dragData(QStringLiteral("f1")));
    EXPECT_FALSE(refused) << "without the right to read files no row is dragged";
}

TEST_F(FilesAndParticipantsTest, WithoutTheRightToReadFilesNothingIsFetchedAndTheTabSaysWhy)
{
    const QByteArray created = R"(,"tool_calls":[{"id":"c1","name":"write_file","status":"done",)"
                               R"("output":"saved /api/v1/files/00000000-0000-4000-8000-0000000000f2/content"}])";
    auto model = conversation(filesMessage("m2", "assistant", "2026-01-02T00:00:00Z", created));
    FilesInspector *view = showFiles(model, filesSetup(false));
    spin([] { return false; }, false, 150ms);
    EXPECT_TRUE(server.requestsTo("GET", "/api/v1/files/00000000-0000-4000-8000-0000000000f2").isEmpty());
    EXPECT_TRUE(view->noteTexts().contains(QStringLiteral("This sign-in isn't allowed to open files.")));
    EXPECT_TRUE(view->contextMenuTexts(filesCreatedId).isEmpty());
    EXPECT_EQ(rowOf(view, filesCreatedId)->nameText(), QStringLiteral("File"));
}

TEST_F(FilesAndParticipantsTest, ParticipantsShowWhatEachAgentDidAndOfferWhatTheKeyAllows)
{
    const auto todo = [](const QByteArray &id, const QByteArray &agent) {
        return R"({"todo_id":")" + id + R"(","session_id":"s1","tenant_id":"t1","title":"Task )" + id
               + R"(","status":"pending","assign_agent_id":")" + agent
               + R"(","created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z"})";
    };
    server.on("GET", "/api/v1/sessions/s1/todos",
              ScriptedReply::json(200, R"({"todos":[)" + todo("t1", "a2") + "," + todo("t2", "a2") + ","
                                           + todo("t3", "pc") + "," + todo("t4", "lost") + "]}"));
    server.on("GET", "/api/v1/agents/a1",
              ScriptedReply::json(200, R"({"agent_id":"a1","name":"Chief","status":"active"})"));
    server.on("GET", "/api/v1/agents/a2",
              ScriptedReply::json(200, R"({"agent_id":"a2","name":"Researcher","status":"active"})"));
    server.on("GET", "/api/v1/agents/pc",
              ScriptedReply::json(200, R"({"agent_id":"pc","name":"Studio PC","status":"active",)"
                                       R"("execution_mode":"bridge"})"));
    server.on("GET", "/api/v1/agents/lost", ScriptedReply::json(404, R"({"detail":"gone"})"));
    auto model = conversation({});
    auto agents = velko::makeModel<velko::AgentDirectory>(client());
    QStringList talked;
    const auto setupFor = [&](QSet<QString> scopes) {
        velko::AgentsInspectorSetup setup;
        setup.agents = agents;
        setup.scopes = std::move(scopes);
        setup.headAgentId = QStringLiteral("a1");
        setup.agentName = [](const std::optional<QString> &id) {
            return id == QStringLiteral("a1") ? QStringLiteral("Chief") : QStringLiteral("Someone");
        };
        setup.canTalk = [](const QString &) { return true; };
        setup.talk = [&talked](const QString &id) { talked.append(id); };
        setup.showAgent = [](const QString &) {};
        return setup;
    };
    auto view = std::make_unique<AgentsInspector>(model, setupFor({QStringLiteral("*")}));
    view->show();
    ASSERT_TRUE(spin([&] {
        const auto rows = view->rowTexts();
        return rows.size() == 4 && rows[1].first == QStringLiteral("Researcher")
               && rows[3].second == QStringLiteral("This agent no longer exists")
               && rows[2].second.startsWith(QStringLiteral("Local machine"));
    }));
    const auto rows = view->rowTexts();
    EXPECT_EQ(rows[0], (QPair<QString, QString>{"Chief", "AI agent · Chief of Staff"}));
    EXPECT_EQ(rows[1].second, QStringLiteral("AI agent · 2 tasks assigned"));
    EXPECT_EQ(rows[2].second, QStringLiteral("Local machine · 1 task assigned"));
    EXPECT_EQ(rows[3].first, QStringLiteral("Agent"));
    EXPECT_TRUE(view->noteTexts().isEmpty()) << view->noteTexts().join('|').toStdString();
    EXPECT_EQ(view->menuTexts(QStringLiteral("a1")), QStringList{"Show Agent"}) << "no talking to the own agent";
    EXPECT_EQ(view->menuTexts(QStringLiteral("a2")), (QStringList{"Show Agent", "Talk Directly"}));
    EXPECT_EQ(view->menuTexts(QStringLiteral("pc")), QStringList{"Show Agent"}) << "a machine is not talked to";
    EXPECT_TRUE(view->menuTexts(QStringLiteral("lost")).isEmpty());
    view->triggerMenuEntry(QStringLiteral("a2"), QStringLiteral("Talk Directly"));
    EXPECT_EQ(talked, QStringList{"a2"});

    // A key that may read neither agents nor memory loads no profile and says so.
    auto blind = std::make_unique<AgentsInspector>(model, setupFor({QStringLiteral("sessions:read")}));
    auto fresh = velko::makeModel<velko::AgentDirectory>(client());
    blind.reset();
    auto setup = setupFor({QStringLiteral("sessions:read")});
    setup.agents = fresh;
    blind = std::make_unique<AgentsInspector>(model, setup);
    blind->show();
    spin([] { return false; }, false, 100ms);
    EXPECT_TRUE(fresh->agents().isEmpty()) << "no profile is requested";
    EXPECT_EQ(blind->noteTexts(),
              (QStringList{"This key can't read agent profiles, so other agents show without names.",
                           "This sign-in isn't allowed to see agents' memory."}));
    EXPECT_FALSE(blind->menuTexts(QStringLiteral("a2")).contains(QStringLiteral("Show Agent")));
    agents->tearDown();
    fresh->tearDown();
}

} // namespace
