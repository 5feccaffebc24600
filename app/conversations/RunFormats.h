#pragma once

#include <QtCore/QLocale>
#include <QtCore/QString>

#include <optional>

namespace velko {

// Numbers behind a run's failure, worded for a locale.

// US dollars: exactly 4 fraction digits below one dollar, else exactly 2.
QString formattedUSD(double amount, const QLocale &locale);
// Milliseconds as seconds, with at most one fraction digit and no unit.
QString formattedSeconds(double milliseconds, const QLocale &locale);
// A whole number written in full with the locale's grouping.
QString formattedCount(qint64 count, const QLocale &locale);

enum class DurationUnit { hours, minutes, seconds };
// One unit with its wide name ("2 hours", "1 minute").
QString formattedDurationUnit(DurationUnit unit, qint64 count, const QLocale &locale);
// At most two neighbouring units from the largest one present, zero units
// left out, joined as the locale's list ("2 minutes and 5 seconds"). None
// for a value that is not a finite number of seconds within 64 bits.
std::optional<QString> formattedDuration(double seconds, const QLocale &locale);

} // namespace velko
