#pragma once

#include "app/platform/AccessibilityAnnouncer.h"

#include <QtCore/QObject>

#include <functional>

class QAccessibleEvent;
class QAccessibleInterface;

namespace velko {

// Announcements as accessibility events, which Qt hands to the desktop's
// screen reader (AT-SPI): an urgent text is an alert, any other a name change
// of an accessible label whose name is the text. The label is a plain object
// under the application's accessible root, not a widget; it exists for as
// long as the announcer does. Main thread only.
class SystemAccessibilityAnnouncer final : public AccessibilityAnnouncer
{
public:
    // Where events go: Qt's accessibility update by default, which drops them
    // while no assistive technology listens.
    using Dispatch = std::function<void(QAccessibleEvent *)>;

    explicit SystemAccessibilityAnnouncer(Dispatch dispatch = {});
    ~SystemAccessibilityAnnouncer() override;

    void announce(const QString &text, Priority priority) override;

    // The object whose accessible interface carries the last announcement.
    QObject *label() const { return m_label; }

private:
    Dispatch m_dispatch;
    QObject *m_label;
    // Owned by Qt's accessibility cache, which deletes it with the label.
    QAccessibleInterface *m_accessible;
};

} // namespace velko
