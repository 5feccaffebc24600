// How the run's event stream is doing, as the conversation shows it.
#include "app/conversations/StreamConnection.h"

#include "app/conversations/LiveRun.h"
#include "sdk/core/StreamOptions.h"

#include <gtest/gtest.h>

using velko::RunStatusValue;
using RunKind = RunStatusValue::Kind;

TEST(StreamConnection, FollowsTheStreamWhileTheRunGoesOn)
{
    using velko::StreamConnection;
    using vrax::StreamState;
    EXPECT_EQ(StreamConnection(), StreamConnection(StreamConnection::Idle{}));
    EXPECT_NE(StreamConnection(StreamConnection::Reconnecting{1}), StreamConnection(StreamConnection::Reconnecting{2}));

    const auto running = velko::LiveRun::started(QStringLiteral("r1"), RunStatusValue(RunKind::running));
    const auto completed = velko::LiveRun::started(QStringLiteral("r1"), RunStatusValue(RunKind::completed));
    const auto oddStatus = velko::LiveRun::started(QStringLiteral("r1"), RunStatusValue::unknown("finished"));
    const struct
    {
        const char *what;
        StreamState state;
        std::optional<velko::LiveRun> run;
        std::optional<StreamConnection> connection;
    } cases[] = {
        {"connecting", StreamState::connecting(), running, StreamConnection::Connecting{}},
        {"connected", StreamState::connected(), running, StreamConnection::Live{}},
        {"reconnecting", StreamState::reconnecting(3), running, StreamConnection::Reconnecting{3}},
        {"disconnected", StreamState::disconnected(), running, std::nullopt},
        {"run ended", StreamState::reconnecting(1), completed, std::nullopt},
        {"no run", StreamState::connected(), std::nullopt, std::nullopt},
        {"an unknown status has not ended", StreamState::connected(), oddStatus, StreamConnection::Live{}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StreamConnection::forStreamState(c.state, c.run), c.connection) << c.what;

    using velko::AppError;
    const AppError dropped(AppError::Kind::offline, velko::ErrorRecovery::retry());
    const AppError cancelled(AppError::Kind::cancelled, velko::ErrorRecovery::none());
    const auto quiet = StreamConnection::afterStreamEnded(running, std::nullopt);
    ASSERT_TRUE(quiet && quiet->getIf<StreamConnection::Lost>());
    EXPECT_EQ(quiet->getIf<StreamConnection::Lost>()->error.kind, AppError::Kind::streamFailed);
    EXPECT_EQ(StreamConnection::afterStreamEnded(running, dropped), StreamConnection(StreamConnection::Lost{dropped}));
    EXPECT_FALSE(StreamConnection::afterStreamEnded(running, cancelled));
    EXPECT_FALSE(StreamConnection::afterStreamEnded(completed, dropped));
    EXPECT_FALSE(StreamConnection::afterStreamEnded(std::nullopt, std::nullopt));
}
