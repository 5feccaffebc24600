// A client against the loopback platform with a manual clock: the fixture
// runs a task to its end, spinning the event loop for the network and moving
// the clock over every wait that falls due within `autoAdvanceLimit` (retry
// and reconnect back-offs, a watchdog), recording each wait it skipped. Time-
// outs of the transport lie further out and are left alone unless a test
// raises the limit.
#pragma once

#include "sdk/core/QtHTTPTransport.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/TaskHandle.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/SpinUntil.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace velko::test {

using namespace std::chrono_literals;

// How a driven task ended: its value, the error of type E it threw, or its
// cancellation.
template <class T, class E = vrax::VRAXError>
struct Outcome
{
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::optional<E> error;
    bool cancelled = false;
    bool finished = true; // false when the test gave up waiting
};

class ClientFixture : public ::testing::Test
{
protected:
    void TearDown() override
    {
        LoopbackServer::releaseClientConnections(*transport->networkAccessManager());
        server.stop();
    }

    vrax::Configuration configuration() const
    {
        vrax::Configuration c;
        c.apiKey = QStringLiteral("sk-test-key");
        c.baseURL = server.url();
        c.timeout = 600; // well past every wait the tests skip
        return c;
    }
    vrax::VRAXClient client() const { return vrax::VRAXClient(configuration(), transport); }
    vrax::VRAXClient client(const vrax::Configuration &c) const { return vrax::VRAXClient(c, transport); }

    // Runs `task` to its end, catching the errors of type E. `hook` runs on
    // every turn with the task's handle (to cancel it, to hold the clock).
    template <class E = vrax::VRAXError, class T>
    Outcome<T, E> drive(vrax::Task<T> task,
                        const std::type_identity_t<std::function<void(vrax::TaskHandle<T> &)>> &hook = {})
    {
        Outcome<T, E> outcome;
        auto handle = vrax::spawn(std::move(task));
        // Between the network's turn and the clock's: a hook sees a wait
        // just started before the fixture passes over it.
        const auto eachTurn = [this, &hook, &handle]() {
            if (hook)
                hook(handle);
            const auto due = clock.nextDueIn();
            if (!clockHeld && due && *due <= autoAdvanceLimit && !handle.isDone()) {
                waits.append(*due);
                clock.advance(*due);
            }
        };
        if (!velkotest::spinUntil([&handle]() { return handle.isDone(); }, 10s, eachTurn)) {
            ADD_FAILURE() << "the task did not end";
            outcome.finished = false;
            return outcome;
        }
        try {
            if constexpr (std::is_void_v<T>) {
                handle.takeResult();
                outcome.value.emplace();
            } else {
                outcome.value.emplace(handle.takeResult());
            }
        } catch (const E &error) {
            outcome.error = error;
        } catch (const vrax::CancellationError &) {
            outcome.cancelled = true;
        }
        return outcome;
    }

    // Runs `task` to its end for its value; anything else throws.
    template <class T>
    T run(vrax::Task<T> task)
    {
        auto outcome = drive(std::move(task));
        if (outcome.error)
            throw *outcome.error;
        if (outcome.cancelled)
            throw vrax::CancellationError();
        if (!outcome.value)
            throw std::runtime_error("the task did not end");
        if constexpr (!std::is_void_v<T>)
            return std::move(*outcome.value);
    }

    // The waits skipped so far, in whole seconds, leaving out those of none.
    QList<qint64> waitedSeconds() const
    {
        QList<qint64> seconds;
        for (const auto wait : waits) {
            if (wait > 0s)
                seconds.append(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
        }
        return seconds;
    }

    vrax::ManualClock clock;
    vrax::ClockOverride useClock{clock};
    LoopbackServer server;
    std::shared_ptr<vrax::QtHTTPTransport> transport = std::make_shared<vrax::QtHTTPTransport>();
    std::chrono::nanoseconds autoAdvanceLimit = 61s;
    bool clockHeld = false; // set by a hook: the clock stays where it is
    QList<std::chrono::nanoseconds> waits;
};

} // namespace velko::test
