// Text and locales crossing between Qt and ICU unchanged.
#include "app/foundation/text/ICUText.h"

#include <gtest/gtest.h>

using namespace velko;

TEST(ICUTextTest, TextCrossesBothWaysWithoutLosingCharacters)
{
    // Accents, a right-to-left word, a character outside the basic plane and
    // an embedded NUL: every UTF-16 unit survives both directions.
    const QString samples[] = {QString(), QStringLiteral("Caf\u00e9 \u05e9\u05dc\u05d5\u05dd"),
                               QString::fromUtf8("Plan \xF0\x9F\x9A\x80 Pro"),
                               QString(QStringLiteral("a\0b").data(), 3)};
    for (const QString &text : samples) {
        const icu::UnicodeString converted = toICU(text);
        EXPECT_EQ(converted.length(), text.size());
        EXPECT_EQ(fromICU(converted), text);
    }
}

TEST(ICUTextTest, LocalesKeepTheirLanguageAndCountry)
{
    const icu::Locale ukrainian = icuLocale(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
    EXPECT_STREQ(ukrainian.getLanguage(), "uk");
    EXPECT_STREQ(ukrainian.getCountry(), "UA");
    const icu::Locale english = icuLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_STREQ(english.getLanguage(), "en");
    EXPECT_STREQ(english.getCountry(), "US");
    EXPECT_FALSE(icuLocale(QLocale::c()).isBogus());
}
