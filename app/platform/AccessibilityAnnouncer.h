#pragma once

#include <QtCore/QString>

namespace velko {

// Speaks a short text through the screen reader. Urgent texts take the higher
// priority.
class AccessibilityAnnouncer
{
public:
    enum class Priority { normal, high };

    virtual ~AccessibilityAnnouncer() = default;
    virtual void announce(const QString &text, Priority priority) = 0;
};

} // namespace velko
