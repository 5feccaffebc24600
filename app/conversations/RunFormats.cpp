#include "app/conversations/RunFormats.h"

#include "app/foundation/text/ICUText.h"

#include "sdk/core/IntRounding.h"

#include <unicode/listformatter.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>
#include <vector>

namespace velko {

namespace {

namespace number = icu::number;

QString format(const number::LocalizedNumberFormatter &formatter, double value)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
    return U_SUCCESS(status) ? fromICU(text) : QString::number(value);
}

} // namespace

QString formattedUSD(double amount, const QLocale &locale)
{
    const int digits = amount < 1 ? 4 : 2;
    UErrorCode status = U_ZERO_ERROR;
    const icu::CurrencyUnit usd(u"USD", status);
    const auto formatter = number::NumberFormatter::withLocale(icuLocale(locale))
                               .unit(usd)
                               .precision(number::Precision::fixedFraction(digits));
    return format(formatter, amount);
}

QString formattedSeconds(double milliseconds, const QLocale &locale)
{
    const auto formatter =
        number::NumberFormatter::withLocale(icuLocale(locale)).precision(number::Precision::minMaxFraction(0, 1));
    return format(formatter, milliseconds / 1000);
}

QString formattedCount(qint64 count, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text =
        number::NumberFormatter::withLocale(icuLocale(locale)).formatInt(count, status).toString(status);
    return U_SUCCESS(status) ? fromICU(text) : QString::number(count);
}

QString formattedDurationUnit(DurationUnit unit, qint64 count, const QLocale &locale)
{
    const icu::MeasureUnit measure = unit == DurationUnit::hours     ? icu::MeasureUnit::getHour()
                                     : unit == DurationUnit::minutes ? icu::MeasureUnit::getMinute()
                                                                     : icu::MeasureUnit::getSecond();
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = number::NumberFormatter::withLocale(icuLocale(locale))
                                        .unit(measure)
                                        .unitWidth(UNUM_UNIT_WIDTH_FULL_NAME)
                                        .precision(number::Precision::integer())
                                        .formatInt(count, status)
                                        .toString(status);
    return U_SUCCESS(status) ? fromICU(text) : QString::number(count);
}

std::optional<QString> formattedDuration(double seconds, const QLocale &locale)
{
    const auto rounded = vrax::roundedInt64(seconds, vrax::IntRounding::nearest);
    if (!rounded)
        return std::nullopt;
    const qint64 total = *rounded;
    const qint64 counts[3] = {total / 3600, (total % 3600) / 60, total % 60};
    const DurationUnit units[3] = {DurationUnit::hours, DurationUnit::minutes, DurationUnit::seconds};

    int first = 0;
    while (first < 3 && counts[first] == 0)
        ++first;
    if (first == 3)
        return formattedDurationUnit(DurationUnit::seconds, 0, locale);

    std::vector<icu::UnicodeString> parts;
    for (int i = first; i < first + 2 && i < 3; ++i) {
        if (counts[i] == 0)
            continue;
        const QString part = formattedDurationUnit(units[i], counts[i], locale);
        parts.emplace_back(reinterpret_cast<const char16_t *>(part.utf16()), int32_t(part.size()));
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> list(
        icu::ListFormatter::createInstance(icuLocale(locale), ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE, status));
    if (U_FAILURE(status) || !list)
        return fromICU(parts.front());
    icu::UnicodeString joined;
    list->format(parts.data(), int32_t(parts.size()), joined, status);
    if (U_FAILURE(status))
        return fromICU(parts.front());
    return fromICU(joined);
}

} // namespace velko
