#include "app/conversations/LocalizedTextSearch.h"

#include <gtest/gtest.h>

using namespace velko;

TEST(LocalizedTextSearch, FindsIgnoringCaseDiacriticsAndWidth)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct
    {
        const char16_t *text;
        const char16_t *query;
        std::optional<qsizetype> at;
    } cases[] = {
        {u"The Quarterly Report", u"quarterly", 4},
        {u"Le caf\u00E9 du coin", u"CAFE", 3},
        {u"Le cafe du coin", u"caf\u00E9", 3},
        {u"A \uFF32\uFF45\uFF50\uFF4F\uFF52\uFF54 here", u"report", 2},
        {u"nai\u0308ve idea", u"NA\u00CFVE", 0},
        {u"nothing here", u"report", std::nullopt},
        {u"text", u"", std::nullopt},
        {u"", u"x", std::nullopt},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const QString query = QString::fromUtf16(c.query);
        EXPECT_EQ(localizedStandardFind(text, query, english), c.at) << text.toStdString();
        EXPECT_EQ(localizedStandardContains(text, query, english), c.at.has_value()) << text.toStdString();
    }
}

TEST(LocalizedTextSearch, ComparesNumbersByValueAndCountsCharactersAsSeen)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_LT(localizedStandardCompare(QStringLiteral("Agent 2"), QStringLiteral("Agent 10"), english), 0);
    EXPECT_LT(localizedStandardCompare(QStringLiteral("alpha"), QStringLiteral("Beta"), english), 0);
    EXPECT_EQ(localizedStandardCompare(QStringLiteral("Same"), QStringLiteral("same"), english), 0);

    // A flag, a family and an accent written as a combining mark: one character each.
    const QString text = QString::fromUtf16(u"a\U0001F1FA\U0001F1E6e\u0301\U0001F468\u200D\U0001F469\u200D\U0001F467z");
    EXPECT_EQ(graphemeCount(text), 5);
    EXPECT_EQ(graphemeCount(QString()), 0);
    EXPECT_EQ(graphemesBack(text, text.size(), 2), text.size() - 1 - 8);
    EXPECT_EQ(graphemesBack(text, 3, 10), 0);
}
