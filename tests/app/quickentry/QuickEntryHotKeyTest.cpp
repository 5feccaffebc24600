// The global shortcut setting: which keys it takes, what it shows and stores,
// and how it keeps a working shortcut when a new one cannot be registered.

#include "app/quickentry/QuickEntryHotKey.h"
#include "app/platform/GlobalHotKeyRegistering.h"
#include "app/platform/Preferences.h"
#include "tests/support/doubles/PreferencesStorageDouble.h"

#include <QtCore/QSet>

#include <gtest/gtest.h>

namespace {

using velko::GlobalHotKeyRegistering;
using velko::QuickEntryHotKey;
using velko::QuickEntryShortcut;
using V = velko::QuickEntryShortcutValidity;

constexpr Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;

// A desktop where some keys are held by other programs.
class RegistrarDouble : public GlobalHotKeyRegistering
{
public:
    Outcome registerHotKey(int key, Qt::KeyboardModifiers modifiers, std::function<void()> invoke) override
    {
        const QuickEntryShortcut wanted{key, modifiers};
        if (unavailable)
            return {Status::unavailable, {}, QStringLiteral("No portal here.")};
        if (taken.contains(wanted.displayString()))
            return {Status::taken, {}, {}};
        registered = wanted;
        onInvoke = std::move(invoke);
        return {pendingWithTrigger ? Status::pending : Status::registered, {}, {}};
    }
    void unregister() override
    {
        registered.reset();
        onInvoke = nullptr;
    }
    void press() const
    {
        if (onInvoke)
            onInvoke();
    }

    QSet<QString> taken;
    bool unavailable = false;
    bool pendingWithTrigger = false;
    std::optional<QuickEntryShortcut> registered;
    std::function<void()> onInvoke;
};

class QuickEntryHotKeyTest : public ::testing::Test
{
protected:
    std::shared_ptr<QuickEntryHotKey> make() { return velko::makeModel<QuickEntryHotKey>(&preferences, &registrar); }
    std::optional<bool> storedEnabled() const
    {
        return preferences.boolValue(QStringLiteral("quickEntry.shortcutEnabled"));
    }
    std::optional<QuickEntryShortcut> storedShortcut() const
    {
        const auto data = preferences.bytesValue(QStringLiteral("quickEntry.shortcut"));
        return data ? QuickEntryShortcut::decoded(*data) : std::nullopt;
    }

    velko::Preferences preferences{std::make_unique<velko::test::PreferencesStorageDouble>()};
    RegistrarDouble registrar;
};

TEST(QuickEntryShortcutTest, TakesCtrlAltWithOptionalShiftAndRefusesTheDesktopsKeys)
{
    struct Case
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        V validity;
        const char *message;
    };
    const Case cases[] = {
        {Qt::Key_K, ctrlAlt, V::valid, nullptr},
        {Qt::Key_S, ctrlAlt | Qt::ShiftModifier, V::valid, nullptr},
        {Qt::Key_K, Qt::ControlModifier, V::invalid,
         "Use Ctrl and Alt with a key that isn't a standard desktop shortcut."},
        {Qt::Key_K, ctrlAlt | Qt::MetaModifier, V::invalid, nullptr},
        {Qt::Key_Return, ctrlAlt, V::invalid, nullptr},
        {Qt::Key_Escape, ctrlAlt, V::invalid, nullptr},
        {Qt::Key_Alt, ctrlAlt, V::invalid, nullptr},
        {Qt::Key_T, ctrlAlt, V::reservedBySystem, "Ctrl+Alt+T is a standard desktop shortcut. Record a different one."},
        {Qt::Key_Delete, ctrlAlt, V::reservedBySystem, nullptr},
        {Qt::Key_Left, ctrlAlt | Qt::ShiftModifier, V::reservedBySystem, nullptr},
        {Qt::Key_F5, ctrlAlt | Qt::ShiftModifier, V::reservedBySystem,
         "Ctrl+Alt+Shift+F5 is a standard desktop shortcut. Record a different one."},
        {Qt::Key_R, ctrlAlt | Qt::ShiftModifier, V::reservedBySystem, nullptr},
        {Qt::Key_R, ctrlAlt, V::valid, nullptr},
        {Qt::Key_S, ctrlAlt, V::usedByMenus, "Ctrl+Alt+S is already used in Velko AI's menus. Record a different one."},
    };
    for (const Case &c : cases) {
        const QuickEntryShortcut shortcut{c.key, c.modifiers};
        SCOPED_TRACE(shortcut.displayString().toStdString());
        EXPECT_EQ(shortcut.validity(), c.validity);
        EXPECT_EQ(shortcut.validationMessage().has_value(), c.validity != V::valid);
        if (c.message) {
            EXPECT_EQ(shortcut.validationMessage().value_or(QString()), QString::fromUtf8(c.message));
        }
    }
    EXPECT_EQ((QuickEntryShortcut{Qt::Key_K, ctrlAlt}).displayString(), QStringLiteral("Ctrl+Alt+K"));
}

