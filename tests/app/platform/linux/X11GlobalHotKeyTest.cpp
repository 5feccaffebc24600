// The X11 global hot key against a real X server (Xvfb): the grab for every
// lock-key state, a key another client holds, the previous key kept when a
// new one is taken, and the grab again after a keyboard mapping change. Key
// presses are made with the XTest extension, as a keyboard would.
//
// Skipped when Xvfb or the XTest library is missing.

#include "app/platform/linux/X11GlobalHotKey.h"
#include "tests/support/SpinUntil.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using velko::GlobalHotKeyRegistering;
using velko::X11GlobalHotKey;
using namespace std::chrono_literals;

constexpr Qt::KeyboardModifiers hotKeyCtrlAlt = Qt::ControlModifier | Qt::AltModifier;

// Xlib and XTest, loaded at run time: a synthetic keyboard for the test only.
struct FakeKeyboard
{
    using OpenDisplay = void *(*)(const char *);
    using CloseDisplay = int (*)(void *);
    using KeysymToKeycode = unsigned char (*)(void *, unsigned long);
    using FakeKeyEvent = int (*)(void *, unsigned int, int, unsigned long);
    using Sync = int (*)(void *, int);
    using ChangeKeyboardMapping = int (*)(void *, int, int, unsigned long *, int);

    bool load(const QByteArray &displayName)
    {
        x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!x11 || !xtst)
            return false;
        openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
        keysymToKeycode = reinterpret_cast<KeysymToKeycode>(dlsym(x11, "XKeysymToKeycode"));
        sync = reinterpret_cast<Sync>(dlsym(x11, "XSync"));
        changeMapping = reinterpret_cast<ChangeKeyboardMapping>(dlsym(x11, "XChangeKeyboardMapping"));
        fakeKey = reinterpret_cast<FakeKeyEvent>(dlsym(xtst, "XTestFakeKeyEvent"));
        if (!openDisplay || !closeDisplay || !keysymToKeycode || !sync || !changeMapping || !fakeKey)
            return false;
        display = openDisplay(displayName.constData());
        return display != nullptr;
    }
    ~FakeKeyboard() { close(); }
    void close()
    {
        if (display)
            closeDisplay(display);
        display = nullptr;
        if (xtst)
            dlclose(xtst);
        if (x11)
            dlclose(x11);
        xtst = nullptr;
        x11 = nullptr;
    }
    unsigned code(unsigned long keysym) const { return keysymToKeycode(display, keysym); }
    void tap(unsigned keycode) const
    {
        fakeKey(display, keycode, 1, 0);
        fakeKey(display, keycode, 0, 0);
    }
    // Ctrl+Alt (+ the given extra modifier keys held) and the key.
    void press(unsigned keycode, QList<unsigned long> heldKeysyms = {}) const
    {
        heldKeysyms.prepend(0xffe9); // Alt_L
        heldKeysyms.prepend(0xffe3); // Control_L
        for (const unsigned long held : heldKeysyms)
            fakeKey(display, code(held), 1, 0);
        tap(keycode);
        for (auto it = heldKeysyms.rbegin(); it != heldKeysyms.rend(); ++it)
            fakeKey(display, code(*it), 0, 0);
        sync(display, 0);
    }

    void *x11 = nullptr;
    void *xtst = nullptr;
    void *display = nullptr;
    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    KeysymToKeycode keysymToKeycode = nullptr;
    FakeKeyEvent fakeKey = nullptr;
    Sync sync = nullptr;
    ChangeKeyboardMapping changeMapping = nullptr;
};

class X11GlobalHotKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            GTEST_SKIP() << "Xvfb is not installed";
        // Xvfb picks a free display itself and tells its number.
        xvfb.start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("640x480x24")});
        ASSERT_TRUE(xvfb.waitForStarted(5000));
        ASSERT_TRUE(velkotest::spinUntil([this]() { return xvfb.canReadLine(); }, 10s));
        display = ":" + xvfb.readLine().trimmed();
        if (!keyboard.load(display))
            GTEST_SKIP() << "the XTest library is missing";
    }
    void TearDown() override
    {
        // Before the server goes: Xlib ends the process when its server vanishes.
        keyboard.close();
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            if (!xvfb.waitForFinished(5000))
                xvfb.kill();
        }
    }
    bool waitFor(const int &count, int wanted)
    {
        return velkotest::spinUntil([&]() { return count >= wanted; }, 5s);
    }
    // Turns the loop a little: for checking that nothing arrives.
    void settle()
    {
        velkotest::spinUntil([]() { return false; }, 300ms);
    }

    QProcess xvfb;
    QByteArray display;
    FakeKeyboard keyboard;
};

