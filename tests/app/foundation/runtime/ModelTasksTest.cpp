// Tasks kept by models: weak and strong holds, teardown while suspended,
// generations, and the registry of tasks no model keeps.
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/runtime/Generation.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/TaskRegistry.h"
#include "sdk/core/async/Sleep.h"
#include "tests/support/ManualClockTest.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using vrax::Task;

namespace {

using velkotest::drainEvents;

class Counter : public velko::Model
{
    Q_OBJECT
public:
    ~Counter() override
    {
        if (destroyedOn)
            *destroyedOn = QThread::currentThread();
    }

    int applied = 0;
    QString lastText;
    velko::Generation generation;
    vrax::TaskHandle<> load;
    vrax::TaskHandle<> deliver;
    QThread **destroyedOn = nullptr;

    // Two waits, touching the model after each, the way a loader does.
    static Task<> loadBody(velko::WeakModel<Counter> self, velko::Generation::Ticket ticket, const QString &text)
    {
        co_await vrax::sleep(1s);
        {
            auto model = self.require();
            if (!model->generation.isCurrent(ticket))
                co_return;
            model->applied += 1;
        }
        co_await vrax::sleep(1s);
        auto model = self.require();
        if (!model->generation.isCurrent(ticket))
            co_return;
        model->applied += 1;
        model->lastText = text; // a reference into the task's own arguments
    }
    void startLoad(const QString &text) { load = velko::spawnWeak(this, &loadBody, generation.advance(), text); }

    static Task<> deliverBody(std::shared_ptr<Counter> self)
    {
        co_await vrax::sleep(1s);
        self->applied += 100;
    }
};

using ModelTasksTest = velkotest::ManualClockTest;

} // namespace

// A body that captures would dangle once its closure dies: it is refused; a
// body gets what it needs as parameters.
template <class F>
concept WeakBody = requires(Counter *c, F f)
{
    velko::spawnWeak(c, f);
};
using CapturingBody = decltype([text = QString()](velko::WeakModel<Counter>) { return Task<>(); });
using PlainBody = decltype([](velko::WeakModel<Counter>) { return Task<>(); });
static_assert(!WeakBody<CapturingBody>);
static_assert(WeakBody<PlainBody>);

TEST_F(ModelTasksTest, WeakTaskAppliesOnlyItsCurrentGenerationAndReadsItsOwnArguments)
{
    auto model = velko::makeModel<Counter>();
    model->startLoad(QStringLiteral("first"));
    clock.advance(2s);
    EXPECT_EQ(model->applied, 2);
    EXPECT_EQ(model->lastText, QStringLiteral("first")) << "arguments taken by reference must outlive the caller's";

    // A result overtaken by a newer request is dropped even if its task still runs.
    auto stale = velko::spawnWeak(model.get(), &Counter::loadBody, model->generation.advance(), QStringLiteral("old"));
    model->generation.advance();
    clock.advance(2s);
    EXPECT_TRUE(stale.isDone());
    EXPECT_EQ(model->applied, 2);
    EXPECT_EQ(model->lastText, QStringLiteral("first"));
}

TEST_F(ModelTasksTest, ModelTornDownWhileItsTasksAreSuspendedIsNeverTouchedAgain)
{
    struct Case
    {
        const char *name;
        bool handleOutsideTheModel; // the handle kept by someone else than the model
    };
    for (const Case &c : {Case{"handle in the model", false}, Case{"handle kept elsewhere", true}}) {
        SCOPED_TRACE(c.name);
        vrax::TaskHandle<> elsewhere;
        {
            auto model = velko::makeModel<Counter>();
            model->startLoad(QStringLiteral("x"));
            if (c.handleOutsideTheModel)
                elsewhere = std::move(model->load);
            clock.advance(1s);
            ASSERT_EQ(model->applied, 1);
            EXPECT_EQ(model.use_count(), 1) << "a weak task must not hold its model";
        } // the model goes while its task sleeps
        EXPECT_EQ(clock.pendingCount(), 0) << "the task must have unwound with its model";
        clock.advance(10s); // ASan: nothing may write into the freed model
        drainEvents();
        if (c.handleOutsideTheModel) {
            EXPECT_TRUE(elsewhere.isDone());
            EXPECT_THROW(elsewhere.takeResult(), vrax::CancellationError);
        }
    }
}

TEST_F(ModelTasksTest, StrongTaskKeepsItsModelUntilItEnds)
{
    QThread *destroyedOn = nullptr;
    std::weak_ptr<Counter> weak;
    vrax::TaskHandle<> handle;
    {
        auto model = velko::makeModel<Counter>();
        model->destroyedOn = &destroyedOn;
        weak = model;
        handle = velko::spawnStrong(model.get(), &Counter::deliverBody);
    }
    ASSERT_FALSE(weak.expired()) << "a delivery keeps its model alive";
    EXPECT_EQ(weak.lock()->applied, 0);
    clock.advance(1s);
    EXPECT_TRUE(handle.isDone());
    EXPECT_TRUE(weak.expired()) << "and lets it go when it ends";
    EXPECT_EQ(destroyedOn, QThread::currentThread());
}

TEST_F(ModelTasksTest, ModelLetGoOfOnAnotherThreadIsDestroyedAtHome)
{
    QThread *destroyedOn = nullptr;
    auto model = velko::makeModel<Counter>();
    model->destroyedOn = &destroyedOn;
    std::thread worker([m = std::move(model)]() mutable { m.reset(); });
    worker.join();
    EXPECT_EQ(destroyedOn, nullptr) << "not destroyed on the worker";
    drainEvents();
    EXPECT_EQ(destroyedOn, QThread::currentThread());
}

TEST_F(ModelTasksTest, TasksNeedAModelOwnedBySharedPointer)
{
    Counter onStack;
    EXPECT_THROW(onStack.startLoad(QStringLiteral("x")), std::logic_error);
}

// ---- the registry

namespace {

Task<> write(int *done, std::chrono::milliseconds after, bool fails)
{
    co_await vrax::sleep(after);
    if (fails)
        throw std::runtime_error("write failed");
    ++*done;
}

} // namespace

TEST_F(ModelTasksTest, RegistryOwnsTasksUntilTheyEndAndUnwindsTheRestWhenClosed)
{
    int done = 0;
    {
        velko::TaskRegistry registry;
        registry.spawn(write(&done, 1s, false));
        registry.spawn(write(&done, 1s, true));
        auto handle = vrax::spawn(write(&done, 2s, false));
        registry.adopt(std::move(handle)); // a model lets go of a running delivery
        registry.spawn(write(&done, 1h, false));
        EXPECT_EQ(registry.count(), 4);

        clock.advance(2s);
        EXPECT_EQ(done, 2);
        EXPECT_EQ(registry.count(), 1) << "finished and failed tasks leave the registry";
    } // quit: the last one is cancelled and unwound
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(2h);
    EXPECT_EQ(done, 2);

    velko::TaskRegistry registry;
    registry.spawn(write(&done, 1h, false));
    registry.cancelAll();
    drainEvents();
    EXPECT_EQ(registry.count(), 0);
    EXPECT_EQ(done, 2);
}

#include "ModelTasksTest.moc"
