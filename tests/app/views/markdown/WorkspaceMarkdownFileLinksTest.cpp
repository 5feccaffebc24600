// The workspace's files behind the file links of a reply, against the
// loopback platform: the file is downloaded once into the byte cache and
// opened in an artifact window titled after it; a failure is reported with
// the error the files model recorded.
#include "app/views/markdown/WorkspaceMarkdownFileLinks.h"

#include "tests/app/files/FilesTestSupport.h"

#include <QtCore/QFileInfo>

namespace velko {
namespace {

using test::FilesFixture;
using test::ScriptedReply;

class WorkspaceMarkdownFileLinksTest : public FilesFixture
{
protected:
    // Opens a file through the links and waits for the outcome.
    std::optional<AppError> open(WorkspaceMarkdownFileLinks &links, const QString &fileId)
    {
        bool finished = false;
        std::optional<AppError> outcome;
        links.openFile(fileId, [&](std::optional<AppError> error) {
            finished = true;
            outcome = std::move(error);
        });
        EXPECT_TRUE(spin([&finished] { return finished; })) << "the opening did not end";
        return outcome;
    }

    QList<ArtifactReference> opened;
    WorkspaceMarkdownFileLinks::OpenArtifact recordOpened()
    {
        return [this](const ArtifactReference &file) { opened.append(file); };
    }
};

TEST_F(WorkspaceMarkdownFileLinksTest, OpensTheDownloadedFileTitledAfterItsRecordOrItsName)
{
    FileByteCache::setEpochForTesting(3);
    auto directory = makeDirectory(makeCache());
    server.on("GET", "/api/v1/files/f1", ScriptedReply::json(200, test::fileRecordJSON("f1", "plan.md")));
    server.on("GET", "/api/v1/files/f1/content", ScriptedReply::text(200, "# Plan"));
    server.on("GET", "/api/v1/files/f2", ScriptedReply::json(200, test::fileRecordJSON("f2", "notes.txt")));
    server.on("GET", "/api/v1/files/f2/content", ScriptedReply::text(200, "notes"));
    directory->requestRecords({QStringLiteral("f1")});
    ASSERT_TRUE(spin([&directory] { return directory->record(QStringLiteral("f1")).isLoaded(); }));

    WorkspaceMarkdownFileLinks links(directory, true, recordOpened());
    EXPECT_TRUE(links.canReadFiles());
    EXPECT_FALSE(open(links, QStringLiteral("f1")));
    // A file whose record is not loaded takes the name of its downloaded copy.
    EXPECT_FALSE(open(links, QStringLiteral("f2")));

    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].title, QStringLiteral("plan.md"));
    EXPECT_EQ(contents(opened[0].url), "# Plan");
    EXPECT_EQ(opened[0].cacheEpoch, 3);
    EXPECT_TRUE(opened[1].url.isLocalFile());
    EXPECT_EQ(opened[1].title, QFileInfo(opened[1].url.toLocalFile()).fileName());
    EXPECT_EQ(contents(opened[1].url), "notes");
    EXPECT_FALSE(WorkspaceMarkdownFileLinks(directory, false, {}).canReadFiles());
}

TEST_F(WorkspaceMarkdownFileLinksTest, AFailedDownloadReportsTheRecordedErrorAndOpensNothing)
{
    auto directory = makeDirectory(makeCache());
    server.on("GET", "/api/v1/files/gone/content", ScriptedReply::json(404, R"({"detail":"not found"})"));
    WorkspaceMarkdownFileLinks links(directory, true, recordOpened());
    const std::optional<AppError> error = open(links, QStringLiteral("gone"));
    ASSERT_TRUE(error);
    const auto download = directory->downloadState(QStringLiteral("gone"));
    const AppError *recorded = download.error();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(*error, *recorded);
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace
} // namespace velko
