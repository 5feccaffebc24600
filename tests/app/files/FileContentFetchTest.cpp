// A file's content served from another host: the download follows the
// platform's redirect, and the other host never sees the key.
#include "app/files/FileContentFetch.h"

#include "tests/app/files/FilesTestSupport.h"

using velko::test::FilesFixture;
using velko::test::LoopbackServer;
using velko::test::ScriptedReply;

namespace {

class FileContentFetchTest : public FilesFixture
{
protected:
    void TearDown() override
    {
        FilesFixture::TearDown();
        storage.stop();
    }

    LoopbackServer storage; // another origin: where the platform keeps the bytes
};

TEST_F(FileContentFetchTest, ARedirectToAnotherHostIsFollowedWithoutTheKey)
{
    server.on("GET", "/api/v1/files/f1/content",
              ScriptedReply::empty(302).header("Location", storage.url("/blobs/f1?sig=abc").toEncoded()));
    storage.on("GET", "/blobs/f1", ScriptedReply::text(200, "stored bytes", "application/octet-stream"));
    auto cache = makeCache();

    const velko::FetchedContent fetched = await(velko::fetchFileContent(
        cache, client(), QStringLiteral("f1"), QStringLiteral("f1"), QStringLiteral("a.txt"), std::nullopt));
    EXPECT_EQ(contents(fetched.url), "stored bytes");
    EXPECT_EQ(fetched.bytes, 12);

    const auto asked = storage.requestsTo("GET", "/blobs/f1");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().queryItem(QStringLiteral("sig")), QStringLiteral("abc"));
    EXPECT_FALSE(asked.first().hasHeader("authorization"));
    ASSERT_EQ(server.requestsTo("GET", "/api/v1/files/f1/content").size(), 1);
    EXPECT_TRUE(server.requestsTo("GET", "/api/v1/files/f1/content").first().hasHeader("authorization"));
}

} // namespace
