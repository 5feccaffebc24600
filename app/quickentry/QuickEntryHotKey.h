#pragma once

// QuickEntryHotKey: the global shortcut setting. It loads the stored shortcut
// at start and registers it when the person switched the feature on, records,
// clears and re-registers it, and reports every problem in one message.
//
// Recording a new shortcut while one is on registers the new one first: the
// old registration and the stored values are given up only once the new key
// is held, so a key another program holds leaves the working shortcut as it
// was.
//
//   auto hotKey = velko::makeModel<velko::QuickEntryHotKey>(preferences, registrar);
//   hotKey->onInvoke = [quick] { quick->present(); };
//   hotKey->record({Qt::Key_K, Qt::ControlModifier | Qt::AltModifier});
//   hotKey->setEnabled(true, true);
//
// Stored: "quickEntry.shortcut" (see QuickEntryShortcut) and
// "quickEntry.shortcutEnabled" (missing reads as off). Main thread only.

#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/Observed.h"
#include "app/quickentry/QuickEntryShortcut.h"

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

namespace velko {

class GlobalHotKeyRegistering;
class Preferences;

class QuickEntryHotKey : public Model
{
    Q_OBJECT

public:
    // Use makeModel<QuickEntryHotKey>(preferences, registrar); both outlive it.
    // A null registrar: global shortcuts are off on this desktop.
    QuickEntryHotKey(Preferences *preferences, GlobalHotKeyRegistering *registrar);
    ~QuickEntryHotKey() override;

    const std::optional<QuickEntryShortcut> &shortcut() const { return m_shortcut; }
    // True while the shortcut is registered (or the desktop is asked to bind it).
    bool isEnabled() const { return m_isEnabled; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // The trigger the desktop chose when it differs from the recorded one.
    const std::optional<QString> &desktopTrigger() const { return m_desktopTrigger; }
    // What the setting shows: the desktop's trigger, else the shortcut's text.
    QString displayString() const;

    // Run each time the hot key is pressed; read at that moment.
    std::function<void()> onInvoke;

    void setEnabled(bool enabled, bool persist);
    void record(const QuickEntryShortcut &shortcut);
    void clear();
    // Removes the registration, keeping every field and stored value (quit).
    void unregister();

    static QString takenMessage();

private:
    void storeEnabled(bool enabled);
    void applyLateOutcome(int status, const QString &trigger, const QString &reason);
    std::function<void()> invoker();

    Preferences *m_preferences;
    GlobalHotKeyRegistering *m_registrar;
    // Whether the registration the desktop still answers was asked for by the
    // person (stored) or by the start (the stored wish stays for the next one).
    bool m_pendingPersists = false;
    // A newly recorded key the desktop has yet to grant; until it does, the
    // previous one stays registered, shown and stored.
    std::optional<QuickEntryShortcut> m_recordAwaited;
    Observed<std::optional<QuickEntryShortcut>> m_shortcut{this};
    Observed<bool> m_isEnabled{this, false};
    Observed<std::optional<QString>> m_errorMessage{this};
    Observed<std::optional<QString>> m_desktopTrigger{this};
};

} // namespace velko
