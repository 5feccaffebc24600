#pragma once

// The commands of one message that its prose views append to their context
// menu ("Copy Message", rating a reply…). The transcript makes one per
// message; the items are made fresh each time a menu opens, since an action
// stands in one menu at a time.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QAction>

#include <functional>

namespace velko {

struct MessageMenu
{
    // The identity of the menu (the message's). Two menus with the same id
    // are the same menu, whatever their items.
    QString id;
    // Makes the actions to append, parented to the given menu.
    std::function<QList<QAction *>(QObject *parent)> items;

    bool operator==(const MessageMenu &other) const { return id == other.id; }
};

// A menu action that runs a function, enabled while `availability` answers
// true; triggered while unavailable it does nothing.
class ClosureMenuItem : public QAction
{
    Q_OBJECT
public:
    ClosureMenuItem(const QString &title, std::function<void()> handler, std::function<bool()> availability,
                    QObject *parent = nullptr);

    // Asks availability again (menus call it as they open).
    void revalidate();
    // Runs the handler when available now.
    void run();

private:
    std::function<void()> m_handler;
    std::function<bool()> m_availability;
};

} // namespace velko
