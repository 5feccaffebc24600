// A template's input fields as a person meets them: the control each kind of
// input gets, what typing and the list buttons store in the answers, the
// first failure once checks show, and the platform's reasons at the field
// they name.
#include "app/views/company/TemplateField.h"

#include "sdk/core/JSONReader.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace velko {
namespace {

TemplateInput templateFieldInput(const char *key, const QByteArray &property, bool required)
{
    return TemplateInput::parse(QString::fromLatin1(key), *vrax::parseJSON(property).objectValue(), required);
}

TEST(TemplateFieldTest, EachKindGetsItsControlAndStoresWhatIsTyped)
{
    TemplateInputAnswers answers;
    const TemplateInput name = templateFieldInput("name", R"({"type":"string"})", true);
    TemplateField text(name, QStringLiteral("name"), answers);
    text.show();
    EXPECT_EQ(text.titleLabel()->text(), QStringLiteral("name *"));
    ASSERT_TRUE(text.lineEdit());
    QTest::keyClicks(text.lineEdit(), QStringLiteral("Ada"));
    EXPECT_EQ(answers.text.value(QStringLiteral("name")), QStringLiteral("Ada"));

    // An optional choice without default starts with "—", which stores the empty text.
    const TemplateInput tone = templateFieldInput("tone", R"({"type":"string","enum":["calm","bold"]})", false);
    TemplateField optional(tone, QStringLiteral("tone"), answers);
    optional.show();
    ASSERT_TRUE(optional.choiceBox());
    EXPECT_EQ(optional.choiceBox()->count(), 3);
    EXPECT_EQ(optional.choiceBox()->itemText(0), QStringLiteral("—"));
    optional.choiceBox()->setFocus();
    QTest::keyClick(optional.choiceBox(), Qt::Key_Down);
    EXPECT_EQ(answers.text.value(QStringLiteral("tone")), QStringLiteral("calm"));
    QTest::keyClick(optional.choiceBox(), Qt::Key_Up);
    EXPECT_TRUE(answers.text.contains(QStringLiteral("tone")));
    EXPECT_EQ(answers.text.value(QStringLiteral("tone")), QString());
    optional.setShowsChecks(true);
    EXPECT_FALSE(optional.failureLabel()->isVisible());
    // A required choice, or one with a default, has no empty entry.
    for (const auto &[key, property, required] :
         {std::tuple{"a", QByteArray(R"({"type":"string","enum":["x","y"]})"), true},
          std::tuple{"b", QByteArray(R"({"type":"string","enum":["x","y"],"default":"y"})"), false}}) {
        TemplateField choice(templateFieldInput(key, property, required), QString::fromLatin1(key), answers);
        EXPECT_EQ(choice.choiceBox()->count(), 2) << key;
    }

    // An input this client cannot fill says so and never fails, even required.
    TemplateField unsupported(templateFieldInput("logo", R"({"type":"boolean"})", true), QStringLiteral("logo"),
                              answers);
    unsupported.show();
    unsupported.setShowsChecks(true);
    EXPECT_FALSE(unsupported.lineEdit());
    bool saysDefault = false;
    for (const QLabel *label : unsupported.findChildren<QLabel *>())
        saysDefault = saysDefault || label->text() == QStringLiteral("Left to the template's default");
    EXPECT_TRUE(saysDefault);
    EXPECT_FALSE(unsupported.failureLabel()->isVisible());
}

TEST(TemplateFieldTest, ARequiredTextOfBlanksFailsOnceChecksShow)
{
    TemplateInputAnswers answers;
    TemplateField field(templateFieldInput("topic", R"({"type":"string"})", true), QStringLiteral("topic"), answers);
    field.show();
    QTest::keyClicks(field.lineEdit(), QStringLiteral("  "));
    EXPECT_FALSE(field.failureLabel()->isVisible());
    field.setShowsChecks(true);
    EXPECT_TRUE(field.failureLabel()->isVisible());
    EXPECT_EQ(field.failureLabel()->text(), QStringLiteral("Fill this in"));
    QTest::keyClicks(field.lineEdit(), QStringLiteral("x"));
    EXPECT_FALSE(field.failureLabel()->isVisible());
}

TEST(TemplateFieldTest, AListEditsItsItemsRowByRow)
{
    TemplateInputAnswers answers;
    const QString path = QStringLiteral("sources");
    TemplateField field(
        templateFieldInput("sources", R"({"type":"array","items":{"type":"string","format":"uri"}})", false), path,
        answers);
    field.show();
    TemplateListField *list = field.listField();
    ASSERT_TRUE(list);

    // Nothing stored: one empty row, whose Remove does nothing.
    ASSERT_EQ(list->itemFields().size(), 1);
    QTest::mouseClick(list->removeButtons().first(), Qt::LeftButton);
    EXPECT_FALSE(answers.lists.contains(path));
    QTest::keyClicks(list->itemFields().first(), QStringLiteral("https://a.example"));
    EXPECT_EQ(answers.lists.value(path), QStringList({"https://a.example"}));

    // Add appends an empty row; typing there fills it.
    QTest::mouseClick(list->addButton(), Qt::LeftButton);
    ASSERT_EQ(list->itemFields().size(), 2);
    QTest::keyClicks(list->itemFields().at(1), QStringLiteral("not an address"));
    EXPECT_EQ(answers.lists.value(path), QStringList({"https://a.example", "not an address"}));

    // The failure names the item that is not an address, as typed.
    field.setShowsChecks(true);
    EXPECT_EQ(field.failureLabel()->text(), QStringLiteral("Not a web address: not an address"));

    // Removing every item leaves an empty list and the one empty row.
    QTest::mouseClick(list->removeButtons().at(0), Qt::LeftButton);
    QTest::mouseClick(list->removeButtons().at(0), Qt::LeftButton);
    EXPECT_TRUE(answers.lists.contains(path));
    EXPECT_TRUE(answers.lists.value(path).isEmpty());
    ASSERT_EQ(list->itemFields().size(), 1);
    EXPECT_EQ(list->itemFields().first()->text(), QString());
    EXPECT_FALSE(field.failureLabel()->isVisible());

    // Add on nothing stored stores one empty item and still shows one row.
    answers.lists.remove(path);
    TemplateListField fresh(QStringLiteral("Sources"), path, answers);
    fresh.show();
    QTest::mouseClick(fresh.addButton(), Qt::LeftButton);
    EXPECT_EQ(answers.lists.value(path), QStringList({QString()}));
    EXPECT_EQ(fresh.itemFields().size(), 1);
    QTest::mouseClick(fresh.addButton(), Qt::LeftButton);
    EXPECT_EQ(fresh.itemFields().size(), 2);
}

TEST(TemplateFieldTest, AGroupsChildrenAnswerUnderTheirPathAndShowTheirReasons)
{
    TemplateInputAnswers answers;
    const TemplateInput shipping =
        templateFieldInput("shipping",
                           R"({"type":"object","description":"How it reaches you","required":["channel"],)"
                           R"("properties":{"channel":{"type":"string","enum":["email","slack"]}}})",
                           false);
    TemplateField group(shipping, QStringLiteral("shipping"), answers);
    group.resize(400, 400);
    group.show();
    ASSERT_EQ(group.children().size(), 1);
    TemplateField *channel = group.children().first();
    EXPECT_EQ(channel->path(), QStringLiteral("shipping.channel"));
    channel->choiceBox()->setFocus();
    QTest::keyClick(channel->choiceBox(), Qt::Key_Down);
    EXPECT_FALSE(answers.text.value(QStringLiteral("shipping.channel")).isEmpty());

    group.setServerReasons({{QStringLiteral("shipping.channel"), {QStringLiteral("inputs.shipping.channel: no")}},
                            {QStringLiteral("other"), {QStringLiteral("elsewhere")}}});
    EXPECT_EQ(channel->shownReasons(), QStringList({"inputs.shipping.channel: no"}));
    EXPECT_TRUE(group.shownReasons().isEmpty());
    EXPECT_EQ(channel->shownReasons().size(), 1);
    EXPECT_EQ(channel->findChildren<QLabel *>().last()->toolTip(),
              QStringLiteral("The platform's own words, in English"));

    // The group's own detail stands below its children.
    ASSERT_TRUE(group.detailLabel());
    EXPECT_GT(group.detailLabel()->y(), channel->y());
}

} // namespace
} // namespace velko
