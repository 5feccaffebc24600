// Durations and amounts as run details word them.
#include "app/conversations/RunFormats.h"

#include <gtest/gtest.h>

#include <QtCore/QLocale>

namespace {

const QLocale english(QLocale::English, QLocale::UnitedStates);

} // namespace

TEST(RunFormats, DurationsTakeTwoUnitsAtMost)
{
    const struct
    {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "0 seconds"},
        {0.4, "0 seconds"},
        {1, "1 second"},
        {59.5, "1 minute"},
        {125, "2 minutes and 5 seconds"},
        {3601, "1 hour"},
        {7260, "2 hours and 1 minute"},
        {7325, "2 hours and 2 minutes"},
        {86400, "24 hours"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(velko::formattedDuration(c.seconds, english), QString::fromLatin1(c.text)) << c.seconds;
    EXPECT_FALSE(velko::formattedDuration(qInf(), english));
    EXPECT_FALSE(velko::formattedDuration(qQNaN(), english));
    EXPECT_EQ(velko::formattedUSD(1, QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("1,00\u00a0$"));
}
