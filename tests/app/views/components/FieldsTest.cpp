// The search field bound to a search string with focus requests, and the
// number field that parses, validates and formats in the person's locale.
#include "app/views/components/NativeSearchField.h"
#include "app/views/components/NumberField.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

using namespace velko;

TEST(NativeSearchField, TextBindingBothWays)
{
    NativeSearchField field(QStringLiteral("Search conversations"), false);
    QSignalSpy bound(&field, &NativeSearchField::boundTextChanged);
    field.show();
    QTest::keyClicks(&field, QStringLiteral("ab"));
    ASSERT_EQ(bound.count(), 2) << "every keystroke";
    EXPECT_EQ(bound.last().first().toString(), QStringLiteral("ab"));
    field.clear(); // what the clear button does
    EXPECT_EQ(bound.last().first().toString(), QString());

    field.setBoundText(QStringLiteral("from outside"));
    EXPECT_EQ(field.text(), QStringLiteral("from outside"));
    const int before = bound.count();
    field.setBoundText(QStringLiteral("from outside"));
    EXPECT_EQ(bound.count(), before) << "an equal text changes nothing";
    EXPECT_EQ(field.placeholderText(), QStringLiteral("Search conversations"));
    EXPECT_EQ(field.accessibleName(), QStringLiteral("Search conversations"));
    EXPECT_GE(field.sizeHint().height(), 28);
    EXPECT_EQ(field.sizeHint().width(), 240);
}

TEST(NativeSearchField, FocusRequestsAndFind)
{
    QWidget window;
    auto *other = new QLineEdit(&window);
    auto *field = new NativeSearchField(QStringLiteral("Search"), true, &window);
    field->move(0, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    other->setFocus();
    QSignalSpy focus(field, &NativeSearchField::focusChanged);

    field->setBoundText(QStringLiteral("query"));
    field->updateFocus(true, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    EXPECT_EQ(field->selectedText(), QStringLiteral("query"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return focus.count() >= 1; }));
    EXPECT_TRUE(focus.last().first().toBool());

    // The same request again does nothing; a raised counter while the
    // field already has the focus selects its text again.
    field->deselect();
    field->updateFocus(true, 1);
    QApplication::processEvents();
    EXPECT_EQ(field->selectedText(), QString());
    field->updateFocus(true, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->selectedText() == QStringLiteral("query"); }));

    // Leaving it tells the focus is gone.
    other->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !focus.last().first().toBool(); }));

    // Find inside the field selects the search text.
    field->setFocus();
    field->deselect();
    QTest::keySequence(field, QKeySequence::Find);
    EXPECT_EQ(field->selectedText(), QStringLiteral("query"));
}

TEST(NumberField, ParsingByStyle)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    using S = NumberField::Style;
    const struct
    {
        const char *text;
        S style;
        QLocale locale;
        std::optional<double> number;
    } cases[] = {
        {"  42 ", S::integer(), english, 42},
        {"2.5", S::integer(), english, std::nullopt},
        {"2.5", S::decimal(), english, 2.5},
        {"2,5", S::decimal(), german, 2.5},
        {"abc", S::decimal(), english, std::nullopt},
        {"", S::decimal(), english, std::nullopt},
        {"$1,234.50", S::currency(QStringLiteral("USD")), english, 1234.5},
        {"12.5", S::currency(QStringLiteral("USD")), english, 12.5},
        {"12 apples", S::decimal(), english, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NumberField::parse(QString::fromUtf8(c.text), c.style, c.locale), c.number) << c.text;
    EXPECT_EQ(NumberField::format(1234.5, S::currency(QStringLiteral("USD")), english), QStringLiteral("$1,234.50"));
    EXPECT_EQ(NumberField::format(1234.25, S::decimal(), english), QStringLiteral("1234.25"));
    EXPECT_EQ(NumberField::format(7, S::integer(), english), QStringLiteral("7"));
}

TEST(NumberField, FlagsInvalidInputOnlyWhenEditingEnds)
{
    NumberField field(NumberField::Style::integer(), QStringLiteral("Seats"));
    field.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    QSignalSpy submitted(&field, &NumberField::submitted);
    field.show();
    field.setFocus();

    QTest::keyClicks(&field, QStringLiteral("2.5"));
    EXPECT_EQ(field.value(), std::nullopt);
    EXPECT_FALSE(field.isInvalid()) << "not flagged while typed";
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_TRUE(field.isInvalid());
    EXPECT_EQ(submitted.count(), 0) << "invalid input does not submit";

    // A value from outside does not overwrite what was typed while invalid.
    field.clearFocus();
    field.setValue(9);
    EXPECT_EQ(field.text(), QStringLiteral("2.5"));

    field.setFocus();
    field.selectAll();
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.value(), std::nullopt);
    EXPECT_FALSE(field.isInvalid()) << "an emptied field is not invalid";
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(submitted.count(), 1) << "empty still submits";

    QTest::keyClicks(&field, QStringLiteral("12"));
    EXPECT_EQ(field.value(), 12.0);
    field.setAccepts([](double v) { return v <= 10; });
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_TRUE(field.isInvalid()) << "a refused number is invalid";
    EXPECT_EQ(field.value(), std::nullopt);
}

TEST(NumberField, CurrencyIsRewrittenAfterEditing)
{
    NumberField field(NumberField::Style::currency(QStringLiteral("USD")), QStringLiteral("Budget"));
    field.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    field.show();
    field.setFocus();
    QTest::keyClicks(&field, QStringLiteral("12.5"));
    EXPECT_EQ(field.value(), 12.5);
    field.endEditing(false);
    EXPECT_EQ(field.text(), QStringLiteral("$12.50"));

    // A value from outside shows while the field is not edited.
    field.clearFocus();
    field.setValue(3);
    EXPECT_EQ(field.text(), QStringLiteral("$3.00"));
    field.setValue(std::nullopt);
    EXPECT_EQ(field.text(), QString());
}
