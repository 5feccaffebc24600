#pragma once

// The global shortcut that opens quick entry from any application: a Qt key
// with its modifiers, shown the desktop's way ("Ctrl+Alt+K"), and the rules
// that decide which shortcuts are accepted.
//
// Ctrl and Alt are both required, Shift is optional, nothing else may be
// held; keys the desktop itself answers with Ctrl+Alt (switching workspaces
// and consoles, the terminal, the lock screen, log-out) are refused, and so
// are keys the application's own menus use.
//
// Stored under "quickEntry.shortcut" as the UTF-8 bytes of a JSON object
// {"key":…, "modifiers":…} (Qt's key and modifier values); anything else
// reads as no shortcut.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/Qt>

#include <optional>

namespace velko {

enum class QuickEntryShortcutValidity { invalid, reservedBySystem, usedByMenus, valid };

struct QuickEntryShortcut
{
    int key = 0; // Qt::Key
    Qt::KeyboardModifiers modifiers;

    // "Ctrl+Alt+K", "Ctrl+Alt+Shift+F5".
    QString displayString() const;
    QuickEntryShortcutValidity validity() const;
    // Why the shortcut is refused; none when it is valid.
    std::optional<QString> validationMessage() const;

    QByteArray encoded() const;
    static std::optional<QuickEntryShortcut> decoded(const QByteArray &data);

    friend bool operator==(const QuickEntryShortcut &a, const QuickEntryShortcut &b)
    {
        return a.key == b.key && a.modifiers == b.modifiers;
    }
};

} // namespace velko
