#pragma once

// The state of one write that the person started: idle, working, done, or
// failed with its error. Two states are equal when they are the same case and,
// when failed, their errors are equal.

#include "app/foundation/service/AppError.h"

#include <optional>
#include <utility>

namespace velko {

class ActionState
{
public:
    enum class Kind { failed, idle, working, done };

    ActionState() = default; // idle

    static ActionState idle() { return ActionState(); }
    static ActionState working() { return ActionState(Kind::working); }
    static ActionState done() { return ActionState(Kind::done); }
    static ActionState failed(AppError error) { return ActionState(std::move(error)); }

    Kind kind() const { return m_kind; }
    bool isIdle() const { return m_kind == Kind::idle; }
    bool isWorking() const { return m_kind == Kind::working; }
    bool isDone() const { return m_kind == Kind::done; }
    bool isFailed() const { return m_kind == Kind::failed; }
    // The error of a failed state; null otherwise.
    const AppError *error() const { return m_error ? &*m_error : nullptr; }

    friend bool operator==(const ActionState &a, const ActionState &b)
    {
        if (a.m_kind != b.m_kind)
            return false;
        return a.m_kind != Kind::failed || *a.m_error == *b.m_error;
    }

private:
    explicit ActionState(Kind kind) : m_kind(kind) {}
    explicit ActionState(AppError error) : m_kind(Kind::failed), m_error(std::move(error)) {}

    Kind m_kind = Kind::idle;
    std::optional<AppError> m_error;
};

} // namespace velko