TEST(QuickEntryShortcutTest, StoredFormRoundTripsAndAnythingElseReadsAsNoShortcut)
{
    const QuickEntryShortcut shortcut{Qt::Key_K, ctrlAlt | Qt::ShiftModifier};
    EXPECT_EQ(QuickEntryShortcut::decoded(shortcut.encoded()), shortcut);
    for (const QByteArray &bad :
         {QByteArray("{"), QByteArray("[]"), QByteArray(R"({"key":75})"), QByteArray(R"({"key":"K","modifiers":0})"),
          QByteArray(R"({"key":-1,"modifiers":0})"), QByteArray(R"({"key":1.5,"modifiers":0})")})
        EXPECT_FALSE(QuickEntryShortcut::decoded(bad)) << bad.constData();
}

TEST_F(QuickEntryHotKeyTest, RecordingATakenKeyWhileOnKeepsTheWorkingShortcut)
{
    const QuickEntryShortcut old{Qt::Key_K, ctrlAlt};
    const QuickEntryShortcut wanted{Qt::Key_J, ctrlAlt};
    registrar.taken.insert(wanted.displayString());
    auto hotKey = make();
    hotKey->record(old);
    hotKey->setEnabled(true, true);
    ASSERT_TRUE(hotKey->isEnabled());

    hotKey->record(wanted);

    EXPECT_EQ(hotKey->errorMessage(), QuickEntryHotKey::takenMessage());
    EXPECT_EQ(hotKey->shortcut(), old);
    EXPECT_TRUE(hotKey->isEnabled());
    EXPECT_EQ(registrar.registered, old);
    EXPECT_EQ(storedShortcut(), old);
    EXPECT_EQ(storedEnabled(), true);
    int presses = 0;
    hotKey->onInvoke = [&presses]() { ++presses; };
    registrar.press();
    EXPECT_EQ(presses, 1);

    // A free key replaces the old one and clears the message.
    const QuickEntryShortcut free{Qt::Key_M, ctrlAlt | Qt::ShiftModifier};
    hotKey->record(free);
    EXPECT_FALSE(hotKey->errorMessage());
    EXPECT_EQ(registrar.registered, free);
    EXPECT_EQ(storedShortcut(), free);
    EXPECT_EQ(hotKey->displayString(), QStringLiteral("Ctrl+Alt+Shift+M"));
}

TEST_F(QuickEntryHotKeyTest, SwitchingOnReportsEveryProblemAndStoresOffForIt)
{
    auto hotKey = make();
    hotKey->setEnabled(true, true);
    EXPECT_EQ(hotKey->errorMessage(), QStringLiteral("Record a shortcut before enabling Quick Message."));
    EXPECT_FALSE(hotKey->isEnabled());
    EXPECT_EQ(storedEnabled(), false);

    // A refused shortcut leaves the previous one (none) and registers nothing.
    hotKey->record({Qt::Key_T, ctrlAlt});
    EXPECT_FALSE(hotKey->shortcut());
    EXPECT_TRUE(hotKey->errorMessage());

    // Recorded while off: stored, nothing registered.
    hotKey->record({Qt::Key_K, ctrlAlt});
    EXPECT_FALSE(hotKey->errorMessage());
    EXPECT_FALSE(registrar.registered);

    registrar.taken.insert(QStringLiteral("Ctrl+Alt+K"));
    hotKey->setEnabled(true, true);
    EXPECT_EQ(hotKey->errorMessage(), QuickEntryHotKey::takenMessage());
    EXPECT_FALSE(hotKey->isEnabled());
    EXPECT_EQ(storedEnabled(), false);

    registrar.taken.clear();
    registrar.unavailable = true;
    hotKey->setEnabled(true, true);
    EXPECT_EQ(hotKey->errorMessage(), QStringLiteral("No portal here."));
    EXPECT_FALSE(hotKey->isEnabled());

    registrar.unavailable = false;
    hotKey->setEnabled(true, true);
    EXPECT_TRUE(hotKey->isEnabled());
    EXPECT_EQ(storedEnabled(), true);
    hotKey->clear();
    EXPECT_FALSE(registrar.registered);
    EXPECT_FALSE(storedShortcut());
    EXPECT_EQ(storedEnabled(), false);
}

