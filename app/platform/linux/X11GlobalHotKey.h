#pragma once

// The global hot key on X11: the key is grabbed on the root window through a
// connection of our own (so it works whichever Qt platform the windows use),
// once for every state of the lock keys (Caps Lock, Num Lock, both), because
// X matches a grab's modifiers exactly. A key another client holds fails the
// grab (BadAccess): reported as taken, with the previous grab left in force.
// When the keyboard mapping changes (another layout, Num Lock moved), the key
// is looked up and grabbed again.
//
//   velko::X11GlobalHotKey hotKey;                 // $DISPLAY
//   if (hotKey.isConnected()) platform.hotKeys = &hotKey;
//
// Main thread only.

#include "app/platform/GlobalHotKeyRegistering.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>

#include <cstdint>
#include <functional>
#include <optional>

struct xcb_connection_t;
class QSocketNotifier;

namespace velko {

class X11GlobalHotKey : public QObject, public GlobalHotKeyRegistering
{
    Q_OBJECT

public:
    // Connects to `display` (empty: $DISPLAY).
    explicit X11GlobalHotKey(const QByteArray &display = {}, QObject *parent = nullptr);
    ~X11GlobalHotKey() override;

    bool isConnected() const { return m_connection != nullptr; }

    Outcome registerHotKey(int key, Qt::KeyboardModifiers modifiers, std::function<void()> onInvoke) override;
    void unregister() override;

    // The X keysym of a Qt key, or 0 when it has none here.
    static uint32_t keysymFor(int key);

private:
    struct Grab
    {
        uint8_t keycode = 0;
        uint16_t modifiers = 0; // X modifier bits, without the lock keys
        uint16_t numLock = 0;   // the Num Lock bit when grabbed
        friend bool operator==(const Grab &, const Grab &) = default;
    };

    std::optional<Grab> lookUp(int key, Qt::KeyboardModifiers modifiers);
    bool grab(const Grab &grab);
    void ungrab(const Grab &grab);
    QList<uint16_t> lockVariants(uint16_t numLock) const;
    void readEvents();
    void regrabAfterMappingChange();

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    QSocketNotifier *m_notifier = nullptr;
    std::optional<Grab> m_grab;
    int m_key = 0;
    Qt::KeyboardModifiers m_modifiers;
    std::function<void()> m_onInvoke;
};

} // namespace velko
