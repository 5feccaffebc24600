// The Chief of Staff's starter prompts: a choice fills the draft (after a
// blank line when it holds something, completed with ": " where the person
// goes on), sends nothing and hands the focus to the composer.
#include "app/views/company/CompanyStarterPrompts.h"

#include "tests/app/conversations/ConversationModelFixture.h"

#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

namespace {

class CompanyStarterPromptsTest : public convotest::ConversationModelFixture
{
};

TEST_F(CompanyStarterPromptsTest, AChoiceFillsTheDraftAndHandsOverTheFocus)
{
    struct Case
    {
        const char *name;
        QString draft;
        int button;
        QString expected;
    };
    const QList<Case> cases{
        {"empty draft", QString(), 0, QStringLiteral("How is the company doing?")},
        {"a line already", QStringLiteral("Hello"), 1, QStringLiteral("Hello\n\nChange what the company does: ")},
        {"blanks count as text", QStringLiteral("  "), 2, QStringLiteral("  \n\nGive the team a one-off task: ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = make(QStringLiteral("s1"));
        model->setDraftText(c.draft);
        int focused = 0;
        velko::CompanyStarterPrompts prompts(model, [&focused] { ++focused; });
        prompts.show();
        ASSERT_EQ(prompts.buttons().size(), 3);
        QTest::mouseClick(prompts.buttons()[c.button], Qt::LeftButton);
        EXPECT_EQ(model->draftText(), c.expected);
        EXPECT_EQ(focused, 1);
        EXPECT_TRUE(model->outbox().isEmpty()) << "nothing is sent";
    }
}

TEST_F(CompanyStarterPromptsTest, AReaderCannotChooseAPrompt)
{
    auto model = make(QStringLiteral("s1"), false);
    velko::CompanyStarterPrompts prompts(model, {});
    EXPECT_FALSE(prompts.isEnabled());
}

} // namespace
