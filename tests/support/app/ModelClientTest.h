// The client fixture as the models' tests use it: a client that never retries
// on its own, turning the event loop until something holds (or for a moment,
// to see that nothing happens), and the models' teardown before the server
// stops.
#pragma once

#include "sdk/core/VRAXClient.h"
#include "tests/support/ClientFixture.h"
#include "tests/support/SpinUntil.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <chrono>
#include <functional>

namespace velko::test {

class ModelClientTest : public ClientFixture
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

    // Turns the event loop until `done` holds (false after `limit` of real time).
    bool spin(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(8))
    {
        return velkotest::spinUntil(done, limit);
    }
    // Turns the event loop for a moment, pausing between turns: for checking
    // that nothing happens.
    void settle(int turns = 30, std::chrono::milliseconds pause = std::chrono::milliseconds(1))
    {
        for (int i = 0; i < turns; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            QThread::msleep(pause.count());
        }
    }
};

} // namespace velko::test
