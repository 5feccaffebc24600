#pragma once

#include "app/foundation/service/SettingsPane.h"

#include <QtCore/QtGlobal>

namespace velko {

// What the person can do about an error; the error views choose their buttons
// by it. Two cases carry a value: the wait of `retryAfter` and the pane of
// `openSettings`.
class ErrorRecovery
{
public:
    enum class Kind {
        retryAfter,   // wait seconds(), then try again
        openSettings, // open the settings at pane()
        none,         // nothing beyond dismissing
        retry,        // try again
        signInAgain,  // sign in again
        contactOwner, // ask the company owner or an administrator
    };

    static ErrorRecovery retryAfter(qint64 seconds) { return ErrorRecovery(Kind::retryAfter, seconds, {}); }
    static ErrorRecovery openSettings(SettingsPane pane) { return ErrorRecovery(Kind::openSettings, 0, pane); }
    static ErrorRecovery none() { return ErrorRecovery(Kind::none, 0, {}); }
    static ErrorRecovery retry() { return ErrorRecovery(Kind::retry, 0, {}); }
    static ErrorRecovery signInAgain() { return ErrorRecovery(Kind::signInAgain, 0, {}); }
    static ErrorRecovery contactOwner() { return ErrorRecovery(Kind::contactOwner, 0, {}); }

    Kind kind() const { return m_kind; }
    // The wait of `retryAfter`; 0 for every other case.
    qint64 seconds() const { return m_seconds; }
    // The pane of `openSettings`; `account` for every other case.
    SettingsPane pane() const { return m_pane; }

    // Same case, and the same value where the case carries one.
    friend bool operator==(const ErrorRecovery &, const ErrorRecovery &) = default;

private:
    ErrorRecovery(Kind kind, qint64 seconds, SettingsPane pane) : m_kind(kind), m_seconds(seconds), m_pane(pane) {}

    Kind m_kind;
    qint64 m_seconds;
    SettingsPane m_pane;
};

} // namespace velko
