#pragma once

#include "app/platform/AccessibilityAnnouncer.h"

#include <QtCore/QList>

#include <utility>

namespace velko::test {

// Keeps every announcement, in order.
class AccessibilityAnnouncerDouble : public velko::AccessibilityAnnouncer
{
public:
    QList<std::pair<QString, Priority>> spoken;

    void announce(const QString &text, Priority priority) override { spoken.append({text, priority}); }
};

} // namespace velko::test
