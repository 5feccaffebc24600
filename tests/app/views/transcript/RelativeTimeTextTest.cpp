// How a relative time reads, and that it moves on by itself each minute.

#include "app/views/transcript/RelativeTimeText.h"

#include "sdk/core/async/Clock.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using velko::RelativeTimeText;

TEST(RelativeTimeText, WordsTheMomentByDistanceDirectionAndStyle)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0, 30), Qt::UTC);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case
    {
        qint64 offsetSeconds;
        bool standalone;
        bool wide;
        const char *expected;
    };
    const Case cases[] = {
        {-86400, true, false, "Yesterday"},    {-86400, false, false, "yesterday"},
        {2 * 3600, false, true, "in 2 hours"}, {-120, false, false, "2 min. ago"},
        {-120, false, true, "2 minutes ago"},  {-3 * 86400, false, true, "3 days ago"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RelativeTimeText::format(now.addSecs(c.offsetSeconds), now, c.standalone, c.wide, english),
                  QString::fromUtf8(c.expected))
            << c.offsetSeconds << " standalone " << c.standalone << " wide " << c.wide;
}

TEST(RelativeTimeText, MovesOnEachMinuteOnTheSharedTimerAndPutsThePhraseAroundIt)
{
    vrax::ManualClock clock(QDateTime(QDate(2026, 3, 10), QTime(12, 0, 30), Qt::UTC));
    vrax::ClockOverride use(clock);
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime seen = clock.wallNow().addSecs(-61);
    {
        RelativeTimeText plain(seen);
        RelativeTimeText phrased(seen, true, true,
                                 [](const QString &time) { return QStringLiteral("Last seen ") + time; });
        plain.show();
        phrased.show();
        EXPECT_EQ(plain.text(), QStringLiteral("1 min. ago"));
        EXPECT_EQ(phrased.text(), QStringLiteral("Last seen 1 minute ago")) << "capitals belong to the time only";

        clock.advance(30s); // the start of the next minute: 91 seconds ago
        EXPECT_EQ(plain.text(), QStringLiteral("1 min. ago"));
        clock.advance(60s);
        EXPECT_EQ(plain.text(), QStringLiteral("2 min. ago"));
        EXPECT_EQ(phrased.text(), QStringLiteral("Last seen 2 minutes ago"));
        plain.hide();
        clock.advance(60s);
        EXPECT_EQ(plain.text(), QStringLiteral("2 min. ago")) << "a hidden text is not redrawn";
        EXPECT_EQ(phrased.text(), QStringLiteral("Last seen 3 minutes ago"));
    }
    EXPECT_FALSE(clock.nextDueIn()) << "the shared timer goes with the last text";
    QLocale::setDefault(previous);
}

} // namespace
