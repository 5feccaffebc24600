#pragma once

#include "app/conversations/PendingDecision.h"
#include "app/foundation/service/AppError.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace velko {

// A decision (approve, reject, respond, resume) whose result is not known,
// for example because the connection broke after sending it.
struct DecisionRecoveryReceipt
{
    enum class Outcome {
        waiting,        // unconfirmed; it may already have been accepted
        retrying,       // checking the run still waits for the same decision, then resending it
        requestChanged, // the run no longer waits for what was sent
    };

    QUuid id;             // the decision request it stands for
    QUuid presentationID; // a new value shows it as a new receipt
    QString action;       // "approve", "reject", "respond" or "resume"
    std::optional<PendingDecision> pending;
    std::optional<QString> answer; // the text of a "respond"
    AppError error;
    Outcome outcome = Outcome::waiting;

    static DecisionRecoveryReceipt make(QUuid requestID, QString action, std::optional<PendingDecision> pending,
                                        std::optional<QString> answer, AppError error)
    {
        return DecisionRecoveryReceipt{requestID,         QUuid::createUuid(), std::move(action), std::move(pending),
                                       std::move(answer), std::move(error),    Outcome::waiting};
    }

    friend bool operator==(const DecisionRecoveryReceipt &, const DecisionRecoveryReceipt &) = default;
};

} // namespace velko
