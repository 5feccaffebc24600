#include "app/foundation/text/ICUText.h"

namespace velko {

icu::Locale icuLocale(const QLocale &locale)
{
    return icu::Locale(locale.name().toLatin1().constData());
}

QString fromICU(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

icu::UnicodeString toICU(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
}

} // namespace velko
