#pragma once

// Locale-aware comparison of texts as the sidebar's filters and search
// captions need it: containment that ignores case, diacritics and character
// width (ICU's string search at primary strength, in the person's locale),
// ordering with numbers compared by value, and counts of user-perceived
// characters.

#include <QtCore/QLocale>
#include <QtCore/QString>

#include <optional>

namespace velko {

// Where the first occurrence of `query` in `text` begins (a UTF-16 offset),
// ignoring case, diacritics and width; none when it does not occur or the
// query is empty.
std::optional<qsizetype> localizedStandardFind(const QString &text, const QString &query,
                                               const QLocale &locale = QLocale());
bool localizedStandardContains(const QString &text, const QString &query, const QLocale &locale = QLocale());

// The locale's order of two texts with numbers compared by value ("Agent 2"
// before "Agent 10"): negative, zero or positive.
int localizedStandardCompare(const QString &a, const QString &b, const QLocale &locale = QLocale());

// The number of user-perceived characters (grapheme clusters).
qsizetype graphemeCount(const QString &text);
// The UTF-16 offset `count` user-perceived characters before `position`
// (0 when there are fewer).
qsizetype graphemesBack(const QString &text, qsizetype position, qsizetype count);

} // namespace velko
