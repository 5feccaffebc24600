#pragma once

// The texts of the blueprint page's plan section: each quota's name, its use
// of the limit and any excess, and the runs of the usage period. Pure
// functions of their arguments and of the locale (the person's current one
// by default).

#include <QtCore/QLocale>
#include <QtCore/QString>

#include <optional>

namespace velko {

// "Agents", "Departments", "Knowledge collections", "File spaces"; any other
// identifier humanized ("file_store" -> "File store").
QString blueprintResourceName(const QString &resourceId);
// "3 of 5", "3 · no cap" (no limit), "3 · not in the plan" (a limit of 0 or less).
QString blueprintLimitText(qint64 count, std::optional<qint64> limit, const QLocale &locale = QLocale());
// "2 over the plan".
QString blueprintOverPlanText(qint64 excess, const QLocale &locale = QLocale());
// "Used in March 2025: 12 runs".
QString blueprintUsageText(const QString &periodName, qint64 runs, const QLocale &locale = QLocale());
// "2025-03" -> "March 2025" in the locale, the month taken in UTC whatever
// the machine's zone; any other text comes back unchanged.
QString blueprintPeriodName(const QString &period, const QLocale &locale = QLocale());

} // namespace velko
