#pragma once

// Lets go of task handles once the running task has returned. A handle
// destroyed from inside its own task would unwind that task under its feet;
// a model that drops its tasks from a callback (a teardown on an ended
// session) cancels them now and destroys the handles from the event loop.

#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <memory>
#include <utility>

namespace velko {

template <class T>
void releaseLater(vrax::TaskHandle<T> handle)
{
    handle.cancel();
    auto holder = std::make_shared<vrax::TaskHandle<T>>(std::move(handle));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [holder]() {}, Qt::QueuedConnection);
}

template <class Map>
void releaseAllLater(Map &handles)
{
    for (auto &entry : handles)
        releaseLater(std::move(entry.second));
    handles.clear();
}

} // namespace velko