TEST_F(X11GlobalHotKeyTest, TheKeyFiresWithAndWithoutTheLockKeys)
{
    X11GlobalHotKey hotKey(display);
    ASSERT_TRUE(hotKey.isConnected());
    int presses = 0;
    const auto outcome = hotKey.registerHotKey(Qt::Key_K, hotKeyCtrlAlt, [&presses]() { ++presses; });
    ASSERT_EQ(outcome.status, GlobalHotKeyRegistering::Status::registered);
    const unsigned k = keyboard.code('k');

    keyboard.press(k);
    ASSERT_TRUE(waitFor(presses, 1));
    keyboard.tap(keyboard.code(0xffe5)); // Caps Lock on
    keyboard.press(k);
    ASSERT_TRUE(waitFor(presses, 2)) << "Caps Lock";
    keyboard.tap(keyboard.code(0xff7f)); // Num Lock on too
    keyboard.press(k);
    ASSERT_TRUE(waitFor(presses, 3)) << "Caps Lock and Num Lock";
    keyboard.tap(keyboard.code(0xffe5)); // Caps Lock off
    keyboard.press(k);
    ASSERT_TRUE(waitFor(presses, 4)) << "Num Lock";

    // Shift held is another shortcut.
    keyboard.press(k, {0xffe1});
    settle();
    EXPECT_EQ(presses, 4);

    hotKey.unregister();
    keyboard.press(k);
    settle();
    EXPECT_EQ(presses, 4);
}

TEST_F(X11GlobalHotKeyTest, AKeyAnotherClientHoldsIsTakenAndThePreviousKeyStays)
{
    X11GlobalHotKey other(display);
    ASSERT_EQ(other.registerHotKey(Qt::Key_J, hotKeyCtrlAlt, []() {}).status,
              GlobalHotKeyRegistering::Status::registered);

    X11GlobalHotKey hotKey(display);
    int presses = 0;
    ASSERT_EQ(hotKey.registerHotKey(Qt::Key_K, hotKeyCtrlAlt, [&presses]() { ++presses; }).status,
              GlobalHotKeyRegistering::Status::registered);
    EXPECT_EQ(hotKey.registerHotKey(Qt::Key_J, hotKeyCtrlAlt, [&presses]() { presses += 100; }).status,
              GlobalHotKeyRegistering::Status::taken);

    keyboard.press(keyboard.code('k'));
    ASSERT_TRUE(waitFor(presses, 1));
    EXPECT_EQ(presses, 1) << "the old key still runs the old action";

    // Moving to a free key lets the old one go.
    ASSERT_EQ(hotKey.registerHotKey(Qt::Key_M, hotKeyCtrlAlt, [&presses]() { presses += 10; }).status,
              GlobalHotKeyRegistering::Status::registered);
    X11GlobalHotKey third(display);
    EXPECT_EQ(third.registerHotKey(Qt::Key_K, hotKeyCtrlAlt, []() {}).status,
              GlobalHotKeyRegistering::Status::registered);
    keyboard.press(keyboard.code('m'));
    ASSERT_TRUE(waitFor(presses, 11));
}

TEST_F(X11GlobalHotKeyTest, TheKeyIsGrabbedAgainWhenTheKeyboardMappingChanges)
{
    X11GlobalHotKey hotKey(display);
    int presses = 0;
    ASSERT_EQ(hotKey.registerHotKey(Qt::Key_K, hotKeyCtrlAlt, [&presses]() { ++presses; }).status,
              GlobalHotKeyRegistering::Status::registered);
    const unsigned oldCode = keyboard.code('k');
    // Another layout: K moves to a key that had nothing, its old key types Q.
    unsigned newCode = 0;
    for (unsigned code = 250; code > 8 && !newCode; --code) {
        bool used = false;
        for (unsigned long keysym = 0x20; keysym < 0x7f && !used; ++keysym)
            used = keyboard.code(keysym) == code;
        if (!used)
            newCode = code;
    }
    ASSERT_NE(newCode, 0u);
    unsigned long k[] = {'k', 'K'};
    unsigned long nothing[] = {0, 0};
    keyboard.changeMapping(keyboard.display, int(oldCode), 2, nothing, 1);
    keyboard.changeMapping(keyboard.display, int(newCode), 2, k, 1);
    keyboard.sync(keyboard.display, 0);
    ASSERT_TRUE(velkotest::spinUntil([&]() { return keyboard.code('k') == newCode; }, 5s));
    settle(); // the hot key reads the mapping change

    keyboard.press(newCode);
    EXPECT_TRUE(waitFor(presses, 1));
}

} // namespace
