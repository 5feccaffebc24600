// Platform timestamps, date wording with a fixed clock and locale, and the
// short titles made from a message's first line.
#include "app/foundation/text/DateText.h"

#include <gtest/gtest.h>

using namespace velko;

namespace {

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

const Calendar english{QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()};

QString time(int h, int mi, const Calendar &calendar = english)
{
    return calendar.locale.toString(QTime(h, mi), QLocale::ShortFormat);
}

} // namespace

TEST(Timestamps, ReadThePlatformsFormsOnly)
{
    struct Row
    {
        std::optional<QString> text;
        std::optional<QDateTime> date;
    };
    const Row rows[] = {
        {"2025-03-04T05:06:07.891Z", utc(2025, 3, 4, 5, 6, 7, 891)},
        {"2025-03-04T05:06:07Z", utc(2025, 3, 4, 5, 6, 7)},
        {"2025-03-04T07:06:07+0200", utc(2025, 3, 4, 5, 6, 7)},
        {"2025-03-04T07:06:07.5+02:00", utc(2025, 3, 4, 5, 6, 7, 500)},
        {"2025-03-04T00:06:07-0500", utc(2025, 3, 4, 5, 6, 7)},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
        {"2025-03-04", std::nullopt},
        {"2025-03-04T05:06:07", std::nullopt},
        {"2025-03-04 05:06:07Z", std::nullopt},
        {"2025-03-04T05:06:07+02", std::nullopt},
        {"2025-03-04T05:06:07+020", std::nullopt},
        {"2025-02-30T05:06:07Z", std::nullopt},
    };
    for (const Row &row : rows) {
        const auto date = parseISO8601Date(row.text);
        EXPECT_EQ(date.has_value(), row.date.has_value()) << row.text.value_or("<none>").toStdString();
        if (date && row.date) {
            EXPECT_EQ(*date, *row.date) << row.text->toStdString();
        }
    }
    EXPECT_EQ(formatISO8601Date(utc(2025, 3, 4, 5, 6, 7, 891)), "2025-03-04T05:06:07.891Z");
    EXPECT_EQ(formatISO8601Date(QDateTime(QDate(2025, 3, 4), QTime(7, 6, 7), QTimeZone(7200))),
              "2025-03-04T05:06:07.000Z");
}

TEST(DateWording, ListDates)
{
    const QDateTime now = utc(2025, 3, 12, 15, 0); // a Wednesday
    struct Row
    {
        QDateTime date;
        QString text;
    };
    const Row rows[] = {
        {utc(2025, 3, 12, 0, 5), time(0, 5)},    {utc(2025, 3, 12, 23, 59), time(23, 59)},
        {utc(2025, 3, 11, 23, 59), "Yesterday"}, {utc(2025, 3, 11, 0, 0), "Yesterday"},
        {utc(2025, 3, 10, 12, 0), "Monday"},     {utc(2025, 3, 6, 12, 0), "Thursday"}, // six days ago
        {utc(2025, 3, 5, 12, 0), "3/5/25"},                                            // seven days ago
        {utc(2024, 12, 31, 12, 0), "12/31/24"},  {utc(2025, 3, 14, 9, 0), "Friday"},   // a later day
    };
    for (const Row &row : rows)
        EXPECT_EQ(listDateText(row.date, now, english), row.text) << row.date.toString(Qt::ISODate).toStdString();

    // The day is the calendar's: 23:30 UTC is already tomorrow two hours east.
    const Calendar east{english.locale, QTimeZone(7200)};
    EXPECT_EQ(listDateText(utc(2025, 3, 11, 23, 30), now, east), time(1, 30, east));
    // A weekday is capitalised as a list item in every language.
    const Calendar french{QLocale(QLocale::French, QLocale::France), QTimeZone::utc()};
    EXPECT_EQ(listDateText(utc(2025, 3, 10, 12, 0), now, french), "Lundi");
    EXPECT_EQ(listDateText(utc(2025, 3, 5, 12, 0), now, french), "5/3/25");
}

