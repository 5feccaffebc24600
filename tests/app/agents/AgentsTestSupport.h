// What the agent tests share over the models' client fixture: running a task
// to its end, and replies the test releases when it chooses (to order what
// happens between two requests).
#pragma once

#include "sdk/core/JSONReader.h"
#include "sdk/core/QtHTTPTransport.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/TaskHandle.h"
#include "tests/support/ClientFixture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/app/ModelClientTest.h"

#include <gtest/gtest.h>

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

// The models' client fixture with what the agent tests add: running a task to
// its end and reading JSON.
class AgentsTest : public ModelClientTest
{
protected:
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
