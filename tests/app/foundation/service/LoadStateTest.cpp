// What a view shows while something loads, reloads or fails.
#include "app/foundation/service/LoadState.h"

#include "app/foundation/service/AppError.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

using velko::AppError;
using velko::ErrorRecovery;
using K = AppError::Kind;

TEST(LoadState, CarriesTheShownValueAcrossReloadsAndFailures)
{
    using S = velko::LoadState<QStringList>;
    const AppError offline(K::offline, ErrorRecovery::retry());

    S state;
    EXPECT_TRUE(state.isIdle());
    EXPECT_FALSE(state.carriedValue());

    // A first load that fails has nothing to show under its error.
    state = state.reloading();
    state = state.failing(offline);
    ASSERT_TRUE(state.isFailed());
    EXPECT_FALSE(state.carriedValue());

    state = S::loaded({QStringLiteral("a"), QStringLiteral("b")});
    state = state.reloading();
    ASSERT_TRUE(state.isLoading());
    EXPECT_EQ(state.carriedValue(), QStringList({"a", "b"}));
    state = state.failing(offline);
    ASSERT_TRUE(state.isFailed());
    EXPECT_TRUE(*state.error() == offline);
    EXPECT_EQ(state.carriedValue(), QStringList({"a", "b"}));

    // A reload after a failure still carries the value from before it.
    state = state.reloading();
    EXPECT_EQ(state.carriedValue(), QStringList({"a", "b"}));

    QHash<QString, S> byId{{QStringLiteral("x"), S::loaded({})}};
    EXPECT_TRUE(velko::loadStateFor(byId, QStringLiteral("x")).isLoaded());
    EXPECT_TRUE(velko::loadStateFor(byId, QStringLiteral("never")).isIdle());
}

TEST(PageLoadState, EqualityComparesFailuresByTheirErrors)
{
    using P = velko::PageLoadState;
    const P failedA = P::failed(AppError::classify(500));
    const P failedA2 = P::failed(AppError::classify(500, std::nullopt, QStringLiteral("other detail")));
    const P failedB = P::failed(AppError::classify(503));
    EXPECT_TRUE(failedA == failedA2);
    EXPECT_FALSE(failedA == failedB);
    EXPECT_TRUE(P::loading() == P::loading());
    EXPECT_TRUE(P::idle() == P());
    EXPECT_FALSE(P::idle() == P::loading());
    EXPECT_FALSE(P::loading() == failedA);
    EXPECT_FALSE(P::idle() == failedA);
}
