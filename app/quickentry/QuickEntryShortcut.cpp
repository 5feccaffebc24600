#include "app/quickentry/QuickEntryShortcut.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QKeySequence>

namespace velko {

namespace {

constexpr Qt::KeyboardModifiers quickEntryRequiredModifiers = Qt::ControlModifier | Qt::AltModifier;

bool isModifierOnlyKey(int key)
{
    switch (key) {
    case 0:
    case Qt::Key_unknown:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

// Ctrl+Alt with these keys (Shift or not) belongs to the desktop: log-out,
// the X server's kill switch, the terminal, the lock screen, show desktop,
// window and workspace switching, the virtual consoles.
bool isReservedWithAnyModifiers(int key)
{
    switch (key) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_T:
    case Qt::Key_L:
    case Qt::Key_D:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    default:
        return key >= Qt::Key_F1 && key <= Qt::Key_F12;
    }
}

} // namespace

QString QuickEntryShortcut::displayString() const
{
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key))).toString(QKeySequence::NativeText);
}

QuickEntryShortcutValidity QuickEntryShortcut::validity() const
{
    using V = QuickEntryShortcutValidity;
    if (isModifierOnlyKey(key))
        return V::invalid;
    if ((modifiers & ~Qt::KeyboardModifiers(Qt::ShiftModifier)) != quickEntryRequiredModifiers)
        return V::invalid;
    if (isReservedWithAnyModifiers(key))
        return V::reservedBySystem;
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
        return V::invalid;
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    // GNOME's screen recording.
    if (shift && key == Qt::Key_R)
        return V::reservedBySystem;
    // The menus' Show Sidebar.
    if (!shift && key == Qt::Key_S)
        return V::usedByMenus;
    return V::valid;
}

std::optional<QString> QuickEntryShortcut::validationMessage() const
{
    switch (validity()) {
    case QuickEntryShortcutValidity::invalid:
        return QCoreApplication::translate("QuickEntry",
                                           "Use Ctrl and Alt with a key that isn't a standard desktop shortcut.",
                                           "Global shortcut refused: wrong modifiers or key");
    case QuickEntryShortcutValidity::reservedBySystem:
        //: %1 is the shortcut, e.g. "Ctrl+Alt+T"
        return QCoreApplication::translate("QuickEntry", "%1 is a standard desktop shortcut. Record a different one.",
                                           "Global shortcut refused: the desktop uses it")
            .arg(displayString());
    case QuickEntryShortcutValidity::usedByMenus:
        //: %1 is the shortcut, e.g. "Ctrl+Alt+S"
        return QCoreApplication::translate("QuickEntry",
                                           "%1 is already used in Velko AI's menus. Record a different one.",
                                           "Global shortcut refused: a menu command uses it")
            .arg(displayString());
    case QuickEntryShortcutValidity::valid:
        break;
    }
    return std::nullopt;
}

QByteArray QuickEntryShortcut::encoded() const
{
    QJsonObject object;
    object.insert(QStringLiteral("key"), key);
    object.insert(QStringLiteral("modifiers"), int(modifiers.toInt()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QuickEntryShortcut> QuickEntryShortcut::decoded(const QByteArray &data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue key = object.value(QStringLiteral("key"));
    const QJsonValue modifiers = object.value(QStringLiteral("modifiers"));
    if (!key.isDouble() || !modifiers.isDouble())
        return std::nullopt;
    const double keyNumber = key.toDouble();
    const double modifierNumber = modifiers.toDouble();
    if (keyNumber < 0 || keyNumber > 0x7fffffff || keyNumber != double(qint64(keyNumber)) || modifierNumber < 0
        || modifierNumber > 0x7fffffff || modifierNumber != double(qint64(modifierNumber)))
        return std::nullopt;
    return QuickEntryShortcut{int(keyNumber), Qt::KeyboardModifiers::fromInt(int(modifierNumber))};
}

} // namespace velko
