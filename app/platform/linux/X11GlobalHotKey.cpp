#include "app/platform/linux/X11GlobalHotKey.h"

#include "app/platform/Log.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace velko {

namespace {

constexpr uint32_t x11NumLockKeysym = 0xff7f;

template <class T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
XcbReply<T> xcbReply(T *reply)
{
    return XcbReply<T>(reply, &std::free);
}

uint16_t x11Modifiers(Qt::KeyboardModifiers modifiers)
{
    uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

} // namespace

X11GlobalHotKey::X11GlobalHotKey(const QByteArray &display, QObject *parent) : QObject(parent)
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = screens.data->root;
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11GlobalHotKey::readEvents);
}

X11GlobalHotKey::~X11GlobalHotKey()
{
    unregister();
    if (m_connection)
        xcb_disconnect(m_connection);
}

uint32_t X11GlobalHotKey::keysymFor(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return uint32_t(key - Qt::Key_A + 'a');
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return uint32_t(key);
    if (key >= Qt::Key_nobreakspace && key <= Qt::Key_ydiaeresis)
        return uint32_t(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return 0xffbe + uint32_t(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Home:
        return 0xff50;
    case Qt::Key_Left:
        return 0xff51;
    case Qt::Key_Up:
        return 0xff52;
    case Qt::Key_Right:
        return 0xff53;
    case Qt::Key_Down:
        return 0xff54;
    case Qt::Key_PageUp:
        return 0xff55;
    case Qt::Key_PageDown:
        return 0xff56;
    case Qt::Key_End:
        return 0xff57;
    case Qt::Key_Insert:
        return 0xff63;
    case Qt::Key_Delete:
        return 0xffff;
    case Qt::Key_Backspace:
        return 0xff08;
    case Qt::Key_Tab:
        return 0xff09;
    case Qt::Key_Return:
        return 0xff0d;
    case Qt::Key_Escape:
        return 0xff1b;
    case Qt::Key_Print:
        return 0xff61;
    case Qt::Key_Pause:
        return 0xff13;
    case Qt::Key_Menu:
        return 0xff67;
    default:
        return 0;
    }
}

std::optional<X11GlobalHotKey::Grab> X11GlobalHotKey::lookUp(int key, Qt::KeyboardModifiers modifiers)
{
    const uint32_t keysym = keysymFor(key);
    if (!m_connection || keysym == 0)
        return std::nullopt;
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const auto mapping = xcbReply(xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)), nullptr));
    if (!mapping)
        return std::nullopt;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKeycode = mapping->keysyms_per_keycode;
    std::optional<uint8_t> keycode;
    std::optional<uint8_t> numLockKeycode;
    for (int i = 0; i < count; ++i) {
        // The key's own and its shifted symbol: a layout that puts the symbol
        // deeper (behind AltGr) cannot be reached with Ctrl+Alt anyway.
        for (int column = 0; column < std::min(perKeycode, 2); ++column) {
            const xcb_keysym_t symbol = keysyms[i * perKeycode + column];
            if (!keycode && symbol == keysym)
                keycode = uint8_t(setup->min_keycode + i);
            if (!numLockKeycode && symbol == x11NumLockKeysym)
                numLockKeycode = uint8_t(setup->min_keycode + i);
        }
    }
    if (!keycode)
        return std::nullopt;
    Grab result;
    result.keycode = *keycode;
    result.modifiers = x11Modifiers(modifiers);
    if (numLockKeycode) {
        const auto modifierMap =
            xcbReply(xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
        if (modifierMap) {
            const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(modifierMap.get());
            const int perModifier = modifierMap->keycodes_per_modifier;
            for (int modifier = 0; modifier < 8; ++modifier)
                for (int j = 0; j < perModifier; ++j)
                    if (codes[modifier * perModifier + j] == *numLockKeycode)
                        result.numLock = uint16_t(1u << modifier);
        }
    }
    return result;
}

