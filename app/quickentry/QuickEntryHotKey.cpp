#include "app/quickentry/QuickEntryHotKey.h"

#include "app/platform/GlobalHotKeyRegistering.h"
#include "app/platform/Preferences.h"

#include <QtCore/QCoreApplication>

#include <utility>

namespace velko {

namespace {

const QString quickEntryShortcutKey = QStringLiteral("quickEntry.shortcut");
const QString quickEntryShortcutEnabledKey = QStringLiteral("quickEntry.shortcutEnabled");

QString noGlobalShortcutsText()
{
    return QCoreApplication::translate("QuickEntry",
                                       "This desktop offers no global shortcuts. Open Quick Message from the menu.",
                                       "Global shortcut: neither X11 nor the desktop portal can bind one");
}

} // namespace

QuickEntryHotKey::QuickEntryHotKey(Preferences *preferences, GlobalHotKeyRegistering *registrar)
    : m_preferences(preferences), m_registrar(registrar)
{
    if (m_registrar) {
        QuickEntryHotKey *self = this;
        m_registrar->onOutcome = [self](const GlobalHotKeyRegistering::Outcome &outcome) {
            self->applyLateOutcome(int(outcome.status), outcome.trigger, outcome.reason);
        };
    }
    std::optional<QuickEntryShortcut> stored;
    if (const auto data = m_preferences->bytesValue(quickEntryShortcutKey))
        stored = QuickEntryShortcut::decoded(*data);
    if (stored && stored->validity() != QuickEntryShortcutValidity::valid) {
        m_errorMessage.set(stored->validationMessage());
        m_preferences->remove(quickEntryShortcutKey);
        storeEnabled(false);
        return;
    }
    m_shortcut.set(stored);
    // A failure at start shows its message but keeps the stored wish, so the
    // next start tries again.
    if (m_preferences->boolValue(quickEntryShortcutEnabledKey).value_or(false))
        setEnabled(true, false);
}

QuickEntryHotKey::~QuickEntryHotKey()
{
    if (m_registrar) {
        m_registrar->onOutcome = nullptr;
        m_registrar->unregister();
    }
}

QString QuickEntryHotKey::takenMessage()
{
    return QCoreApplication::translate(
        "QuickEntry", "That shortcut couldn't be registered. It may already be in use; choose another.",
        "Global shortcut: another program holds the key");
}

QString QuickEntryHotKey::displayString() const
{
    if (m_desktopTrigger.get())
        return *m_desktopTrigger.get();
    return m_shortcut.get() ? m_shortcut.get()->displayString() : QString();
}

void QuickEntryHotKey::storeEnabled(bool enabled)
{
    m_preferences->setValue(quickEntryShortcutEnabledKey, enabled);
}

std::function<void()> QuickEntryHotKey::invoker()
{
    // The registration ends in the destructor, so the action never outlives
    // the setting; onInvoke is read when the key is pressed.
    return [this]() {
        if (onInvoke)
            onInvoke();
    };
}

void QuickEntryHotKey::setEnabled(bool enabled, bool persist)
{
    ChangeBatch batch(this);
    m_errorMessage.set(std::nullopt);
    m_recordAwaited.reset();
    if (!enabled) {
        if (m_registrar)
            m_registrar->unregister();
        m_isEnabled.set(false);
        m_desktopTrigger.set(std::nullopt);
        if (persist)
            storeEnabled(false);
        return;
    }
    if (!m_shortcut.get() || m_shortcut.get()->validity() != QuickEntryShortcutValidity::valid) {
        m_errorMessage.set(m_shortcut.get() ? m_shortcut.get()->validationMessage()
                                            : QCoreApplication::translate(
                                                "QuickEntry", "Record a shortcut before enabling Quick Message.",
                                                "Global shortcut: switched on with none recorded"));
        if (m_registrar && !m_isEnabled)
            m_registrar->unregister();
        if (persist)
            storeEnabled(false);
        return;
    }
    if (!m_registrar) {
        m_errorMessage.set(noGlobalShortcutsText());
        m_isEnabled.set(false);
        if (persist)
            storeEnabled(false);
        return;
    }
    const auto outcome = m_registrar->registerHotKey(m_shortcut.get()->key, m_shortcut.get()->modifiers, invoker());
    switch (outcome.status) {
    case GlobalHotKeyRegistering::Status::registered:
    case GlobalHotKeyRegistering::Status::pending:
        m_isEnabled.set(true);
        m_pendingPersists = persist;
        m_desktopTrigger.set(outcome.trigger.isEmpty() ? std::nullopt : std::optional<QString>(outcome.trigger));
        if (persist)
            storeEnabled(true);
        return;
    case GlobalHotKeyRegistering::Status::taken:
    case GlobalHotKeyRegistering::Status::unavailable:
        // A registration already held (the same shortcut, switched on again)
        // stays in force; otherwise the feature stays off.
        m_errorMessage.set(outcome.status == GlobalHotKeyRegistering::Status::taken
                               ? takenMessage()
                               : (outcome.reason.isEmpty() ? noGlobalShortcutsText() : outcome.reason));
        if (!m_isEnabled && persist)
            storeEnabled(false);
        return;
    }
}

void QuickEntryHotKey::record(const QuickEntryShortcut &shortcut)
{
    ChangeBatch batch(this);
    if (const auto message = shortcut.validationMessage()) {
        m_errorMessage.set(message);
        return;
    }
    if (m_isEnabled && m_registrar) {
        // The new key first: until it is held, the old one stays registered,
        // shown and stored.
        const auto outcome = m_registrar->registerHotKey(shortcut.key, shortcut.modifiers, invoker());
        if (outcome.status != GlobalHotKeyRegistering::Status::registered
            && outcome.status != GlobalHotKeyRegistering::Status::pending) {
            m_errorMessage.set(outcome.status == GlobalHotKeyRegistering::Status::taken ? takenMessage()
                                                                                        : outcome.reason);
            return;
        }
        if (outcome.status == GlobalHotKeyRegistering::Status::pending && m_shortcut.get()) {
            // The desktop answers later and keeps the working key meanwhile.
            m_recordAwaited = shortcut;
            m_pendingPersists = true;
            m_errorMessage.set(std::nullopt);
            return;
        }
        m_desktopTrigger.set(outcome.trigger.isEmpty() ? std::nullopt : std::optional<QString>(outcome.trigger));
        m_pendingPersists = true;
    }
    m_recordAwaited.reset();
    m_shortcut.set(shortcut);
    m_preferences->setValue(quickEntryShortcutKey, shortcut.encoded());
    m_errorMessage.set(std::nullopt);
}

void QuickEntryHotKey::clear()
{
    ChangeBatch batch(this);
    m_recordAwaited.reset();
    if (m_registrar)
        m_registrar->unregister();
    m_shortcut.set(std::nullopt);
    m_isEnabled.set(false);
    m_errorMessage.set(std::nullopt);
    m_desktopTrigger.set(std::nullopt);
    m_preferences->remove(quickEntryShortcutKey);
    storeEnabled(false);
}

void QuickEntryHotKey::unregister()
{
    if (m_registrar)
        m_registrar->unregister();
}

void QuickEntryHotKey::applyLateOutcome(int status, const QString &trigger, const QString &reason)
{
    ChangeBatch batch(this);
    if (const std::optional<QuickEntryShortcut> awaited = std::exchange(m_recordAwaited, std::nullopt)) {
        const bool granted = GlobalHotKeyRegistering::Status(status) == GlobalHotKeyRegistering::Status::registered
                             || GlobalHotKeyRegistering::Status(status) == GlobalHotKeyRegistering::Status::pending;
        if (!granted) {
            // Refused: the previous key is still the desktop's, so it stays on.
            m_errorMessage.set(GlobalHotKeyRegistering::Status(status) == GlobalHotKeyRegistering::Status::taken
                                   ? takenMessage()
                                   : (reason.isEmpty() ? noGlobalShortcutsText() : reason));
            return;
        }
        m_shortcut.set(*awaited);
        m_preferences->setValue(quickEntryShortcutKey, awaited->encoded());
    }
    switch (GlobalHotKeyRegistering::Status(status)) {
    case GlobalHotKeyRegistering::Status::registered:
    case GlobalHotKeyRegistering::Status::pending:
        m_desktopTrigger.set(trigger.isEmpty() ? std::nullopt : std::optional<QString>(trigger));
        m_errorMessage.set(std::nullopt);
        return;
    case GlobalHotKeyRegistering::Status::taken:
    case GlobalHotKeyRegistering::Status::unavailable:
        m_isEnabled.set(false);
        m_desktopTrigger.set(std::nullopt);
        m_errorMessage.set(GlobalHotKeyRegistering::Status(status) == GlobalHotKeyRegistering::Status::taken
                               ? takenMessage()
                               : (reason.isEmpty() ? noGlobalShortcutsText() : reason));
        if (m_pendingPersists)
            storeEnabled(false);
        return;
    }
}

} // namespace velko
