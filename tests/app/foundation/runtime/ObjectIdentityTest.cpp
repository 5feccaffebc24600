// Which object a notification meant, even after another takes its address.
#include "app/foundation/runtime/ObjectIdentity.h"

#include <gtest/gtest.h>

#include <QtCore/QObject>

#include <memory>

using velko::ObjectIdentity;

TEST(ObjectIdentity, MatchesOnlyItsLivingObject)
{
    auto first = std::make_unique<QObject>();
    QObject other;
    const auto id = ObjectIdentity::of(first.get());
    EXPECT_TRUE(id.is(first.get()));
    EXPECT_FALSE(id.is(&other));
    EXPECT_FALSE(id.is(nullptr));
    EXPECT_EQ(id, ObjectIdentity::of(first.get()));
    const QObject *address = first.get();
    first.reset();
    EXPECT_FALSE(id.is(address)) << "a new object at the old address is not the one the notification meant";
    EXPECT_TRUE(ObjectIdentity().isNull());
}
