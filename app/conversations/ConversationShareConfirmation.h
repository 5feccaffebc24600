#pragma once

// ConversationShareConfirmation: a pending confirmation of creating,
// replacing or stopping a conversation's public link, with the texts of its
// alert. A link changes only after the person confirmed, and only while it is
// still the link the alert described.

#include "app/conversations/ConversationSharing.h"

#include <QtCore/QString>

#include <memory>
#include <optional>

namespace velko {

struct ConversationShareConfirmation
{
    enum class Operation { create, replace, revoke };

    Operation operation = Operation::create;
    QString title;
    QString message;
    QString actionTitle;
    std::shared_ptr<ConversationSharing> sharing;
    QString sessionId;
    ShareStatus previousStatus;
    ShareStatus::Role role = ShareStatus::Role::viewer;
    std::optional<double> expiresInHours;

    // None when the operation cannot be offered now: no right to manage, a
    // request running, no conversation yet, the link not read yet, or (for
    // create) a link that is active, (for replace and stop) one that is not.
    // `expiryWording` is the phrase of the chosen expiry ("for 7 days").
    static std::optional<ConversationShareConfirmation>
    make(Operation operation, const std::shared_ptr<ConversationSharing> &sharing, ShareStatus::Role role,
         std::optional<double> expiresInHours, const QString &expiryWording);
    // Carries the operation out, unless the conversation or its link changed
    // while the alert was open.
    void perform() const;
    // Whether the confirming button is destructive.
    bool isDestructive() const { return operation != Operation::create; }
};

} // namespace velko
