#include "sdk/core/Formats.h"

#include <gtest/gtest.h>

#include <QtCore/QSet>

#include <cmath>

using namespace vrax;

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

TEST(Formats, TimestampsAcceptOnlyTheFullFormWithAZone)
{
    struct Accepted
    {
        const char *text;
        QDateTime instant;
        int offsetSeconds;
    };
    const Accepted accepted[] = {
        {"2026-12-16T21:48:15Z", utc(2026, 12, 16, 21, 48, 15), 0},
        {"2026-12-16T21:48:15.123Z", utc(2026, 12, 16, 21, 48, 15, 123), 0},
        {"2026-12-16T21:48:15.5Z", utc(2026, 12, 16, 21, 48, 15, 500), 0},
        {"2026-12-16T21:48:15.123456789Z", utc(2026, 12, 16, 21, 48, 15, 123), 0},
        {"2026-12-16T23:48:15+02:00", utc(2026, 12, 16, 21, 48, 15), 7200},
        {"2026-12-16T16:18:15.250-05:30", utc(2026, 12, 16, 21, 48, 15, 250), -19800},
        {"2027-01-01T00:30:00+01:00", utc(2026, 12, 31, 23, 30, 0), 3600},
        {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0), 0},
        {"2026-06-01T12:00:00-00:00", utc(2026, 6, 1, 12, 0, 0), 0},
    };
    for (const auto &c : accepted) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseTimestamp(QString::fromLatin1(c.text));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.instant);
        EXPECT_EQ(parsed->offsetFromUtc(), c.offsetSeconds);
    }

    const char *rejected[] = {
        "",
        "2026-12-16",              // bare date
        "2026-12-16T21:48:15",     // no zone
        "2026-12-16T21:48:15.123", // no zone
        "2026-12-16T21:48Z",       // no seconds
        "2026-12-16 21:48:15Z",    // space separator
        "2026-12-16t21:48:15Z",
        "2026-12-16T21:48:15z",
        "2026-12-16T21:48:15.Z", // empty fraction
        "2026-12-16T21:48:15.1234567890Z",
        "2026-12-16T21:48:15+0200", // offset without colon
        "2026-12-16T21:48:15+02",
        "2026-12-16T21:48:15+24:00",
        "2026-12-16T21:48:15Z ", // trailing text
        " 2026-12-16T21:48:15Z",
        "2026-02-30T00:00:00Z", // no such day
        "2025-02-29T00:00:00Z",
        "2026-13-01T00:00:00Z",
        "2026-12-16T24:00:00Z",
        "2026-12-16T23:60:00Z",
        "2026-12-31T23:59:60Z", // leap second
        "0000-01-01T00:00:00Z",
        "26-12-16T21:48:15Z",
        "+2026-12-16T21:48:15Z",
        "2026-12-16T21:48:15.12a3Z",
        "2026-1２-16T21:48:15Z", // non-ASCII digit
    };
    for (const char *text : rejected) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseTimestamp(QString::fromUtf8(text)), std::nullopt);
    }
}

TEST(Formats, TimestampsAreWrittenInUTCAndReadBack)
{
    const QDateTime instant = utc(2026, 12, 16, 21, 48, 15, 7);
    EXPECT_EQ(formatTimestamp(instant), QStringLiteral("2026-12-16T21:48:15.007Z"));
    EXPECT_EQ(formatTimestamp(instant, TimestampFraction::None), QStringLiteral("2026-12-16T21:48:15Z"));
    EXPECT_EQ(formatTimestamp(instant.toOffsetFromUtc(-3600)), QStringLiteral("2026-12-16T21:48:15.007Z"));
    EXPECT_EQ(formatTimestamp(QDateTime()), QString());
    EXPECT_EQ(parseTimestamp(formatTimestamp(instant)), instant);
}

TEST(Formats, UUIDTextIsUpperCaseCanonical)
{
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const QString text = newUUIDString();
        EXPECT_TRUE(isCanonicalUUIDString(text)) << text.toStdString();
        EXPECT_EQ(parseUUID(text).value_or(QUuid()).toString(QUuid::WithoutBraces).toUpper(), text);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 20);

    const QUuid uuid = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    EXPECT_EQ(uuidString(uuid), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));

    struct Case
    {
        const char *text;
        bool parses;
        bool canonical;
    };
    const Case cases[] = {
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true, true},
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", true, false},
        {"00000000-0000-0000-0000-000000000000", true, true},
        {"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", false, false},
        {"E621E1F8C36C495A93FC0C247A3E6E5F", false, false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5", false, false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", false, false},
        {"E621E1F8-C36C-495A-93FC_0C247A3E6E5F", false, false},
        {"G621E1F8-C36C-495A-93FC-0C247A3E6E5F", false, false},
        {" E621E1F8-C36C-495A-93FC-0C247A3E6E5F", false, false},
        {"urn:uuid:E621E1F8-C36C-495A-93FC-0C247A3E6E5F", false, false},
        {"", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(parseUUID(text).has_value(), c.parses);
        EXPECT_EQ(isCanonicalUUIDString(text), c.canonical);
    }
}

TEST(Formats, ReferenceDateSecondsCountFrom2001)
{
    EXPECT_EQ(secondsSinceReferenceDate(utc(2001, 1, 1, 0, 0, 0)), 0.0);
    EXPECT_EQ(secondsSinceReferenceDate(utc(2001, 1, 2, 0, 0, 1, 500)), 86401.5);
    EXPECT_EQ(secondsSinceReferenceDate(utc(1970, 1, 1, 0, 0, 0)), -978307200.0);
    EXPECT_EQ(dateFromReferenceSeconds(0), utc(2001, 1, 1, 0, 0, 0));
    EXPECT_EQ(dateFromReferenceSeconds(787614495.25), utc(2025, 12, 16, 21, 48, 15, 250));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(dateFromReferenceSeconds(secondsSinceReferenceDate(now)), now);

    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY), 1e300, -1e12}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(dateFromReferenceSeconds(bad), std::nullopt);
    }
}

TEST(Formats, SHA256IsLowerCaseHex)
{
    EXPECT_EQ(sha256Hex(""), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(sha256Hex("abc"), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_TRUE(isSHA256Hex(sha256Hex("abc")));
    EXPECT_FALSE(isSHA256Hex(sha256Hex("abc").toUpper()));
    EXPECT_FALSE(isSHA256Hex(sha256Hex("abc").left(63)));
    EXPECT_FALSE(isSHA256Hex(sha256Hex("abc") + u'0'));
    EXPECT_FALSE(isSHA256Hex(QString(64, u'g')));
}