TEST(DateWording, MomentsAndMessageHeaders)
{
    const QDateTime now = utc(2025, 3, 12, 15, 0);
    EXPECT_EQ(momentText(utc(2025, 3, 12, 5, 6), now, english), "today at " + time(5, 6));
    EXPECT_EQ(momentText(utc(2025, 3, 11, 5, 6), now, english), "yesterday at " + time(5, 6));
    EXPECT_EQ(momentText(utc(2025, 3, 4, 5, 6), now, english), "Mar 4, 2025, " + time(5, 6));

    EXPECT_EQ(messageHeaderTime(utc(2025, 3, 12, 5, 6), now, english), time(5, 6));
    EXPECT_EQ(messageHeaderTime(utc(2025, 3, 11, 5, 6), now, english), "Yesterday at " + time(5, 6));
    EXPECT_EQ(messageHeaderTime(utc(2025, 1, 2, 17, 45), now, english), "Jan 2, " + time(17, 45));
    EXPECT_EQ(messageHeaderTime(utc(2024, 12, 31, 17, 45), now, english), "Dec 31, 2024, " + time(17, 45));

    // Day and month in the locale's order and words, the year and weekday
    // dropped with what ties them on; date and time joined as the locale
    // joins them.
    struct Row
    {
        QLocale locale;
        QString thisYear;
        QString lastYear;
        QString join;
    };
    const Row rows[] = {
        {QLocale(QLocale::German, QLocale::Germany), "2. Jan.", "31. Dez. 2024", ", "},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "2 Jan", "31 Dec 2024", ", "},
        {QLocale(QLocale::Japanese, QLocale::Japan), "1月2日", "2024年12月31日", " "},
        {QLocale(QLocale::Chinese, QLocale::China), "1月2日", "2024年12月31日", " "},
        {QLocale(QLocale::Spanish, QLocale::Spain), "2 de ene", "31 de dic de 2024", ", "},
        {QLocale(QLocale::Russian, QLocale::Russia), "2 янв.", "31 дек. 2024 г.", ", "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.locale.name().toStdString());
        const Calendar calendar{row.locale, QTimeZone::utc()};
        EXPECT_EQ(messageHeaderTime(utc(2025, 1, 2, 17, 45), now, calendar),
                  row.thisYear + row.join + time(17, 45, calendar));
        EXPECT_EQ(messageHeaderTime(utc(2024, 12, 31, 17, 45), now, calendar),
                  row.lastYear + row.join + time(17, 45, calendar));
        EXPECT_EQ(momentText(utc(2024, 12, 31, 17, 45), now, calendar),
                  row.lastYear + row.join + time(17, 45, calendar));
    }
}

TEST(ShortTitles, FirstNonEmptyLine)
{
    struct Row
    {
        QString text;
        std::optional<QString> line;
    };
    const Row rows[] = {
        {"\n   \n  Hello  \nWorld", "Hello"},
        {" \t \t", std::nullopt},
        {"", std::nullopt},
        {"\r\n\tTabbed\t\r\nnext", "Tabbed"},
        {QStringLiteral("\u2028\u0085\v\fA\u2029B"), "A"},
        {QStringLiteral("\u00A0x\u00A0"), QStringLiteral("\u00A0x\u00A0")}, // only spaces and tabs are trimmed
    };
    for (const Row &row : rows)
        EXPECT_EQ(firstNonEmptyLine(row.text), row.line) << row.text.toStdString();
}

TEST(ShortTitles, CutAtSentencesAndWords)
{
    const QString forty(40, u'a');
    const QString hundred(100, u'b');
    const QString filler = QStringLiteral(" and then some more words follow to make it long enough");
    struct Row
    {
        QString text;
        std::optional<QString> title;
    };
    const Row rows[] = {
        {"   ", std::nullopt},
        {"\n" + forty + "\nsecond", forty},
        {hundred, QString(60, u'b') + u'\u2026'},
        // A cut that ends in "word, -" keeps only the word.
        {QString(48, u'x') + " word, - tail that runs on and on", QString(48, u'x') + u' ' + "word\u2026"},
        // A real first sentence (30 characters, last word of three) is the title.
        {"Please review the budget now. Then" + filler, "Please review the budget now."},
        // A first sentence of 19 characters or fewer: cut from the whole line.
        {"Review this now. Then" + filler, "Review this now. Then and then some more words follow to\u2026"},
        // One ending in a two-letter word is no real sentence either.
        {"Please send this to the US. Then" + filler,
         "Please send this to the US. Then and then some more words\u2026"},
        // Characters count as the person sees them: 61 flags are cut to 60.
        {QString(QStringLiteral("\U0001F1EB\U0001F1F7")).repeated(61),
         QString(QStringLiteral("\U0001F1EB\U0001F1F7")).repeated(60) + u'\u2026'},
        {QString(QStringLiteral("\U0001F1EB\U0001F1F7")).repeated(60),
         QString(QStringLiteral("\U0001F1EB\U0001F1F7")).repeated(60)},
    };
    for (const Row &row : rows)
        EXPECT_EQ(shortTitle(row.text), row.title) << row.text.toStdString();
}
