#pragma once

// The banner or alert of a workspace window. A transient notice shows as a
// banner at the window's top edge and goes away by itself; any other as an
// alert with its title and message, offering the action's button (when there
// is one) beside "Cancel". Two notices are the same notice when their
// identifiers are equal, whatever else they hold.

#include <QtCore/QHashFunctions>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace velko {

struct WorkspaceNotice
{
    // The one action a notice offers.
    struct Action
    {
        QString title;          // the button's label
        bool isDefault = false; // the default button, answering Return
        // Runs on the main thread; may be handed between threads.
        std::function<void()> perform;
    };

    QUuid id = QUuid::createUuid(); // new for each notice
    QString title;
    QString message;
    std::optional<Action> action;
    bool isTransient = false; // goes away by itself

    friend bool operator==(const WorkspaceNotice &a, const WorkspaceNotice &b) { return a.id == b.id; }
};

inline size_t qHash(const WorkspaceNotice &notice, size_t seed = 0)
{
    return qHash(notice.id, seed);
}

} // namespace velko
