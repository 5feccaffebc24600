#include "app/conversations/ReadState.h"

#include "app/platform/Preferences.h"

#include "sdk/core/async/Clock.h"
#include "tests/support/doubles/PreferencesStorageDouble.h"

#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>

using velko::ConversationSummary;
using velko::Preferences;
using velko::ReadState;
using velko::test::PreferencesStorageDouble;
using namespace std::chrono_literals;

namespace {

const QDateTime start(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

ConversationSummary conversation(const QString &id, std::optional<QDateTime> updatedAt)
{
    ConversationSummary s;
    s.id = id;
    s.updatedAt = std::move(updatedAt);
    return s;
}

class ReadStateTest : public ::testing::Test
{
protected:
    std::shared_ptr<Preferences> openDefaults()
    {
        return std::make_shared<Preferences>(std::make_unique<PreferencesStorageDouble>(storage));
    }

    vrax::ManualClock clock{start};
    vrax::ClockOverride useClock{clock};
    std::shared_ptr<PreferencesStorageDouble::State> storage = std::make_shared<PreferencesStorageDouble::State>();
};

} // namespace

TEST_F(ReadStateTest, StartsAtFirstUseAndComparesUpdateTimesWithTheSeenTime)
{
    auto defaults = openDefaults();
    auto read = ReadState::shared(QStringLiteral("Work Space"), defaults);
    EXPECT_EQ(read->key(), QStringLiteral("read.Work Space"));
    EXPECT_EQ(read->since(), start);
    ASSERT_TRUE(defaults->bytesValue(QStringLiteral("read.Work Space"))); // stored at once, as bytes

    EXPECT_FALSE(read->isUnread(conversation("old", start.addSecs(-60))));
    EXPECT_FALSE(read->isUnread(conversation("same", start)));
    EXPECT_TRUE(read->isUnread(conversation("new", start.addMSecs(1))));
    EXPECT_FALSE(read->isUnread(conversation("undated", std::nullopt)));

    QSignalSpy changed(read.get(), &velko::Model::changed);
    const auto updated = conversation("c", start.addSecs(600));
    read->markSeen(updated);
    EXPECT_FALSE(read->isUnread(updated));
    read->markSeen(updated);                               // the same time again: nothing changes
    read->markSeen(conversation("c", start.addSecs(300))); // an earlier time never moves the mark back
    EXPECT_EQ(read->seenAt().value("c"), start.addSecs(600));
    EXPECT_EQ(changed.count(), 1);

    read->markUnread(updated);
    EXPECT_TRUE(read->isUnread(updated));
    EXPECT_EQ(read->seenAt().value("c"), start.addSecs(599));
    read->markUnread(updated); // announced even when the mark stays
    EXPECT_EQ(changed.count(), 3);
    read->markSeen(updated);
    EXPECT_EQ(read->seenAt().value("c"), start.addSecs(600));

    // Without an update time: marked at now (or one second before), never unread.
    clock.advance(30s);
    read->markUnread(conversation("u", std::nullopt));
    EXPECT_EQ(read->seenAt().value("u"), start.addSecs(29));
    EXPECT_FALSE(read->isUnread(conversation("u", std::nullopt)));
    read->markSeen(conversation("u", std::nullopt));
    EXPECT_EQ(read->seenAt().value("u"), start.addSecs(30));
}

TEST_F(ReadStateTest, TwoWindowsOnOneWorkspaceShareTheMarksAndARelaunchKeepsThem)
{
    const auto unreadLater = conversation("a", start.addSecs(3600));
    const auto readLater = conversation("b", start.addSecs(3600));
    {
        auto defaults = openDefaults();
        auto first = ReadState::shared(QStringLiteral("w1"), defaults);
        auto second = ReadState::shared(QStringLiteral("w1"), defaults);
        auto other = ReadState::shared(QStringLiteral("w2"), defaults);
        EXPECT_EQ(first, second);
        EXPECT_NE(first, other);
        // One window marks a read, the other marks b unread: both marks survive.
        first->markSeen(unreadLater);
        second->markSeen(readLater);
        first->markUnread(unreadLater);
        EXPECT_TRUE(second->isUnread(unreadLater));
        EXPECT_FALSE(first->isUnread(readLater));
        other->markSeen(unreadLater);
        EXPECT_TRUE(first->isUnread(unreadLater)); // workspaces never share a record
    }
    // The application quits (the defaults are written) and starts again later.
    clock.advance(24h);
    auto defaults = openDefaults();
    auto read = ReadState::shared(QStringLiteral("w1"), defaults);
    EXPECT_EQ(read->since(), start);
    EXPECT_TRUE(read->isUnread(unreadLater));
    EXPECT_FALSE(read->isUnread(readLater));
    EXPECT_TRUE(read->isUnread(conversation("c", start.addSecs(1))));
}

TEST_F(ReadStateTest, AnUnreadableRecordIsReplacedByAFreshOne)
{
    const QList<QByteArray> damaged = {
        "not json",
        R"({"since": 1})",
        R"({"since": "x", "seenAt": {}})",
        R"({"since": 1, "seenAt": {"a": "soon"}})",
        R"({"since": 1, "seenAt": []})",
        R"([1, 2])",
    };
    for (const QByteArray &bytes : damaged) {
        auto defaults = openDefaults();
        defaults->setValue(QStringLiteral("read.w"), bytes);
        ReadState read(QStringLiteral("w"), defaults);
        EXPECT_EQ(read.since(), start) << bytes.constData();
        EXPECT_TRUE(read.seenAt().isEmpty()) << bytes.constData();
        const auto stored = ReadState::decode(*defaults->bytesValue(QStringLiteral("read.w")));
        ASSERT_TRUE(stored) << bytes.constData();
        EXPECT_EQ(stored->since, start);
    }
    // A text value instead of bytes is no record either.
    auto defaults = openDefaults();
    defaults->setValue(QStringLiteral("read.t"), QStringLiteral("{}"));
    ReadState read(QStringLiteral("t"), defaults);
    EXPECT_TRUE(defaults->bytesValue(QStringLiteral("read.t")));

    // Times are seconds since 2001-01-01 UTC, the fraction kept.
    const auto stored = ReadState::decode(R"({"since": 0.25, "seenAt": {"x": 86400}, "extra": true})");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->since, QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 250), Qt::UTC));
    EXPECT_EQ(stored->seenAt.value("x"), QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(ReadState::decode(ReadState::encode(*stored))->seenAt, stored->seenAt);
}
