#pragma once

// Where the decision centre shows things: a workspace window (its workspace
// session plays this role), the banner notices it raises there, and the
// places it can go.

#include "app/conversations/WorkspaceNotice.h"
#include "app/foundation/service/CompanySettingsPage.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace velko {

// Where a workspace window should go.
struct Destination
{
    struct Conversation
    {
        QString sessionId;
        bool focusesAnswer = false; // the answer field takes the focus
        friend bool operator==(const Conversation &, const Conversation &) = default;
    };
    struct CompanySettings
    {
        std::optional<CompanySettingsPage> page; // none: the index
        friend bool operator==(const CompanySettings &, const CompanySettings &) = default;
    };
    struct Inbox
    {
        friend bool operator==(const Inbox &, const Inbox &) = default;
    };
    struct NewConversation
    {
        friend bool operator==(const NewConversation &, const NewConversation &) = default;
    };
    struct Agents
    {
        friend bool operator==(const Agents &, const Agents &) = default;
    };

    std::variant<Conversation, CompanySettings, Inbox, NewConversation, Agents> value;

    static Destination conversation(QString sessionId, bool focusesAnswer = false)
    {
        return {Conversation{std::move(sessionId), focusesAnswer}};
    }
    static Destination inbox() { return {Inbox{}}; }
    friend bool operator==(const Destination &, const Destination &) = default;
};

class DecisionPresenter
{
public:
    virtual ~DecisionPresenter() = default;

    virtual void selectConversation(const QString &sessionId, bool focusesAnswer) = 0;
    virtual void selectInbox() = 0;
    virtual void selectAgents() = 0;
    virtual void openCompanySettings(std::optional<CompanySettingsPage> page) = 0;
    virtual bool hasDraft() const = 0;
    virtual void showDraft() = 0;
    virtual void startNewConversation(std::optional<QString> agentId) = 0;
    virtual bool isTornDown() const = 0;
    virtual void clearShownAgent() = 0;
    // The identity's scopes allow this ("*" allows every one).
    virtual bool allows(const QString &scope) const = 0;
    virtual void setNotice(const WorkspaceNotice &notice) = 0;
    virtual bool isWindowActive() const = 0;
    // The conversation the window shows, when it shows one.
    virtual std::optional<QString> shownConversation() const = 0;
    virtual bool showsInbox() const = 0;

    // The window is active and shows the inbox, or that conversation.
    bool isShowing(const std::optional<QString> &sessionId) const
    {
        if (!isWindowActive())
            return false;
        if (showsInbox())
            return true;
        return sessionId && shownConversation() == sessionId;
    }
};

} // namespace velko
