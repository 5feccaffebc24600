// AsyncStream: order, end, failure, termination and threads.
#include "sdk/core/async/AsyncStream.h"
#include "sdk/core/async/SyncWait.h"
#include "sdk/core/async/TaskHandle.h"
#include "tests/support/ManualClockTest.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <stdexcept>
#include <thread>
#include <vector>

using vrax::AsyncStream;
using vrax::StreamTermination;
using vrax::Task;

namespace {

using velkotest::drainEvents;

struct Drained
{
    std::vector<int> values;
    std::string error;
    bool allOnMainThread = true;
};

Task<Drained> drainStream(AsyncStream<int> *stream)
{
    Drained d;
    try {
        while (auto v = co_await stream->next()) {
            d.values.push_back(*v);
            d.allOnMainThread &= QThread::currentThread() == qApp->thread();
        }
    } catch (const std::runtime_error &e) {
        d.error = e.what();
    }
    co_return d;
}

} // namespace

TEST(AsyncStream, DeliversBufferedAndLaterValuesInOrderThenEnds)
{
    AsyncStream<int> stream;
    auto producer = stream.producer();
    std::vector<StreamTermination> terminations;
    producer.setOnTermination([&](StreamTermination t) { terminations.push_back(t); });

    producer.yield(1);
    producer.yield(2);
    auto consumer = vrax::spawn(drainStream(&stream));
    EXPECT_FALSE(consumer.isDone());
    producer.yield(3);
    producer.finish();
    EXPECT_FALSE(producer.yield(4)) << "a finished stream takes no more values";
    producer.finish();

    drainEvents();
    ASSERT_TRUE(consumer.isDone());
    auto d = consumer.takeResult();
    EXPECT_EQ(d.values, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(terminations, std::vector<StreamTermination>{StreamTermination::finished});
}

TEST(AsyncStream, FailureArrivesAfterTheValuesBeforeIt)
{
    AsyncStream<int> stream;
    auto producer = stream.producer();
    producer.yield(1);
    producer.fail(std::make_exception_ptr(std::runtime_error("connection lost")));
    auto d = vrax::syncWait(drainStream(&stream));
    EXPECT_EQ(d.values, std::vector<int>{1});
    EXPECT_EQ(d.error, "connection lost");
}

TEST(AsyncStream, ConsumerSideEndingTellsTheProducerOnce)
{
    struct Case
    {
        const char *name;
        void (*end)(std::unique_ptr<AsyncStream<int>> &stream, vrax::TaskHandle<Drained> &consumer);
    };
    const Case cases[] = {
        {"consumer calls cancel()", [](auto &s, auto &) { s->cancel(); }},
        {"consumer destroys the stream",
         [](auto &s, auto &c) {
             c = {};
             s.reset();
         }},
        {"consumer task cancelled while waiting", [](auto &, auto &c) { c.cancel(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = std::make_unique<AsyncStream<int>>();
        auto producer = stream->producer();
        int calls = 0;
        StreamTermination how = StreamTermination::finished;
        producer.setOnTermination([&](StreamTermination t) {
            ++calls;
            how = t;
        });
        producer.yield(1);
        auto consumer = vrax::spawn(drainStream(stream.get()));
        drainEvents(); // takes 1, then waits

        c.end(stream, consumer);
        drainEvents();
        if (stream)
            stream->cancel(); // a second ending is not reported again
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(how, StreamTermination::cancelled);
        EXPECT_TRUE(producer.isTerminated());
        EXPECT_FALSE(producer.yield(2));
        if (consumer.isValid()) {
            ASSERT_TRUE(consumer.isDone());
            if (consumer.isCancelled()) {
                EXPECT_THROW(consumer.takeResult(), vrax::CancellationError);
            }
        }
    }
}

TEST(AsyncStream, ACallbackSetAfterTheEndHearsHowTheStreamEnded)
{
    struct Case
    {
        const char *name;
        void (*end)(AsyncStream<int> &stream);
        StreamTermination expected;
    };
    const Case cases[] = {
        {"producer finished", [](auto &s) { s.producer().finish(); }, StreamTermination::finished},
        {"producer failed", [](auto &s) { s.producer().fail(std::make_exception_ptr(std::runtime_error("x"))); },
         StreamTermination::finished},
        {"consumer cancelled", [](auto &s) { s.cancel(); }, StreamTermination::cancelled},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AsyncStream<int> stream;
        c.end(stream);
        std::vector<StreamTermination> heard;
        stream.producer().setOnTermination([&](StreamTermination t) { heard.push_back(t); });
        EXPECT_EQ(heard, std::vector<StreamTermination>{c.expected});
    }
}

TEST(AsyncStream, ProducerOnAnotherThreadLosesNothing)
{
    AsyncStream<int> stream;
    auto producer = stream.producer();
    constexpr int count = 20000;
    std::thread worker([producer]() {
        for (int i = 0; i < count; ++i)
            producer.yield(i);
        producer.finish();
    });
    auto d = vrax::syncWait(drainStream(&stream));
    worker.join();
    ASSERT_EQ(d.values.size(), size_t(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(d.values[i], i);
    EXPECT_TRUE(d.allOnMainThread);
}
