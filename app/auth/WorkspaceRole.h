#pragma once

// The person's (or a key's) role in a company. The platform's role word is
// read lower-cased; any other word is kept exactly as received.

#include <QtCore/QHashFunctions>
#include <QtCore/QList>
#include <QtCore/QString>

namespace velko {

class WorkspaceRole
{
public:
    enum class Kind { viewer, developer, admin, owner, other };

    WorkspaceRole() = default;
    static WorkspaceRole viewer() { return WorkspaceRole(Kind::viewer); }
    static WorkspaceRole developer() { return WorkspaceRole(Kind::developer); }
    static WorkspaceRole admin() { return WorkspaceRole(Kind::admin); }
    static WorkspaceRole owner() { return WorkspaceRole(Kind::owner); }
    static WorkspaceRole other(QString text) { return WorkspaceRole(Kind::other, std::move(text)); }

    // "Admin" and "ADMIN" read as admin; "Guest" as other("Guest").
    static WorkspaceRole fromWire(const QString &text);
    // viewer, developer, admin, owner (never other).
    static QList<WorkspaceRole> allCases();

    Kind kind() const { return m_kind; }
    // The text of `other`; empty for the named roles.
    const QString &otherText() const { return m_text; }

    // Developer, admin or owner; `other` ranks with viewer.
    bool isDeveloperOrHigher() const
    {
        return m_kind == Kind::developer || m_kind == Kind::admin || m_kind == Kind::owner;
    }
    // Localised for the named roles; `other` with each word capitalised.
    QString displayName() const;

    friend bool operator==(const WorkspaceRole &, const WorkspaceRole &) = default;
    friend size_t qHash(const WorkspaceRole &role, size_t seed = 0)
    {
        return qHashMulti(seed, int(role.m_kind), role.m_text);
    }

private:
    explicit WorkspaceRole(Kind kind, QString text = {}) : m_kind(kind), m_text(std::move(text)) {}
    Kind m_kind = Kind::viewer;
    QString m_text;
};

} // namespace velko
