// One attached file as the strip shows it.
#include "app/views/composer/DraftAttachmentChip.h"
#include "app/views/components/ScaledFont.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

using velko::AppError;
using velko::DraftAttachment;
using velko::DraftAttachmentChip;
using velko::ErrorRecovery;

namespace {

DraftAttachment chipAttachment(const QString &name, const QString &type, std::optional<QString> source,
                               DraftAttachment::State state)
{
    DraftAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.filename = name;
    attachment.mimeType = type;
    attachment.sizeBytes = 2048;
    attachment.source = std::move(source);
    attachment.state = std::move(state);
    return attachment;
}

TEST(DraftAttachmentChip, APictureFromAFileShowsItsThumbnailAndEverythingElseItsTypesIcon)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("photo.png"));
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(png));
    const auto uploaded = DraftAttachment::State::uploaded(QStringLiteral("f1"));
    const struct
    {
        DraftAttachment attachment;
        bool thumbnail;
    } cases[] = {
        {chipAttachment(QStringLiteral("photo.png"), QStringLiteral("image/png"), png, uploaded), true},
        {chipAttachment(QStringLiteral("Pasted Image.png"), QStringLiteral("image/png"), std::nullopt, uploaded),
         false},
        {chipAttachment(QStringLiteral("notes.txt"), QStringLiteral("text/plain"), png, uploaded), false},
        {chipAttachment(QStringLiteral("blob"), QStringLiteral("x-nothing/known"), std::nullopt, uploaded), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.attachment.filename.toStdString());
        DraftAttachmentChip chip(c.attachment, {});
        EXPECT_EQ(chip.showsThumbnail(), c.thumbnail);
        EXPECT_FALSE(chip.preview().isNull());
    }
}

TEST(DraftAttachmentChip, AFailedUploadOffersTryAgainOnlyWhenItCanSucceed)
{
    const QString source = QStringLiteral("/tmp/a.txt");
    const struct
    {
        const char *name;
        AppError error;
        std::optional<QString> source;
        bool retry;
    } cases[] = {
        {"retry", AppError(AppError::Kind::serverUnavailable, ErrorRecovery::retry()), source, true},
        {"retry after", AppError(AppError::Kind::rateLimited, ErrorRecovery::retryAfter(5)), source, true},
        {"two-factor", AppError(AppError::Kind::mfaRequired, ErrorRecovery::none()), source, true},
        {"too large", AppError(AppError::Kind::payloadTooLarge, ErrorRecovery::retry()), source, false},
        {"pasted data", AppError(AppError::Kind::serverUnavailable, ErrorRecovery::retry()), std::nullopt, false},
        {"no recovery", AppError(AppError::Kind::noPermission, ErrorRecovery::none()), source, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DraftAttachmentChip chip(chipAttachment(QStringLiteral("a.txt"), QStringLiteral("text/plain"), c.source,
                                                DraftAttachment::State::failed(c.error)),
                                 {});
        EXPECT_EQ(chip.offersRetry(), c.retry);
        EXPECT_EQ(chip.statusText(), c.error.title());
        EXPECT_TRUE(chip.errorActions());
    }
}

TEST(DraftAttachmentChip, SizesFollowTheTextScale)
{
    QWidget window;
    velko::setContentTextScale(&window, 1.5);
    auto *chip = new DraftAttachmentChip(chipAttachment(QString(80, QLatin1Char('n')), QStringLiteral("text/plain"),
                                                        std::nullopt, DraftAttachment::State::uploading()),
                                         {}, &window);
    chip->setAttachment(chipAttachment(QString(81, QLatin1Char('n')), QStringLiteral("text/plain"), std::nullopt,
                                       DraftAttachment::State::uploading()));
    const auto labels = chip->findChildren<QLabel *>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.first()->size(), QSize(36, 36)); // the icon
    bool nameCapped = false;
    for (const QLabel *label : labels)
        nameCapped = nameCapped || label->maximumWidth() == 270;
    EXPECT_TRUE(nameCapped);
    EXPECT_EQ(chip->statusText(), QStringLiteral("Uploading…"));
}

} // namespace
