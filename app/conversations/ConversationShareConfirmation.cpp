#include "app/conversations/ConversationShareConfirmation.h"

#include <QtCore/QCoreApplication>

namespace velko {

std::optional<ConversationShareConfirmation>
ConversationShareConfirmation::make(Operation operation, const std::shared_ptr<ConversationSharing> &sharing,
                                    ShareStatus::Role role, std::optional<double> expiresInHours,
                                    const QString &expiryWording)
{
    if (!sharing || !sharing->canManage() || sharing->isBusy() || !sharing->sessionId())
        return std::nullopt;
    const auto link = sharing->status().carriedValue();
    if (!link)
        return std::nullopt;
    if ((operation == Operation::create) == link->isActive())
        return std::nullopt;

    const QString access = role == ShareStatus::Role::viewer
                               ? QCoreApplication::translate("ConversationShareConfirmation", "view",
                                                             "Access wording inside the replace-link confirmation")
                               : QCoreApplication::translate("ConversationShareConfirmation", "edit",
                                                             "Access wording inside the replace-link confirmation");
    ConversationShareConfirmation confirmation;
    confirmation.operation = operation;
    switch (operation) {
    case Operation::create:
        confirmation.title = QCoreApplication::translate("ConversationShareConfirmation", "Create a public link?",
                                                         "Confirmation before exposing a conversation by link");
        confirmation.actionTitle = QCoreApplication::translate("ConversationShareConfirmation", "Create Public Link",
                                                               "Explicit confirmation of public sharing");
        confirmation.message = QCoreApplication::translate("ConversationShareConfirmation",
                                                           "Anyone with the link can %1 this conversation, %2.",
                                                           "Public sharing confirmation: access and expiry")
                                   .arg(access, expiryWording);
        break;
    case Operation::replace:
        confirmation.title = QCoreApplication::translate("ConversationShareConfirmation", "Replace the current link?",
                                                         "Confirmation title");
        confirmation.actionTitle =
            QCoreApplication::translate("ConversationShareConfirmation", "Replace Link", "Button");
        confirmation.message =
            QCoreApplication::translate("ConversationShareConfirmation",
                                        "The link people already have stops working. The new one lets people %1, %2.",
                                        "Confirmation message; the arguments are the access ('view' or 'edit') and "
                                        "the expiry wording")
                .arg(access, expiryWording);
        break;
    case Operation::revoke:
        confirmation.title = QCoreApplication::translate("ConversationShareConfirmation",
                                                         "Stop sharing this conversation?", "Confirmation title");
        confirmation.actionTitle =
            QCoreApplication::translate("ConversationShareConfirmation", "Stop Sharing", "Button");
        confirmation.message = QCoreApplication::translate(
            "ConversationShareConfirmation", "The link stops working for everyone. You can create a new one later.",
            "Confirmation message");
        break;
    }
    confirmation.sharing = sharing;
    confirmation.sessionId = *sharing->sessionId();
    confirmation.previousStatus = *link;
    confirmation.role = role;
    confirmation.expiresInHours = expiresInHours;
    return confirmation;
}

void ConversationShareConfirmation::perform() const
{
    if (!sharing || sharing->sessionId() != sessionId)
        return;
    const auto link = sharing->status().carriedValue();
    if (!link || !(*link == previousStatus))
        return; // the link changed while the alert was open
    if (operation == Operation::revoke)
        sharing->revoke();
    else
        sharing->create(role, expiresInHours);
}

} // namespace velko
