#pragma once

// An agent schedule's cron expression in words, as the agent card shows it
// beside its switch: "Every 15 minutes", "Every 2 hours", "Every hour at :05",
// "Every day at 9:30 AM (Kyiv Time)". Any other expression, and any field out
// of its range, is shown as itself: On the schedule “0 9 * * 1-5”.

#include <QtCore/QString>

namespace velko {

QString scheduleDescription(const QString &cron, const QString &timeZoneIdentifier);
QString scheduleFallbackDescription(const QString &cron);

} // namespace velko
