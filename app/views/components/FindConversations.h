#pragma once

// The Find command among the find actions: an action whose data (or a
// button whose property "findPanelAction") is FindPanelAction::showFindInterface. A text view or window that takes the
// find actions enables and runs only that one, and runs it by posting
// "ai.velko.mac.findConversationsRequested" (NotificationBus), which the
// active main window answers by focusing its conversation search.
//
//   findAction->setData(int(velko::FindPanelAction::showFindInterface));
//   if (velko::isFindConversationsCommand(sender())) bus->postFindConversationsRequested();

class QObject;

namespace velko {

enum class FindPanelAction {
    showFindInterface = 1,
    next = 2,
    previous = 3,
    replaceAll = 4,
    replace = 5,
    replaceAndFind = 6,
    setFindString = 7,
    replaceAllInSelection = 8,
    selectAll = 9,
    selectAllInSelection = 10
};

// True only for an action (menu item or control) whose tag is
// showFindInterface; false for none, for another kind of sender and for
// another tag.
bool isFindConversationsCommand(const QObject *sender);

} // namespace velko
