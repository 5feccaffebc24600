#pragma once

#include "app/conversations/PendingToolCall.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <variant>

namespace velko {

// The decision a run waits for.
struct PendingDecision
{
    // Approval of these tool calls; the list may be empty until the run has been read.
    struct Approval
    {
        QList<PendingToolCall> calls;
        friend bool operator==(const Approval &, const Approval &) = default;
    };
    // An answer to a question, optionally one of the offered options.
    struct Question
    {
        std::optional<QString> text;
        QList<QString> options;
        friend bool operator==(const Question &, const Question &) = default;
    };
    // A service connection the run needs.
    struct Integration
    {
        friend bool operator==(const Integration &, const Integration &) = default;
    };
    // The person's resume of a paused run.
    struct Paused
    {
        friend bool operator==(const Paused &, const Paused &) = default;
    };

    std::variant<Approval, Question, Integration, Paused> value;

    PendingDecision(Approval a) : value(std::move(a)) {}
    PendingDecision(Question q) : value(std::move(q)) {}
    PendingDecision(Integration i) : value(i) {}
    PendingDecision(Paused p) : value(p) {}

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

    friend bool operator==(const PendingDecision &, const PendingDecision &) = default;
};

} // namespace velko
