#pragma once

// A system-wide hot key: one key with its modifiers that runs an action
// whichever application has the keyboard. On X11 the key is grabbed on the
// root window; on Wayland the desktop portal binds it (and may choose another
// trigger, which it reports); where neither exists registering reports so.
//
// One registration at a time. registerHotKey() replaces the current one only
// when the new one succeeds: a key that cannot be had leaves the previous
// registration in force.

#include <QtCore/QString>
#include <QtCore/Qt>

#include <functional>

namespace velko {

class GlobalHotKeyRegistering
{
public:
    enum class Status {
        registered,  // the key works now
        pending,     // the desktop answers later (through onOutcome)
        taken,       // another program holds the key
        unavailable, // this desktop offers no global shortcuts; `reason` says why
    };
    struct Outcome
    {
        Status status = Status::unavailable;
        // The trigger the desktop chose, in its own words (the portal's); empty
        // when the key is the one asked for.
        QString trigger;
        QString reason;
    };

    virtual ~GlobalHotKeyRegistering() = default;

    // `key` is a Qt::Key, `modifiers` Ctrl, Alt and Shift only.
    virtual Outcome registerHotKey(int key, Qt::KeyboardModifiers modifiers, std::function<void()> onInvoke) = 0;
    // Removes the registration; nothing when there is none.
    virtual void unregister() = 0;

    // A later outcome: a pending registration settled, or a registration the
    // desktop took back. Set by the owner.
    std::function<void(const Outcome &)> onOutcome;
};

} // namespace velko