TEST_F(QuickEntryHotKeyTest, StartRegistersTheStoredShortcutAndDropsOneNoLongerAccepted)
{
    preferences.setValue(QStringLiteral("quickEntry.shortcut"), QuickEntryShortcut{Qt::Key_K, ctrlAlt}.encoded());
    preferences.setValue(QStringLiteral("quickEntry.shortcutEnabled"), true);
    registrar.taken.insert(QStringLiteral("Ctrl+Alt+K"));
    {
        // Taken at start: the message shows, the stored wish stays for the next start.
        auto hotKey = make();
        EXPECT_EQ(hotKey->errorMessage(), QuickEntryHotKey::takenMessage());
        EXPECT_EQ(storedEnabled(), true);
    }
    registrar.taken.clear();
    {
        auto hotKey = make();
        EXPECT_TRUE(hotKey->isEnabled());
        EXPECT_EQ(registrar.registered, (QuickEntryShortcut{Qt::Key_K, ctrlAlt}));
    }
    EXPECT_FALSE(registrar.registered) << "the setting's end removes its registration";

    preferences.setValue(QStringLiteral("quickEntry.shortcut"), QuickEntryShortcut{Qt::Key_S, ctrlAlt}.encoded());
    auto hotKey = make();
    EXPECT_FALSE(hotKey->shortcut());
    EXPECT_EQ(hotKey->errorMessage(),
              QStringLiteral("Ctrl+Alt+S is already used in Velko AI's menus. Record a different one."));
    EXPECT_FALSE(preferences.contains(QStringLiteral("quickEntry.shortcut")));
    EXPECT_EQ(storedEnabled(), false);
}

TEST_F(QuickEntryHotKeyTest, TheDesktopsLateAnswerIsShownOrTurnsTheShortcutOff)
{
    registrar.pendingWithTrigger = true;
    auto hotKey = make();
    hotKey->record({Qt::Key_K, ctrlAlt});
    hotKey->setEnabled(true, true);
    ASSERT_TRUE(hotKey->isEnabled());

    registrar.onOutcome({GlobalHotKeyRegistering::Status::registered, QStringLiteral("Super+K"), {}});
    EXPECT_EQ(hotKey->displayString(), QStringLiteral("Super+K"));

    registrar.onOutcome({GlobalHotKeyRegistering::Status::unavailable, {}, QStringLiteral("The desktop refused.")});
    EXPECT_FALSE(hotKey->isEnabled());
    EXPECT_EQ(hotKey->errorMessage(), QStringLiteral("The desktop refused."));
    EXPECT_EQ(hotKey->displayString(), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_EQ(storedEnabled(), false);
}

// On Wayland the desktop answers a new key later: until it grants it, the
// key that works is the one shown and stored, and a refusal leaves it on.
TEST_F(QuickEntryHotKeyTest, ANewKeyTheDesktopRefusesLaterLeavesTheWorkingOneShownStoredAndOn)
{
    registrar.pendingWithTrigger = true;
    auto hotKey = make();
    hotKey->record({Qt::Key_K, ctrlAlt});
    hotKey->setEnabled(true, true);
    registrar.onOutcome({GlobalHotKeyRegistering::Status::registered, {}, {}});

    hotKey->record({Qt::Key_J, ctrlAlt});
    EXPECT_EQ(hotKey->displayString(), QStringLiteral("Ctrl+Alt+K")) << "shown before the desktop grants it";
    EXPECT_EQ(storedShortcut(), (QuickEntryShortcut{Qt::Key_K, ctrlAlt}));

    registrar.onOutcome({GlobalHotKeyRegistering::Status::taken, {}, {}});
    EXPECT_TRUE(hotKey->isEnabled());
    EXPECT_EQ(hotKey->errorMessage(), QuickEntryHotKey::takenMessage());
    EXPECT_EQ(hotKey->displayString(), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_EQ(storedShortcut(), (QuickEntryShortcut{Qt::Key_K, ctrlAlt}));
    EXPECT_EQ(storedEnabled(), true);

    hotKey->record({Qt::Key_J, ctrlAlt});
    registrar.onOutcome({GlobalHotKeyRegistering::Status::registered, QStringLiteral("Super+J"), {}});
    EXPECT_EQ(hotKey->shortcut(), (QuickEntryShortcut{Qt::Key_J, ctrlAlt}));
    EXPECT_EQ(hotKey->displayString(), QStringLiteral("Super+J"));
    EXPECT_EQ(storedShortcut(), (QuickEntryShortcut{Qt::Key_J, ctrlAlt}));
    EXPECT_FALSE(hotKey->errorMessage());
}

} // namespace
