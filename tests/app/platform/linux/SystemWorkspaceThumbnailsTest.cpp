#include "app/platform/linux/SystemWorkspaceThumbnails.h"

#include "sdk/core/async/TaskHandle.h"
#include "tests/support/SpinUntil.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include <gtest/gtest.h>

using velko::SystemWorkspaceThumbnails;

namespace {

class SystemWorkspaceThumbnailsTest : public ::testing::Test
{
protected:
    std::optional<QImage> thumbnail(const QString &path, QSizeF size = QSizeF(40, 30), qreal scale = 2)
    {
        auto task = vrax::spawn(thumbnails.image(QUrl::fromLocalFile(path), size, scale, QUuid::createUuid()));
        EXPECT_TRUE(velkotest::spinUntil([&task]() { return task.isDone(); }, std::chrono::seconds(10)));
        return task.isDone() ? task.takeResult() : std::nullopt;
    }

    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QTemporaryDir dir;
    SystemWorkspaceThumbnails thumbnails;
};

TEST_F(SystemWorkspaceThumbnailsTest, PicturesAreScaledToTheRowKeepingTheirShape)
{
    QImage picture(800, 400, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString path = dir.filePath(QStringLiteral("wide.png"));
    ASSERT_TRUE(picture.save(path));
    const auto image = thumbnail(path, QSizeF(40, 30), 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(80, 40));
    EXPECT_EQ(image->pixelColor(10, 10), QColor(Qt::blue));
}

TEST_F(SystemWorkspaceThumbnailsTest, APDFShowsItsFirstPageAndTextItsFirstLines)
{
    const QString pdf = dir.filePath(QStringLiteral("doc.pdf"));
    {
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, 2000, 2000), Qt::black);
    }
    const auto page = thumbnail(pdf);
    ASSERT_TRUE(page);
    EXPECT_LE(page->width(), 80);
    EXPECT_LE(page->height(), 60);
    EXPECT_GT(page->width() * page->height(), 0);

    const auto text = thumbnail(write(QStringLiteral("notes.txt"), "first line\nsecond line\n"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), QSize(80, 60));
}

TEST_F(SystemWorkspaceThumbnailsTest, OtherFilesGetNoThumbnailNeverATypeIcon)
{
    EXPECT_FALSE(thumbnail(write(QStringLiteral("archive.zip"), QByteArray("PK\x03\x04", 4) + QByteArray(100, '\0'))));
    EXPECT_FALSE(thumbnail(write(QStringLiteral("broken.png"), "not a picture")));
    EXPECT_FALSE(thumbnail(dir.filePath(QStringLiteral("missing.png"))));
}

TEST_F(SystemWorkspaceThumbnailsTest, ACancelledRequestAnswersNothingAtOnce)
{
    QImage picture(4000, 4000, QImage::Format_RGB32);
    picture.fill(Qt::green);
    const QString path = dir.filePath(QStringLiteral("big.png"));
    ASSERT_TRUE(picture.save(path));
    const QUuid id = QUuid::createUuid();
    auto task = vrax::spawn(thumbnails.image(QUrl::fromLocalFile(path), QSizeF(40, 40), 2, id));
    thumbnails.cancel(id);
    thumbnails.cancel(id); // a second cancel changes nothing
    ASSERT_TRUE(velkotest::spinUntil([&task]() { return task.isDone(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(task.takeResult());
}

} // namespace
