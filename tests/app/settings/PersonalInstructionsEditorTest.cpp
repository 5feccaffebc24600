// The editor of the personal instructions: what counts as a change, the
// length limit, the save it describes, and how replies meet later edits.

#include "app/settings/PersonalInstructionsEditor.h"

#include <gtest/gtest.h>

namespace velko::test {
namespace {

PersonalInstructions instructions(const QString &text, bool enabled = true, qint64 max = 100)
{
    return PersonalInstructions{text, enabled, max, std::nullopt};
}

class PersonalInstructionsEditorTest : public ::testing::Test
{
protected:
    std::shared_ptr<PersonalInstructionsEditor> editor = makeModel<PersonalInstructionsEditor>();
};

TEST_F(PersonalInstructionsEditorTest, ANewEditorOffersNothing)
{
    EXPECT_FALSE(editor->hasChanges());
    EXPECT_FALSE(editor->isOverLimit());
    EXPECT_FALSE(editor->intent());
    editor->setText(QStringLiteral("typed before any reply"));
    EXPECT_FALSE(editor->intent());
}

TEST_F(PersonalInstructionsEditorTest, AnIntentCarriesOnlyWhatChanged)
{
    editor->reconcile(instructions(QStringLiteral("Answer in French")), std::nullopt);
    EXPECT_EQ(editor->text(), QStringLiteral("Answer in French"));

    editor->setText(QStringLiteral("  Answer in French\n"));
    EXPECT_FALSE(editor->hasChanges()); // whitespace at the ends is no change
    EXPECT_FALSE(editor->intent());

    editor->setText(QStringLiteral(" Answer in German "));
    auto intent = editor->intent();
    ASSERT_TRUE(intent);
    EXPECT_EQ(intent->changes.customInstructions, QStringLiteral(" Answer in German "));
    EXPECT_EQ(intent->changes.enabled, std::nullopt);

    editor->revert();
    editor->setEnabled(false);
    intent = editor->intent();
    ASSERT_TRUE(intent);
    EXPECT_EQ(intent->changes.customInstructions, std::nullopt);
    EXPECT_EQ(intent->changes.enabled, false);
}

TEST_F(PersonalInstructionsEditorTest, TheLimitCountsPerceivedCharacters)
{
    editor->reconcile(instructions(QString(), true, 10), std::nullopt);
    editor->setText(QStringLiteral("123456789") + QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"));
    EXPECT_FALSE(editor->isOverLimit()); // a woman technologist is one character
    EXPECT_TRUE(editor->intent());
    editor->setText(QStringLiteral("12345678901"));
    EXPECT_TRUE(editor->hasChanges());
    EXPECT_TRUE(editor->isOverLimit());
    EXPECT_FALSE(editor->intent());
}

TEST_F(PersonalInstructionsEditorTest, RevisionsCountEditsNotReplies)
{
    editor->reconcile(instructions(QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(editor->textRevision(), 0u);
    editor->setText(QStringLiteral("ab"));
    editor->setText(QStringLiteral("a"));
    EXPECT_EQ(editor->textRevision(), 2u);
    EXPECT_FALSE(editor->hasChanges());
    editor->reconcile(instructions(QStringLiteral("b"), false), std::nullopt);
    EXPECT_EQ(editor->textRevision(), 2u);
    EXPECT_EQ(editor->enabledRevision(), 0u);
}

TEST_F(PersonalInstructionsEditorTest, ASaveReplyKeepsEditsMadeAfterTheSaveStarted)
{
    editor->reconcile(instructions(QStringLiteral("one")), std::nullopt);
    editor->setText(QStringLiteral("two"));
    editor->setEnabled(false);
    const auto intent = editor->intent();
    ASSERT_TRUE(intent);
    editor->setText(QStringLiteral("three")); // typed while the save runs
    editor->reconcile(instructions(QStringLiteral("two"), false), intent);
    EXPECT_EQ(editor->text(), QStringLiteral("three"));
    EXPECT_FALSE(editor->isEnabled());
    ASSERT_TRUE(editor->baseline());
    EXPECT_EQ(editor->baseline()->text, QStringLiteral("two"));
    EXPECT_TRUE(editor->hasChanges());
}

TEST_F(PersonalInstructionsEditorTest, APlainLoadKeepsUnsavedEditsAndTakesUntouchedValues)
{
    editor->reconcile(instructions(QStringLiteral("one")), std::nullopt);
    editor->setText(QStringLiteral("mine"));
    editor->reconcile(instructions(QStringLiteral("theirs"), false), std::nullopt);
    EXPECT_EQ(editor->text(), QStringLiteral("mine"));
    EXPECT_FALSE(editor->isEnabled());
    EXPECT_EQ(editor->baseline()->text, QStringLiteral("theirs"));
}

TEST_F(PersonalInstructionsEditorTest, RevertRestoresTheBaselineAsEdits)
{
    editor->revert();
    EXPECT_EQ(editor->textRevision(), 0u);
    editor->reconcile(instructions(QStringLiteral("one"), true), std::nullopt);
    editor->setText(QStringLiteral("two"));
    editor->setEnabled(false);
    editor->revert();
    EXPECT_EQ(editor->text(), QStringLiteral("one"));
    EXPECT_TRUE(editor->isEnabled());
    EXPECT_EQ(editor->textRevision(), 2u);
    EXPECT_EQ(editor->enabledRevision(), 2u);
    EXPECT_FALSE(editor->hasChanges());
}

} // namespace
} // namespace velko::test
