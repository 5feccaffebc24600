#pragma once

// Platform timestamps, the ways a date is worded for the person, and the
// short title made from the first line of a message.

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <optional>

namespace velko {

// The platform's timestamps: "2025-03-04T05:06:07.891Z" or without the
// fraction; the zone "Z" or an offset "+hhmm" / "+hh:mm". Anything else
// (an empty text, a bare date, a time without zone) gives none.
std::optional<QDateTime> parseISO8601Date(const std::optional<QString> &text);
// The instant in UTC with milliseconds: "2025-03-04T05:06:07.891Z".
QString formatISO8601Date(const QDateTime &date);

// The person's locale and time zone: what decides which day a moment falls
// on and how it is written.
struct Calendar
{
    QLocale locale;
    QTimeZone timeZone;

    static Calendar current() { return {QLocale(), QTimeZone::systemTimeZone()}; }
};

// A conversation-list or recent-run date: the time for today, "Yesterday",
// the weekday within the last week (or for a later day), else the numeric
// date with a two-digit year.
QString listDateText(const QDateTime &date, const QDateTime &now, const Calendar &calendar);
// A moment inside a sentence: "today at 5:06 AM", "yesterday at 5:06 AM", or
// the abbreviated date with the time.
QString momentText(const QDateTime &date, const QDateTime &now, const Calendar &calendar);
// A message header: the time for today, "Yesterday at 5:06 AM", day, month
// and time within this year, else the abbreviated date with the time.
QString messageHeaderTime(const QDateTime &date, const QDateTime &now, const Calendar &calendar);

// The abbreviated date with the short time: "Mar 4, 2025 at 5:06 AM".
QString abbreviatedDateAndTime(const QDateTime &date, const Calendar &calendar);

// The first line that holds more than spaces and tabs, trimmed of them; none
// when there is none. Every Unicode line break ends a line.
std::optional<QString> firstNonEmptyLine(const QString &text);

// A title of at most 60 characters (as the person sees them) and an ellipsis,
// from the first non-empty line: the line itself when short, its first
// sentence when that is a real one, else the line cut at a word.
std::optional<QString> shortTitle(const QString &text);

} // namespace velko