QList<uint16_t> X11GlobalHotKey::lockVariants(uint16_t numLock) const
{
    QList<uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLock) {
        variants.append(numLock);
        variants.append(uint16_t(numLock | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

bool X11GlobalHotKey::grab(const Grab &wanted)
{
    QList<uint16_t> done;
    for (const uint16_t lock : lockVariants(wanted.numLock)) {
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(m_connection, 1, m_root, uint16_t(wanted.modifiers | lock), wanted.keycode,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (const auto error = xcbReply(xcb_request_check(m_connection, cookie))) {
            // Another client holds this combination: give back what we took.
            for (const uint16_t taken : done)
                xcb_ungrab_key(m_connection, wanted.keycode, m_root, uint16_t(wanted.modifiers | taken));
            xcb_flush(m_connection);
            qCInfo(Log::settings()) << "the global shortcut's key is held by another client, error"
                                    << error->error_code;
            return false;
        }
        done.append(lock);
    }
    return true;
}

void X11GlobalHotKey::ungrab(const Grab &grabbed)
{
    for (const uint16_t lock : lockVariants(grabbed.numLock))
        xcb_ungrab_key(m_connection, grabbed.keycode, m_root, uint16_t(grabbed.modifiers | lock));
    xcb_flush(m_connection);
}

GlobalHotKeyRegistering::Outcome X11GlobalHotKey::registerHotKey(int key, Qt::KeyboardModifiers modifiers,
                                                                 std::function<void()> onInvoke)
{
    if (!m_connection)
        return {Status::unavailable, {}, {}};
    const std::optional<Grab> wanted = lookUp(key, modifiers);
    // Events read during the round trips wait in the connection's queue.
    QTimer::singleShot(0, this, &X11GlobalHotKey::readEvents);
    if (!wanted)
        return {Status::taken, {}, {}};
    if (wanted != m_grab) {
        // The new key first; the old one is let go only once it is held.
        if (!grab(*wanted))
            return {Status::taken, {}, {}};
        if (m_grab)
            ungrab(*m_grab);
        m_grab = wanted;
    }
    m_key = key;
    m_modifiers = modifiers;
    m_onInvoke = std::move(onInvoke);
    return {Status::registered, {}, {}};
}

void X11GlobalHotKey::unregister()
{
    if (m_grab && m_connection)
        ungrab(*m_grab);
    m_grab.reset();
    m_onInvoke = nullptr;
}

void X11GlobalHotKey::readEvents()
{
    if (!m_connection)
        return;
    bool mappingChanged = false;
    bool pressed = false;
    while (xcb_generic_event_t *raw = xcb_poll_for_event(m_connection)) {
        const auto event = xcbReply(raw);
        switch (event->response_type & ~0x80) {
        case XCB_KEY_PRESS: {
            const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event.get());
            if (!m_grab || press->detail != m_grab->keycode)
                break;
            const uint16_t ignored = uint16_t(XCB_MOD_MASK_LOCK | m_grab->numLock);
            if ((press->state & 0xff & ~ignored) == m_grab->modifiers)
                pressed = true;
            break;
        }
        case XCB_MAPPING_NOTIFY: {
            const auto *notify = reinterpret_cast<const xcb_mapping_notify_event_t *>(event.get());
            if (notify->request != XCB_MAPPING_POINTER)
                mappingChanged = true;
            break;
        }
        default:
            break;
        }
    }
    if (xcb_connection_has_error(m_connection)) {
        // The display went away: nothing more will come.
        m_notifier->setEnabled(false);
        m_grab.reset();
        if (onOutcome)
            onOutcome({Status::unavailable, {}, {}});
        return;
    }
    if (mappingChanged)
        regrabAfterMappingChange();
    if (pressed && m_onInvoke) {
        const auto invoke = m_onInvoke;
        invoke();
    }
}

void X11GlobalHotKey::regrabAfterMappingChange()
{
    if (!m_grab)
        return;
    const std::optional<Grab> wanted = lookUp(m_key, m_modifiers);
    if (wanted == m_grab)
        return;
    ungrab(*m_grab);
    m_grab.reset();
    if (wanted && grab(*wanted)) {
        m_grab = wanted;
        qCInfo(Log::settings()) << "grabbed the global shortcut again after a keyboard mapping change";
        return;
    }
    m_onInvoke = nullptr;
    if (onOutcome)
        onOutcome({Status::taken, {}, {}});
}

} // namespace velko
