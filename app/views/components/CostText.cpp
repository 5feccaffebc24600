#include "app/views/components/CostText.h"

#include <QtCore/QCoreApplication>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <cmath>

namespace velko {

QString currencyText(double amount, const QString &currencyCode, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString code(reinterpret_cast<const char16_t *>(currencyCode.utf16()), int32_t(currencyCode.size()));
    const icu::CurrencyUnit currency(code.getTerminatedBuffer(), status);
    if (U_FAILURE(status))
        return locale.toString(amount, 'f', 2);
    const auto formatter =
        icu::number::NumberFormatter::withLocale(icu::Locale(locale.name().toLatin1().constData())).unit(currency);
    const icu::UnicodeString text = formatter.formatDouble(amount, status).toString(status);
    if (U_FAILURE(status))
        return locale.toString(amount, 'f', 2);
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

QString costText(double amountUSD, const QLocale &locale)
{
    if (amountUSD > 0 && amountUSD < 0.01)
        return QCoreApplication::translate("CostText", "less than %1", "Cost below one cent")
            .arg(currencyText(0.01, QStringLiteral("USD"), locale));
    return currencyText(amountUSD, QStringLiteral("USD"), locale);
}

} // namespace velko
