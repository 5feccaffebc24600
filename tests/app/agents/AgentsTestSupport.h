// What the agent tests share over the client fixture: turning the event loop
// until something holds, running a task to its end, and replies the test
// releases when it chooses (to order what happens between two requests).
#pragma once

#include "sdk/core/JSONReader.h"
#include "sdk/core/QtHTTPTransport.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/TaskHandle.h"
#include "tests/support/ClientFixture.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace velko::test {

using namespace std::chrono_literals;

// A reply served only once the test calls release() (or after 5 s of real
// time, so a failing test cannot hang the server).
class HeldReply
{
public:
    explicit HeldReply(ScriptedReply reply) : m_state(std::make_shared<State>(std::move(reply))) {}
    LoopbackServer::Handler handler() const
    {
        return [state = m_state](const RecordedRequest &) {
            ++state->arrived;
            QElapsedTimer waited;
            waited.start();
            while (!state->released && waited.elapsed() < 5000)
                QThread::msleep(2);
            return state->reply;
        };
    }
    void release() { m_state->released = true; }
    int arrived() const { return m_state->arrived; }

private:
    struct State
    {
        explicit State(ScriptedReply r) : reply(std::move(r)) {}
        ScriptedReply reply;
        std::atomic<bool> released{false};
        std::atomic<int> arrived{0};
    };
    std::shared_ptr<State> m_state;
};

// The client fixture with what the agent models' tests add: a client that
// never retries on its own, turning the event loop until something holds, and
// the models' teardown before the server stops.
class AgentsTest : public ClientFixture
{
protected:
    void TearDown() override
    {
        onTearDown();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        ClientFixture::TearDown();
    }
    // Tears down the models under test before the server stops.
    virtual void onTearDown() {}

    vrax::VRAXClient makeClient() const
    {
        vrax::Configuration c = configuration();
        c.timeout = 100000;
        c.maxRetries = 0;
        return client(c);
    }

    // Turns the event loop until `done` holds (false after 8 s of real time).
    bool spin(const std::function<bool()> &done, std::chrono::milliseconds limit = 8s)
    {
        QElapsedTimer real;
        real.start();
        while (!done()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (real.elapsed() > limit.count())
                return false;
        }
        return true;
    }
    // Turns the event loop for a moment: for checking that nothing happens.
    void settle(int turns = 30)
    {
        for (int i = 0; i < turns; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            QThread::msleep(1);
        }
    }

    // Runs a task to its end without moving the clock; false when it did not end.
    template <class T>
    bool complete(vrax::Task<T> task)
    {
        auto handle = vrax::spawn(std::move(task));
        return spin([&handle] { return handle.isDone(); });
    }

    static vrax::JSONValue json(const QByteArray &text) { return vrax::parseJSON(text); }
};

} // namespace velko::test
