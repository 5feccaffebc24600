#pragma once

#include <exception>

namespace vrax {

// The one error that means "the task was cancelled". Every layer lets it
// pass unchanged: it is never wrapped into a library or application error,
// so a caller can always tell a cancellation from a failure.
class CancellationError : public std::exception
{
public:
    const char *what() const noexcept override { return "the task was cancelled"; }
};

} // namespace vrax
