#pragma once

// The structured shape of a recurring schedule (every week, on Monday and
// Friday, at 9:30), its cron expression, and the one wording of cron
// expressions for every company page.
//
// Wherever a schedule is shown: when the record has a shape that gives a cron
// expression, that expression is worded; otherwise the record's own cron
// expression; a record with neither shows no schedule text.
//
//   ScheduleShape::describe(u"30 9 * * 1-5"_s, u"America/New_York"_s, false, Calendar::current())
//     → "Weekdays at 9:30 AM (Eastern Time)" on a machine in another zone

#include "app/foundation/text/DateText.h"

#include "sdk/core/JSONValue.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace velko {

struct ScheduleShape
{
    QString every;                  // "hour", "day", "week" or "month"; anything else gives no cron expression
    std::optional<qint64> minute;   // "hour": the minute of the hour
    std::optional<qint64> interval; // "hour": every how many hours
    std::optional<QString> time;    // "day", "week", "month": "9:30", "09:05"
    QList<qint64> weekdays;         // "week": 0 Sunday … 6 Saturday (7 is Sunday too)
    std::optional<qint64> day;      // "month": the day of the month

    // None without an object or without a text "every".
    static std::optional<ScheduleShape> fromJSON(const std::optional<vrax::JSONObject> &object);

    // The five-field cron expression of the shape; none when the shape lacks
    // what its period needs.
    std::optional<QString> cron() const;

    // The words of a cron expression in the calendar's locale. `inlineText`
    // picks the lower-case form that stands inside a sentence. A zone other
    // than the calendar's (known to the system) is named after the words.
    // An expression of no known form is given back as it is.
    static QString describe(const QString &cron, const std::optional<QString> &timeZone, bool inlineText,
                            const Calendar &calendar);

    friend bool operator==(const ScheduleShape &, const ScheduleShape &) = default;
};

} // namespace velko
