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

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velko::test {

using namespace std::chrono_literals;

template <class T>
struct Outcome
{
    std::optional<T> value;
    std::optional<vrax::VRAXError> error;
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

    // Runs `task` to its end. `hook` runs on every turn with the task's
    // handle (to cancel it, to move the clock).
    template <class T>
    Outcome<T> drive(vrax::Task<T> task, const std::function<void(vrax::TaskHandle<T> &)> &hook = {})
    {
        Outcome<T> outcome;
        auto handle = vrax::spawn(std::move(task));
        QElapsedTimer real;
        real.start();
        while (!handle.isDone()) {
            if (hook)
                hook(handle);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const auto due = clock.nextDueIn();
            if (due && *due <= autoAdvanceLimit && !handle.isDone()) {
                waits.append(*due);
                clock.advance(*due);
            }
            if (real.elapsed() > 10000) {
                ADD_FAILURE() << "the task did not end";
                outcome.finished = false;
                return outcome;
            }
        }
        try {
            outcome.value.emplace(handle.takeResult());
        } catch (const vrax::VRAXError &error) {
            outcome.error = error;
        } catch (const vrax::CancellationError &) {
            outcome.cancelled = true;
        }
        return outcome;
    }

    vrax::ManualClock clock;
    vrax::ClockOverride useClock{clock};
    LoopbackServer server;
    std::shared_ptr<vrax::QtHTTPTransport> transport = std::make_shared<vrax::QtHTTPTransport>();
    std::chrono::nanoseconds autoAdvanceLimit = 61s;
    QList<std::chrono::nanoseconds> waits;
};

} // namespace velko::test
