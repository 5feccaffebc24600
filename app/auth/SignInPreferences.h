#pragma once

// The sign-in choices kept in the user defaults ("auth." keys): the company
// to reopen, whether to reopen it without the picker, the prefixes of keys
// the person pasted, and the two values of a Sign in with Apple. Never
// secret. Reads never fail: a missing or ill-typed value reads as its default.

#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace velko {

class Preferences;

class UserDefaultsPreferences
{
public:
    explicit UserDefaultsPreferences(Preferences &store) : m_store(store) {}

    std::optional<QString> lastTenantId() const;
    void setLastTenantId(const std::optional<QString> &id);

    // True unless a boolean false is stored.
    bool opensLastWorkspaceAutomatically() const;
    void setOpensLastWorkspaceAutomatically(bool value);

    // Stored sorted ascending; anything but a list of texts reads as empty.
    QSet<QString> pastedKeyPrefixes() const;
    void setPastedKeyPrefixes(const QSet<QString> &prefixes);
    // Reads, lets `change` edit, writes back (also when nothing changed).
    void updatePastedKeyPrefixes(const std::function<void(QSet<QString> &)> &change);

    std::optional<QString> appleUserID() const;
    void setAppleUserID(const std::optional<QString> &id);
    std::optional<QString> appleFullName() const;
    void setAppleFullName(const std::optional<QString> &name);
    // The stored Apple name trimmed; none when blank.
    std::optional<QString> storedAppleFullName() const;

    Preferences &store() const { return m_store; }

private:
    Preferences &m_store;
};

} // namespace velko
