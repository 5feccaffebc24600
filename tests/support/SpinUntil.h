#pragma once

// Waiting in a test for something the event loop brings about.

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <chrono>
#include <functional>

namespace velkotest {

// Turns the event loop until `done` holds; false once `limit` of real time
// has passed without it.
inline bool spinUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    QElapsedTimer real;
    real.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
        if (real.elapsed() > limit.count())
            return false;
    }
    return true;
}

} // namespace velkotest
