// What the composer looks like: empty, with attachment chips, and with the
// list of agents open above it. VELKO_UPDATE_GOLDEN=1 writes new pictures.
#include "tests/app/views/composer/ComposerTesting.h"

#include "tests/support/app/GoldenImage.h"

#include <QtGui/QFont>
#include <QtGui/QPalette>

using namespace composertest;

namespace {

class ComposerGoldenImageTest : public ComposerFixture
{
protected:
    void SetUp() override
    {
        ComposerFixture::SetUp();
        m_look.emplace([](QPalette &light) {
            light.setColor(QPalette::Highlight, QColor(0x00, 0x64, 0xE1));
            light.setColor(QPalette::HighlightedText, Qt::white);
            light.setColor(QPalette::Link, QColor(0x00, 0x64, 0xE1));
        });
    }
    void TearDown() override
    {
        ComposerFixture::TearDown();
        m_look.reset();
    }

    static velko::DraftAttachment file(const char *id, const char *name, const char *type, qint64 size)
    {
        return velko::DraftAttachment::uploadedFile(
            {QString::fromLatin1(id), QString::fromLatin1(name), QString::fromLatin1(type), size});
    }

    std::optional<velko::test::PinnedLook> m_look;
};

TEST_F(ComposerGoldenImageTest, Empty)
{
    auto model = conversation();
    show(model, environment());
    settle();
    EXPECT_TRUE(
        velko::test::matchesGolden(composer(), velko::test::goldenPath("app/views/composer", "composer-empty")));
}

TEST_F(ComposerGoldenImageTest, WithChips)
{
    auto model = conversation();
    model->attachmentStore().setDraftAttachments(
        {file("f1", "Quarterly figures.pdf", "application/pdf", 482133), file("f2", "notes.txt", "text/plain", 2048),
         file("f3", "a very long file name that is cut in the middle.csv", "text/csv", 10)});
    model->setDraftText(QStringLiteral("Here are the files"));
    show(model, environment());
    settle();
    ASSERT_EQ(composer().chips().size(), 3);
    EXPECT_TRUE(
        velko::test::matchesGolden(composer(), velko::test::goldenPath("app/views/composer", "composer-chips")));
}

TEST_F(ComposerGoldenImageTest, WithTheMentionList)
{
    auto model = conversation();
    show(model, environment());
    type(QStringLiteral("@"));
    ASSERT_TRUE(field().isMentionListShown());
    EXPECT_TRUE(velko::test::matchesGolden(*host, velko::test::goldenPath("app/views/composer", "composer-mention")));
}

} // namespace
