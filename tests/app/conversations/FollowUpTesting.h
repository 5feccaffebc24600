// Helpers of the attachment and follow-up queue tests: running a task to its
// end on the event loop, waiting for a condition, and file modes.
#pragma once

#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace velkotest {

// Spins the event loop until `done` holds or `timeoutMs` of real time passed. The bound is
// generous because a passing wait ends as soon as `done` holds: under a sanitizer build on a
// loaded machine, four uploads to the loopback platform took longer than five seconds.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs the task to its end; its result, or what it threw, rethrown here.
template <class T>
T runTask(vrax::Task<T> task, int timeoutMs = 5000)
{
    auto handle = vrax::spawn(std::move(task));
    if (!waitUntil([&handle]() { return handle.isDone(); }, timeoutMs))
        throw std::runtime_error("the task did not end");
    return handle.takeResult();
}

// The permission bits of a file or folder (0600, 0700…).
inline unsigned modeOf(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace velkotest
