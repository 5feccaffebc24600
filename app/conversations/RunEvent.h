#pragma once

#include "app/conversations/PendingToolCall.h"
#include "app/conversations/RunFailure.h"
#include "app/conversations/RunStatusValue.h"
#include "app/conversations/SessionContext.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <variant>

namespace velko {

// One event of a run's event stream, typed.
struct RunEvent
{
    enum class ChunkKind { content, thinking, toolCall, other };

    struct Connected
    {
        std::optional<RunStatusValue> status;
        friend bool operator==(const Connected &, const Connected &) = default;
    };
    struct StepStarted
    {
        std::optional<qint64> index;
        friend bool operator==(const StepStarted &, const StepStarted &) = default;
    };
    struct Chunk
    {
        ChunkKind kind = ChunkKind::content;
        QString delta;
        friend bool operator==(const Chunk &, const Chunk &) = default;
    };
    struct ToolActivity
    {
        QList<QString> names;
        friend bool operator==(const ToolActivity &, const ToolActivity &) = default;
    };
    struct Step
    {
        QString text;
        friend bool operator==(const Step &, const Step &) = default;
    };
    struct StepCompleted
    {
        std::optional<qint64> index;
        QList<QString> toolNames;
        friend bool operator==(const StepCompleted &, const StepCompleted &) = default;
    };
    struct Status
    {
        RunStatusValue status;
        friend bool operator==(const Status &, const Status &) = default;
    };
    struct AwaitingApproval
    {
        QList<PendingToolCall> calls;
        friend bool operator==(const AwaitingApproval &, const AwaitingApproval &) = default;
    };
    struct AwaitingInput
    {
        std::optional<QString> question;
        QList<QString> options;
        friend bool operator==(const AwaitingInput &, const AwaitingInput &) = default;
    };
    struct Completed
    {
        std::optional<QString> response;
        friend bool operator==(const Completed &, const Completed &) = default;
    };
    struct Failed
    {
        RunFailure failure;
        friend bool operator==(const Failed &, const Failed &) = default;
    };
    struct Done
    {
        RunStatusValue status;
        std::optional<QString> response;
        std::optional<RunFailure> failure;
        friend bool operator==(const Done &, const Done &) = default;
    };
    // The agent's mood; the bytes of the event's data text, unread.
    struct Affect
    {
        QByteArray data;
        friend bool operator==(const Affect &, const Affect &) = default;
    };
    struct Context
    {
        SessionContext context;
        friend bool operator==(const Context &, const Context &) = default;
    };
    struct Ignored
    {
        QString name;
        friend bool operator==(const Ignored &, const Ignored &) = default;
    };
    struct Started
    {
        friend bool operator==(const Started &, const Started &) = default;
    };
    struct Cancelled
    {
        friend bool operator==(const Cancelled &, const Cancelled &) = default;
    };

    using Value =
        std::variant<Connected, StepStarted, Chunk, ToolActivity, Step, StepCompleted, Status, AwaitingApproval,
                     AwaitingInput, Completed, Failed, Done, Affect, Context, Ignored, Started, Cancelled>;
    Value value;

    template <class T>
        requires std::is_constructible_v<Value, T &&> RunEvent(T &&v) : value(std::forward<T>(v)) {}

        template <class T>
        bool is() const
        {
            return std::holds_alternative<T>(value);
        }
        template <class T>
        const T *getIf() const
        {
            return std::get_if<T>(&value);
        }

        friend bool operator==(const RunEvent &, const RunEvent &) = default;
};

} // namespace velko
