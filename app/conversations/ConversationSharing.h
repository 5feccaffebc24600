#pragma once

// ConversationSharing: one conversation's public share link: whether anyone
// with the link can open the conversation, at which address, with which
// access and until when. It reads the link, creates one (which replaces an
// existing one) and stops sharing; the share popover reads it and starts its
// load, and creating or stopping happens only after the person confirmed
// (ConversationShareConfirmation).
//
// Every conversation model owns one and tears it down with itself. Main
// thread only.

#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/service/LoadState.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace vrax {
class JSONValue;
}

namespace velko {

struct ConversationSharingTasks;

struct ShareStatus
{
    enum class Role { viewer, editor };
    static QString roleRaw(Role role)
    {
        return role == Role::viewer ? QStringLiteral("viewer") : QStringLiteral("editor");
    }
    static QList<Role> allRoles() { return {Role::viewer, Role::editor}; }

    std::optional<QUrl> url;
    std::optional<Role> role;
    std::optional<QDateTime> expiresAt;

    // An expiry at or before `now` has passed.
    bool isExpired(const QDateTime &now) const { return url && expiresAt && *expiresAt <= now; }
    bool isActive() const;
    static const ShareStatus &unshared();
    // The platform's reply; throws AppError (unexpectedResponse) for a value
    // that is present but not text.
    static ShareStatus fromReply(const vrax::JSONValue &reply);

    friend bool operator==(const ShareStatus &, const ShareStatus &) = default;
};

class ConversationSharing : public Model
{
    Q_OBJECT

public:
    using Status = LoadState<ShareStatus>;

    // Made with makeModel<ConversationSharing>(sessionId, canManage, manageRefusal, client).
    ConversationSharing(std::optional<QString> sessionId, bool canManage, std::optional<QString> manageRefusal,
                        vrax::VRAXClient client);
    ~ConversationSharing() override;

    const Status &status() const { return m_status; }
    bool isBusy() const { return m_isBusy; }
    const std::optional<AppError> &actionError() const { return m_actionError; }
    void clearActionError();
    bool canManage() const { return m_canManage; }
    const std::optional<QString> &manageRefusal() const { return m_manageRefusal; }
    const std::optional<QString> &sessionId() const { return m_sessionId; }
    // A different identifier forgets the link read for the old one.
    void setSessionId(const std::optional<QString> &sessionId);
    // The access of the link; viewer when none is known.
    ShareStatus::Role currentRole() const;

    // Reads the link; a new load replaces a running one.
    void load();
    // Creates a link, replacing any existing one (no hours: it never expires).
    void create(ShareStatus::Role role, std::optional<double> expiresInHours);
    // Stops sharing: the link stops working for everyone.
    void revoke();
    void tearDown();

    std::function<void()> onSessionEnded;

private:
    friend struct ConversationSharingTasks;
    void setStatus(Status status);
    void handleActionFailure(const AppError &error);

    Status m_status;
    bool m_isBusy = false;
    std::optional<AppError> m_actionError;
    const bool m_canManage;
    const std::optional<QString> m_manageRefusal;
    std::optional<QString> m_sessionId;
    const vrax::VRAXClient m_client;
    vrax::TaskHandle<> m_loadTask;
    std::vector<vrax::TaskHandle<>> m_actionTasks;
};

} // namespace velko
