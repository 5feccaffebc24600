#pragma once

// The one bridge between Qt's text and locale types and ICU's, for the
// wording Qt lacks (currency amounts, unit durations, list formats, date
// patterns). Include only in source files: ICU's headers are large.

#include <QtCore/QLocale>
#include <QtCore/QString>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace velko {

// The ICU locale of a Qt locale ("en_US", "uk_UA"; the C locale reads as
// ICU's root).
icu::Locale icuLocale(const QLocale &locale);
QString fromICU(const icu::UnicodeString &text);
icu::UnicodeString toICU(const QString &text);

} // namespace velko
