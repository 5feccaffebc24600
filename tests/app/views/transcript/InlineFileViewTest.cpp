// Files inside messages, against the loopback platform: a file shows its
// record's name, a click downloads it once into the byte cache and opens the
// cached copy; a file that does not open safely, or whose download failed,
// says why under its name; a reply shows the files its tools made unless its
// text already names them.
#include "app/views/transcript/InlineFileView.h"

#include "app/views/transcript/TranscriptEntryRow.h"
#include "tests/app/files/FilesTestSupport.h"

#include <QtTest/QTest>
#include <QtWidgets/QToolButton>

namespace velko {
namespace {

using test::FilesFixture;
using test::ScriptedReply;

class InlineFileViewTest : public FilesFixture
{
protected:
    InlineFileView *make(const QString &fileId, const QString &label, bool canRead = true)
    {
        auto *view =
            new InlineFileView(fileId, label, directory, canRead, [this](const QUrl &local) { opened.append(local); });
        views.emplace_back(view);
        view->show();
        return view;
    }

    void TearDown() override
    {
        views.clear();
        FilesFixture::TearDown();
    }

    std::shared_ptr<FileDirectory> directory;
    QList<QUrl> opened;
    std::vector<std::unique_ptr<InlineFileView>> views;
};

TEST_F(InlineFileViewTest, AClickDownloadsTheFileOnceAndOpensTheCachedCopy)
{
    directory = makeDirectory(makeCache());
    server.on("GET", "/api/v1/files/f1", ScriptedReply::json(200, test::fileRecordJSON("f1", "plan.md")));
    server.on("GET", "/api/v1/files/f1/content", ScriptedReply::text(200, "# Plan\n\nShip on Friday.\n"));
    InlineFileView *view = make(QStringLiteral("f1"), QString());
    EXPECT_EQ(view->nameText(), QStringLiteral("File")) << "before the record arrives";
    ASSERT_TRUE(spin([&] { return view->nameText() == QStringLiteral("plan.md"); }));
    EXPECT_EQ(view->button()->accessibleName(), QStringLiteral("Open plan.md"));

    QTest::mouseClick(view->button(), Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return opened.size() == 1; }));
    EXPECT_EQ(contents(opened[0]), "# Plan\n\nShip on Friday.\n");
    ASSERT_TRUE(spin([&] { return view->button()->isEnabled(); }));
    QTest::mouseClick(view->button(), Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[1], opened[0]);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/files/f1/content").size(), 1) << "the second open uses the cache";
    EXPECT_TRUE(view->noteText().isEmpty());
}

TEST_F(InlineFileViewTest, AFileThatDoesNotOpenSafelyOrFailedToDownloadSaysWhy)
{
    directory = makeDirectory(makeCache());
    // A caption names the file: no record is asked for.
    server.on("GET", "/api/v1/files/script/content", ScriptedReply::text(200, "#!/bin/sh\nrm -rf ~\n"));
    server.on("GET", "/api/v1/files/gone/content", ScriptedReply::json(404, R"({"detail":"not found"})"));
    InlineFileView *script = make(QStringLiteral("script"), QStringLiteral("report.sh"));
    InlineFileView *gone = make(QStringLiteral("gone"), QStringLiteral("old.pdf"));
    EXPECT_EQ(script->nameText(), QStringLiteral("report.sh"));

    QTest::mouseClick(script->button(), Qt::LeftButton);
    QTest::mouseClick(gone->button(), Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return !script->noteText().isEmpty() && !gone->noteText().isEmpty(); }));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(script->noteText(),
              QStringLiteral("Only pictures, PDFs, text, audio and video open with another application."));
    const AppError *error = directory->downloadState(QStringLiteral("gone")).error();
    ASSERT_TRUE(error);
    EXPECT_EQ(gone->noteText(), error->title() + QStringLiteral(". ") + error->message());
    EXPECT_TRUE(server.requestsTo("GET", "/api/v1/files/script").isEmpty());
}

TEST_F(InlineFileViewTest, WithoutTheRightToReadFilesOrOutsideAWorkspaceOnlyTheNameShows)
{
    directory = makeDirectory(makeCache());
    InlineFileView *refused = make(QStringLiteral("f1"), QString(), false);
    EXPECT_FALSE(refused->button()->isEnabled());
    EXPECT_EQ(refused->nameText(), QStringLiteral("File"));
    directory.reset();
    InlineFileView *outside = make(QStringLiteral("f2"), QStringLiteral("notes.txt"));
    EXPECT_FALSE(outside->button()->isEnabled());
    EXPECT_EQ(outside->nameText(), QStringLiteral("notes.txt"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(TranscriptInlineFileIds, AReplyShowsItsToolsFilesOnceUnlessItsTextNamesThem)
{
    TranscriptEntry entry;
    entry.text = QStringLiteral("The chart is in file_abc.");
    TranscriptEntry::ToolCall first;
    first.id = QStringLiteral("c1");
    first.fileIds = {QStringLiteral("file_abc"), QStringLiteral("file_one"), QStringLiteral("file_two")};
    TranscriptEntry::ToolCall second;
    second.id = QStringLiteral("c2");
    second.fileIds = {QStringLiteral("file_two"), QStringLiteral("file_three")};
    entry.toolCalls = {first, second};
    EXPECT_EQ(TranscriptEntryRow::inlineFileIds(entry),
              QStringList({QStringLiteral("file_one"), QStringLiteral("file_two"), QStringLiteral("file_three")}));
    entry.toolCalls.clear();
    EXPECT_TRUE(TranscriptEntryRow::inlineFileIds(entry).isEmpty());
}

} // namespace
} // namespace velko
