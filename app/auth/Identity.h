#pragma once

// Who is signed in to the open company: the company, the role and scopes of
// the key in it, how the key was obtained, the person, and the person's
// companies. Plain values; the sign-in controller keeps the live ones.

#include "app/auth/WorkspaceRole.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

namespace vrax {
struct GetMeResponse;
struct GetMeResponseTenant;
struct ListMyTenantsResponseMembership;
} // namespace vrax

namespace velko {

// How the key in use was obtained.
class AuthMethod
{
public:
    enum class Kind { userSession, apiKey, other };
    static AuthMethod userSession() { return AuthMethod(Kind::userSession); }
    static AuthMethod apiKey() { return AuthMethod(Kind::apiKey); }
    static AuthMethod other(QString name) { return AuthMethod(Kind::other, std::move(name)); }
    AuthMethod() = default;

    Kind kind() const { return m_kind; }
    const QString &otherName() const { return m_name; }
    bool isUserSession() const { return m_kind == Kind::userSession; }

    friend bool operator==(const AuthMethod &, const AuthMethod &) = default;
    friend size_t qHash(const AuthMethod &m, size_t seed = 0) { return qHashMulti(seed, int(m.m_kind), m.m_name); }

private:
    explicit AuthMethod(Kind kind, QString name = {}) : m_kind(kind), m_name(std::move(name)) {}
    Kind m_kind = Kind::apiKey;
    QString m_name;
};

struct UserSummary
{
    std::optional<QString> id;
    std::optional<QString> email;
    std::optional<QString> name;
    std::optional<QString> avatarURL;

    // From the identity reply's person; every field absent when it has none.
    static UserSummary fromMe(const vrax::GetMeResponse &me);

    friend bool operator==(const UserSummary &, const UserSummary &) = default;
};
size_t qHash(const UserSummary &value, size_t seed = 0);

// One company the person belongs to; identified in lists by `id`.
struct WorkspaceSummary
{
    QString id;
    QString name;
    std::optional<QString> slug;
    std::optional<QString> plan;
    std::optional<QString> logoURL;
    WorkspaceRole role;
    std::optional<qint64> memberCount;
    std::optional<QString> headAgentId;
    bool isAccessible = true;
    bool isSoleOwner = false;

    static WorkspaceSummary fromMembership(const vrax::ListMyTenantsResponseMembership &membership);
    // The identity reply's company: accessible, not known as sole owner.
    static WorkspaceSummary fromTenant(const vrax::GetMeResponseTenant &tenant, WorkspaceRole role,
                                       std::optional<QString> headAgentId);

    friend bool operator==(const WorkspaceSummary &, const WorkspaceSummary &) = default;
};
size_t qHash(const WorkspaceSummary &value, size_t seed = 0);

struct Identity
{
    WorkspaceSummary workspace;
    WorkspaceRole role;
    QSet<QString> scopes; // "resource:action"; "*" allows every scope
    AuthMethod authMethod;
    std::optional<UserSummary> user;
    QList<WorkspaceSummary> memberships;
    bool isPlatformAdmin = false;

    // Exact membership of the scope, or "*".
    bool allows(const QString &scope) const;

    bool canWriteFiles() const;
    // Why this identity may not do the action; none when it may.
    std::optional<QString> conversationPermissionNote() const;
    std::optional<QString> inboxPermissionNote() const;
    std::optional<QString> memoryPermissionNote() const;

    bool isSoleOwner() const;
    bool hasOtherAccessibleWorkspace() const;
    bool canLeaveWorkspace() const;
    // The person's identifier when present and not empty.
    std::optional<QString> userId() const;

    friend bool operator==(const Identity &, const Identity &) = default;
};
size_t qHash(const Identity &value, size_t seed = 0);

} // namespace velko
