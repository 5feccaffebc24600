#pragma once

// Small pieces the generated endpoint operations share.

#include "sdk/core/OpenString.h"
#include "sdk/core/async/Task.h"

#include <QtCore/QString>

#include <coroutine>
#include <exception>

namespace vrax::endpoint {

// The text of one query value: text unchanged, integers in decimal, booleans
// as "true" or "false", doubles as their shortest round-trip form with ".0"
// on whole numbers, open string values as their raw text.
inline QString queryValue(const QString &value)
{
    return value;
}
QString queryValue(qint64 value);
QString queryValue(bool value);
QString queryValue(double value);
template <class D>
QString queryValue(const OpenString<D> &value)
{
    return value.rawValue();
}

// A task that fails with `error` when awaited: an operation whose request
// cannot be built reports it where its result is awaited, and sends nothing.
template <class T>
Task<T> failedTask(std::exception_ptr error)
{
    co_await std::suspend_never{};
    std::rethrow_exception(error);
}

} // namespace vrax::endpoint
