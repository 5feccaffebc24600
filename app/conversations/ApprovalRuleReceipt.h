#pragma once

#include "app/foundation/service/AppError.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace velko {

// The saving of an always-allow tool rule, and the allowing of the reviewed
// request after it.
struct ApprovalRuleReceipt
{
    enum class Outcome {
        saving,           // the rule is being saved
        awaitingApproval, // saved; the reviewed request is checked before it is allowed
        allowed,          // saved, and the reviewed request was allowed
        requestChanged,   // the request changed (`isSaved` tells whether before or after saving)
        ruleChanged,      // the saved rule changed elsewhere; nothing was approved
        failed,           // saving or allowing failed or is unconfirmed; `error` says why
    };

    QUuid id;
    QString agentID;
    QString toolName;
    bool isSaved = false;
    Outcome outcome = Outcome::saving;
    std::optional<AppError> error;

    static ApprovalRuleReceipt make(QString agentID, QString toolName)
    {
        return ApprovalRuleReceipt{QUuid::createUuid(), std::move(agentID), std::move(toolName), false,
                                   Outcome::saving,     std::nullopt};
    }

    friend bool operator==(const ApprovalRuleReceipt &, const ApprovalRuleReceipt &) = default;
};

} // namespace velko
