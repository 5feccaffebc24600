#pragma once

// Runs a task to its end on the calling thread's event loop and returns its
// result, or rethrows what ended it. For tests and the standalone tools; never
// inside the application, where a nested event loop would let other work run
// in the middle of whatever called it.

#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QEventLoop>

namespace vrax {

template <class T>
T syncWait(Task<T> task)
{
    auto handle = spawn(std::move(task));
    // quit() before exec() is ignored, so only enter the loop if the task is
    // still running; onDone then ends it.
    if (!handle.isDone()) {
        QEventLoop loop;
        handle.onDone([&loop]() { loop.quit(); });
        loop.exec();
    }
    return handle.takeResult();
}

} // namespace vrax
