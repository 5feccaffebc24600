#include "app/conversations/SessionContext.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"

#include <gtest/gtest.h>

using velko::SessionContext;

namespace {

std::optional<SessionContext> decodeContext(const char *json)
{
    return SessionContext::fromJSON(vrax::parseJSON(QByteArray(json)));
}

QDateTime at(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

} // namespace

TEST(SessionContext, DecodesOnlyObjectsAndKeepsUsableMembers)
{
    EXPECT_FALSE(SessionContext::fromJSON(std::nullopt));
    for (const char *notObject : {"[1]", "\"ctx\"", "null", "12"})
        EXPECT_FALSE(decodeContext(notObject)) << notObject;

    EXPECT_EQ(decodeContext("{}"), SessionContext{});

    const auto full = decodeContext(R"({"window_tokens": 200000, "used_tokens": 46789.9, "percent": 23,
                                 "updated_at": "2025-03-04T05:06:07.891Z", "extra": true})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->windowTokens, 200000);
    EXPECT_EQ(full->usedTokens, 46789);
    EXPECT_EQ(full->percent, 23);
    EXPECT_EQ(full->updatedAt, at("2025-03-04T05:06:07.891Z"));

    const auto bad = decodeContext(R"({"window_tokens": "200000", "used_tokens": true, "percent": 1e30,
                                "updated_at": "yesterday"})");
    ASSERT_TRUE(bad);
    EXPECT_EQ(*bad, SessionContext{});
    EXPECT_EQ(decodeContext(R"({"used_tokens": -2.5})")->usedTokens, -3);
    EXPECT_EQ(decodeContext(R"({"percent": 9223372036854775807})")->percent, std::numeric_limits<qint64>::max());
    EXPECT_FALSE(decodeContext(R"({"percent": 9223372036854775808})")->percent);
    EXPECT_FALSE(decodeContext(R"({"updated_at": 5})")->updatedAt);
}

TEST(SessionContext, NewerContextSupersedes)
{
    const SessionContext undated{1, 1, 1, std::nullopt};
    const SessionContext early{1, 1, 1, at("2025-01-01T00:00:00Z")};
    const SessionContext late{1, 1, 1, at("2025-01-02T00:00:00Z")};
    struct Case
    {
        SessionContext next;
        std::optional<SessionContext> current;
        bool supersedes;
    } cases[] = {
        {undated, std::nullopt, true}, {early, std::nullopt, true}, {early, undated, true}, {undated, early, false},
        {undated, undated, true},      {early, early, true},        {late, early, true},    {early, late, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.next.supersedes(c.current), c.supersedes)
            << (c.next.updatedAt ? c.next.updatedAt->toString(Qt::ISODate).toStdString() : "undated") << " over "
            << (!c.current             ? "none"
                : c.current->updatedAt ? c.current->updatedAt->toString(Qt::ISODate).toStdString()
                                       : "undated");
}

TEST(SessionContext, CompactCountsRoundDown)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct
    {
        qint64 count;
        const char *text;
    } cases[] = {
        {-5, "-5"},       {0, "0"},          {999, "999"},        {1000, "1K"},        {46789, "46K"},
        {999999, "999K"}, {1'000'000, "1M"}, {1'250'000, "1.2M"}, {1'299'999, "1.2M"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SessionContext::compactTokenCount(c.count, english), QString::fromUtf8(c.text)) << c.count;
}

TEST(SessionContext, ReadingAndHeaderLabel)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct
    {
        SessionContext context;
        const char *full;
        const char *compact;
    } cases[] = {
        {{std::nullopt, std::nullopt, std::nullopt, {}}, "Context unknown", "Context unknown"},
        {{200000, 0, 23, {}}, "Context unknown", "Context unknown"},
        {{200000, 46789, std::nullopt, {}}, "Context 46K", "Context 46K"},
        {{std::nullopt, 46789, 23, {}}, "Context 46K", "Context 46K"},
        {{200000, 46789, 23, {}}, "Context 46K of 200K \u00B7 23%", "46K of 200K \u00B7 23%"},
    };
    for (const auto &c : cases) {
        const auto reading = c.context.reading();
        EXPECT_EQ(SessionContext::headerLabel(reading, false, english), QString::fromUtf8(c.full));
        EXPECT_EQ(SessionContext::headerLabel(reading, true, english), QString::fromUtf8(c.compact));
    }
    EXPECT_EQ((SessionContext{200000, 46789, 99, {}}.reading()),
              SessionContext::Reading(SessionContext::Full{46789, 200000, 99}));
}
