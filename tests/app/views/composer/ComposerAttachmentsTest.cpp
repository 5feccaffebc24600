// Files reaching the draft from the composer: a pasted picture, copied files,
// a drop, the file chooser, and the chips they show as.
#include "tests/app/views/composer/ComposerTesting.h"

#include "app/views/composer/DraftAttachmentChip.h"

#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QDropEvent>
#include <QtGui/QImage>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>

using namespace composertest;

namespace {

QByteArray composerUploaded(const QByteArray &fileId)
{
    return R"({"file_id":")" + fileId
           + R"(","tenant_id":"t","filename":"f","mime_type":"image/png","size_bytes":5,"sha256":"x","created_at":"2026-12-17T02:00:00Z","url":"https://f"})";
}

class ComposerAttachmentsTest : public ComposerFixture
{
protected:
    void SetUp() override
    {
        ComposerFixture::SetUp();
        server.on("POST", "/api/v1/files", ScriptedReply::json(201, composerUploaded("file-1")));
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }

    static QImage picture()
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image;
    }

    QStringList chipNames() const
    {
        QStringList names;
        for (const velko::DraftAttachmentChip *chip : composer().chips())
            names.append(chip->attachment().filename);
        return names;
    }
};

TEST_F(ComposerAttachmentsTest, APastedPictureBecomesThePastedImageChip)
{
    auto model = conversation();
    show(model, environment());
    type(QStringLiteral("see "));
    auto *data = new QMimeData;
    data->setImageData(picture());
    QApplication::clipboard()->setMimeData(data);
    press(Qt::Key_V, Qt::ControlModifier);

    ASSERT_EQ(chipNames(), QStringList{QStringLiteral("Pasted Image.png")});
    const auto &attachment = model->attachmentStore().draftAttachments().first();
    EXPECT_EQ(attachment.mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(field().toPlainText(), QStringLiteral("see ")); // nothing typed into the text
    EXPECT_TRUE(composer().attachmentStrip()->isVisible());
    ASSERT_TRUE(spin([&] { return model->attachmentStore().draftAttachments().first().isUploaded(); }));
    settle();
    EXPECT_FALSE(composer().chips().first()->statusText().isEmpty());
}

TEST_F(ComposerAttachmentsTest, APictureWithTextPastesTheTextAndCopiedFilesAllAttachInOrder)
{
    auto model = conversation();
    show(model, environment());
    auto *both = new QMimeData;
    both->setImageData(picture());
    both->setText(QStringLiteral("caption"));
    QApplication::clipboard()->setMimeData(both);
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field().toPlainText(), QStringLiteral("caption"));
    EXPECT_TRUE(chipNames().isEmpty());

    const QString a = writeFile(QStringLiteral("a.txt"), "alpha");
    const QString b = writeFile(QStringLiteral("b.txt"), "beta");
    auto *files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(a), QUrl(QStringLiteral("https://example.com/c.txt")), QUrl::fromLocalFile(b)});
    QApplication::clipboard()->setMimeData(files);
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(chipNames(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    EXPECT_EQ(field().toPlainText(), QStringLiteral("caption"));
}

TEST_F(ComposerAttachmentsTest, AComposerThatMayNotAttachLeavesThePasteToTheText)
{
    auto model = conversation(/*canAttachFiles=*/false);
    show(model, environment());
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(writeFile(QStringLiteral("a.txt"), "alpha"))});
    QApplication::clipboard()->setMimeData(data);
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(chipNames().isEmpty());
    EXPECT_FALSE(composer().command(ComposerCommandID::files).isEnabled);
}

TEST_F(ComposerAttachmentsTest, ADropTakesOnlyLocalFiles)
{
    auto model = conversation();
    ComposerView &view = show(model, environment());
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha");
    const auto drop = [&](const QList<QUrl> &urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPointF at(view.width() / 2.0, view.height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &enter);
        EXPECT_TRUE(view.isDropTargeted());
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &dropped);
        EXPECT_FALSE(view.isDropTargeted());
        settle();
        return dropped.isAccepted();
    };
    drop({QUrl(QStringLiteral("https://example.com/a.txt"))}); // a web address attaches nothing and says so
    EXPECT_TRUE(chipNames().isEmpty());
    EXPECT_EQ(view.noteLabel()->toolTip(), QStringLiteral("A dropped item couldn’t be read. Try dragging it again."));
    EXPECT_TRUE(drop({QUrl::fromLocalFile(a)}));
    EXPECT_EQ(chipNames(), QStringList{QStringLiteral("a.txt")});
}

TEST_F(ComposerAttachmentsTest, FilesChosenAfterTheConversationChangedAreDropped)
{
    auto model = conversation();
    ComposerView &view = show(model, environment());
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha");
    view.runCommand(ComposerCommandID::files);
    QFileDialog *importer = view.fileImporter();
    ASSERT_TRUE(importer);
    // A second pick cannot open while one is open.
    view.openFileImporter();
    EXPECT_EQ(view.findChildren<QFileDialog *>().size(), 1);
    emit importer->filesSelected({a});
    settle();
    EXPECT_EQ(chipNames(), QStringList{QStringLiteral("a.txt")});

    view.runCommand(ComposerCommandID::files);
    QPointer<QFileDialog> late = view.fileImporter();
    ASSERT_TRUE(late);
    ComposerEnvironment elsewhere = environment();
    elsewhere.selection = velko::ConversationSelection::session(QStringLiteral("s2"));
    view.setEnvironment(elsewhere);
    if (late)
        emit late->filesSelected({writeFile(QStringLiteral("b.txt"), "beta")});
    settle();
    EXPECT_EQ(chipNames(), QStringList{QStringLiteral("a.txt")});
}

TEST_F(ComposerAttachmentsTest, RemovingAChipTakesTheFileFromTheDraft)
{
    auto model = conversation();
    model->attachmentStore().setDraftAttachments(
        {velko::DraftAttachment::uploadedFile(
             {QStringLiteral("f1"), QStringLiteral("one.txt"), QStringLiteral("text/plain"), 3}),
         velko::DraftAttachment::uploadedFile(
             {QStringLiteral("f2"), QStringLiteral("two.txt"), QStringLiteral("text/plain"), 3})});
    show(model, environment());
    ASSERT_EQ(chipNames(), (QStringList{QStringLiteral("one.txt"), QStringLiteral("two.txt")}));
    auto *remove = composer().chips().first()->removeButton();
    EXPECT_EQ(remove->accessibleName(), QStringLiteral("Remove one.txt"));
    QTest::mouseClick(remove, Qt::LeftButton);
    settle();
    EXPECT_EQ(chipNames(), QStringList{QStringLiteral("two.txt")});
    EXPECT_EQ(model->attachmentStore().draftAttachments().size(), 1);
}

} // namespace
