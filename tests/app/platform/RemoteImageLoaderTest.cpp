#include "app/platform/RemoteImageLoader.h"

#include "tests/support/LoopbackServer.h"

#include <QtCore/QBuffer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace velko {
namespace {

QByteArray png(QSize size, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct LoadResult
{
    bool done = false;
    QImage image;
};

LoadResult load(RemoteImageLoader &loader, const QUrl &url, QSize fit = QSize(840, 640))
{
    LoadResult result;
    QObject context;
    loader.load(url, fit, &context, [&result](const QImage &image) {
        result.done = true;
        result.image = image;
    });
    (void)QTest::qWaitFor([&result] { return result.done; }, 10000);
    return result;
}

class RemoteImageLoaderTest : public ::testing::Test
{
protected:
    ~RemoteImageLoaderTest() override { network.clearConnectionCache(); }

    test::LoopbackServer server;
    QNetworkAccessManager network;
};

TEST_F(RemoteImageLoaderTest, FetchesOnlyHttps)
{
    server.on("GET", "/cat.png", test::ScriptedReply::text(200, png(QSize(4, 4)), "image/png"));
    RemoteImageLoader loader(&network);
    const LoadResult refused = load(loader, server.url(QStringLiteral("/cat.png")));
    EXPECT_TRUE(refused.done);
    EXPECT_TRUE(refused.image.isNull());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(RemoteImageLoaderTest, DecodesAndFitsAPicture)
{
    server.on("GET", "/wide.png", test::ScriptedReply::text(200, png(QSize(2000, 500)), "image/png"));
    RemoteImageLoader loader(&network);
    loader.setAllowedSchemes({QStringLiteral("http")});
    const LoadResult loaded = load(loader, server.url(QStringLiteral("/wide.png")));
    ASSERT_FALSE(loaded.image.isNull());
    EXPECT_EQ(loaded.image.size(), QSize(840, 210));
}

TEST_F(RemoteImageLoaderTest, RefusesMoreThanTwentyMegabytesAndWhatIsNoPicture)
{
    server.on("GET", "/huge",
              test::ScriptedReply::text(200, QByteArray(RemoteImageLoader::maximumBytes + 1, 'x'), "image/png"));
    server.on("GET", "/text", test::ScriptedReply::text(200, "not a picture"));
    server.on("GET", "/missing", test::ScriptedReply::empty(404));
    RemoteImageLoader loader(&network);
    loader.setAllowedSchemes({QStringLiteral("http")});
    for (const char *path : {"/huge", "/text", "/missing"})
        EXPECT_TRUE(load(loader, server.url(QString::fromLatin1(path))).image.isNull()) << path;
}

TEST(RemoteImageDecoding, RefusesPicturesWhosePixelsWouldNotFit)
{
    // 9000 × 9000 pixels take 324 MB decoded, though the file is small.
    const QByteArray bytes = png(QSize(9000, 9000), QImage::Format_Mono);
    EXPECT_LT(bytes.size(), 2 * 1024 * 1024);
    EXPECT_TRUE(RemoteImageLoader::decode(bytes, QSize(840, 640)).isNull());
    EXPECT_FALSE(RemoteImageLoader::decode(png(QSize(100, 100)), QSize(840, 640)).isNull());
}

} // namespace
} // namespace velko
