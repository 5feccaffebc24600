#pragma once

#include "app/conversations/ApprovalDecisionOption.h"
#include "app/conversations/PendingToolCall.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <variant>

namespace velko {

// What the approval review sheet shows before a decision is sent. It can act
// only while both generations still equal the conversation's; otherwise the
// request has changed and the review offers nothing but closing.
struct ApprovalReviewRequest
{
    struct Kind
    {
        // Save an always-allow rule for this tool on the agent, then allow the request once.
        struct PermanentRule
        {
            QString toolName;
            friend bool operator==(const PermanentRule &, const PermanentRule &) = default;
        };
        // An option remembered on the person's connected machine.
        struct MachineOption
        {
            ApprovalDecisionOption option;
            friend bool operator==(const MachineOption &, const MachineOption &) = default;
        };
        struct Allow
        {
            friend bool operator==(const Allow &, const Allow &) = default;
        };
        struct Reject // ends the whole run
        {
            friend bool operator==(const Reject &, const Reject &) = default;
        };

        std::variant<PermanentRule, MachineOption, Allow, Reject> value;

        Kind(PermanentRule p) : value(std::move(p)) {}
        Kind(MachineOption m) : value(m) {}
        Kind(Allow a) : value(a) {}
        Kind(Reject r) : value(r) {}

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

        friend bool operator==(const Kind &, const Kind &) = default;
    };

    QUuid id;
    Kind kind;
    QString runID;
    QString agentID;
    QList<PendingToolCall> calls;
    qint64 contextGeneration = 0;
    qint64 departureGeneration = 0;

    // The tool names a permanent rule can be offered for: names that are not
    // empty and have no surrounding white space (such a name is left out, not
    // trimmed), each once, in ascending order.
    QList<QString> ruleToolNames() const;

    friend bool operator==(const ApprovalReviewRequest &, const ApprovalReviewRequest &) = default;
};

} // namespace velko
