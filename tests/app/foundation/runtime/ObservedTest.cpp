// Observed fields, batches that emit once the state is complete, and maps
// watched per key.
#include "app/foundation/runtime/Observed.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ObservedMap.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>
#include <QtTest/QSignalSpy>

namespace {

class Session : public velko::Model
{
    Q_OBJECT
public:
    velko::Observed<QString> title{this};
    velko::Observed<int> unread{this, 0};
    velko::Observed<QString> liveText{this, &Session::liveTextChanged};
    velko::ObservedMap<QString> statuses{this};
    QString plain;

    // The whole state moves at once; views see only the end of it.
    void apply(const QString &t, int u)
    {
        velko::ChangeBatch batch(this);
        title.set(t);
        unread.set(u);
        velko::ChangeBatch inner(this); // nests
        title.set(t + QStringLiteral("!"));
    }

signals:
    void liveTextChanged();
};

} // namespace

TEST(Observed, OnlyARealChangeIsAnnouncedAndOnItsOwnSignal)
{
    Session s;
    QSignalSpy changed(&s, &velko::Model::changed);
    QSignalSpy live(&s, &Session::liveTextChanged);

    EXPECT_FALSE(s.title.set(QString())) << "equal to the initial value";
    EXPECT_TRUE(s.title.set(QStringLiteral("Plans")));
    EXPECT_FALSE(s.title.set(QStringLiteral("Plans")));
    EXPECT_EQ(changed.count(), 1);

    EXPECT_TRUE(s.liveText.set(QStringLiteral("Hel")));
    EXPECT_TRUE(s.liveText.modify([](QString &t) { t += QStringLiteral("lo"); }));
    EXPECT_FALSE(s.liveText.modify([](QString &) {}));
    EXPECT_EQ(s.liveText.get(), QStringLiteral("Hello"));
    EXPECT_EQ(live.count(), 2);
    EXPECT_EQ(changed.count(), 1) << "a hot path does not redraw every view of the model";

    EXPECT_TRUE(s.setIfChanged(s.plain, QStringLiteral("x")));
    EXPECT_FALSE(s.setIfChanged(s.plain, QStringLiteral("x")));
    EXPECT_EQ(changed.count(), 2);
}

TEST(Observed, BatchEmitsOnceWhenTheStateIsComplete)
{
    Session s;
    QStringList seen;
    QObject::connect(&s, &velko::Model::changed,
                     [&]() { seen << s.title.get() + QLatin1Char('/') + QString::number(s.unread.get()); });
    s.apply(QStringLiteral("Inbox"), 3);
    EXPECT_EQ(seen, QStringList{QStringLiteral("Inbox!/3")});

    {
        velko::ChangeBatch batch(&s);
        s.title.set(QStringLiteral("Inbox!")); // no change at all
    }
    EXPECT_EQ(seen.size(), 1) << "a batch without a change emits nothing";

    // A slot that writes while the batch ends is heard at once, not lost.
    int liveSeen = 0;
    QObject::connect(&s, &Session::liveTextChanged, [&]() { ++liveSeen; });
    QObject::connect(&s, &velko::Model::changed, [&]() { s.liveText.set(s.title.get()); });
    {
        velko::ChangeBatch batch(&s);
        s.title.set(QStringLiteral("Later"));
        s.liveText.set(QStringLiteral("a"));
        s.liveText.set(QStringLiteral("b"));
    }
    EXPECT_EQ(liveSeen, 2) << "once for the batch, once for the slot's own write";
    EXPECT_EQ(s.liveText.get(), QStringLiteral("Later"));
}

TEST(ObservedMap, WatchersHearOnlyTheirKeyAndTheModelOnlyChangesOfTheKeys)
{
    Session s;
    QSignalSpy changed(&s, &velko::Model::changed);
    QObject rowA, rowB;
    int a = 0, b = 0;
    s.statuses.watch(QStringLiteral("a"), &rowA, [&]() { ++a; });
    s.statuses.watch(QStringLiteral("b"), &rowB, [&]() { ++b; });

    struct Step
    {
        const char *name;
        std::function<bool()> act;
        bool changes;
        int a, b, modelChanges;
    };
    const std::vector<Step> steps = {
        {"insert a", [&] { return s.statuses.insert("a", "working"); }, true, 1, 0, 1},
        {"same value", [&] { return s.statuses.insert("a", "working"); }, false, 1, 0, 1},
        {"update a", [&] { return s.statuses.insert("a", "idle"); }, true, 2, 0, 1},
        {"remove missing", [&] { return s.statuses.remove("b"); }, false, 2, 0, 1},
        {"replace: a same, b new",
         [&] {
             return s.statuses.replaceAll({{"a", "idle"}, {"b", "working"}});
         },
         true, 2, 1, 2},
        {"clear", [&] { return s.statuses.clear(); }, true, 3, 2, 3},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.act(), step.changes);
        EXPECT_EQ(a, step.a);
        EXPECT_EQ(b, step.b);
        EXPECT_EQ(changed.count(), step.modelChanges);
    }
}

TEST(ObservedMap, WatchersEndWithTheirContextAndMayLeaveWhileCalled)
{
    Session s;
    auto row = std::make_unique<QObject>();
    QObject keeper;
    int calls = 0, selfRemoving = 0;
    s.statuses.watch(QStringLiteral("k"), row.get(), [&]() { ++calls; });
    velko::KeyWatchers::WatchId self = 0;
    self = s.statuses.watch(QStringLiteral("k"), &keeper, [&]() {
        ++selfRemoving;
        s.statuses.unwatch(self);
    });
    s.statuses.insert(QStringLiteral("k"), QStringLiteral("1"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(selfRemoving, 1);

    row.reset(); // the row's view is gone
    EXPECT_EQ(s.statuses.watchers().watcherCount(QStringLiteral("k")), 0);
    s.statuses.insert(QStringLiteral("k"), QStringLiteral("2"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(selfRemoving, 1);

    // Inside a batch, a key changed twice is announced once at the end.
    int later = 0;
    s.statuses.watch(QStringLiteral("k"), &keeper, [&]() { ++later; });
    {
        velko::ChangeBatch batch(&s);
        s.statuses.insert(QStringLiteral("k"), QStringLiteral("3"));
        s.statuses.insert(QStringLiteral("k"), QStringLiteral("4"));
        EXPECT_EQ(later, 0);
    }
    EXPECT_EQ(later, 1);
}

#include "ObservedTest.moc"
