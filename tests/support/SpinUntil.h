#pragma once

// Waiting in a test for something the event loop brings about.

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <chrono>
#include <functional>

namespace velkotest {

// Turns the event loop until `done` holds; false once `limit` of real time
// has passed without it. `eachTurn`, when given, runs after every turn of the
// loop, before `done` is asked again: where a test moves a manual clock on
// or looks at work in progress.
inline bool spinUntil(const std::function<bool()> &done, std::chrono::milliseconds limit,
                      const std::function<void()> &eachTurn = {})
{
    QElapsedTimer real;
    real.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (eachTurn)
            eachTurn();
        QThread::msleep(1);
        if (real.elapsed() > limit.count())
            return done();
    }
    return true;
}

} // namespace velkotest
