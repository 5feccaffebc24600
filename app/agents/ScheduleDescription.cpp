#include "app/agents/ScheduleDescription.h"

#include "app/foundation/text/ICUText.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtCore/QStringList>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/tzfmt.h>
#include <unicode/unistr.h>

#include <limits>
#include <memory>
#include <optional>

namespace velko {

namespace {

// Decimal, an optional sign, within 64 bits; nothing else reads.
std::optional<qint64> readInteger(QStringView text)
{
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        const bool negative = text.front() == u'-';
        text = text.mid(1);
        if (text.isEmpty())
            return std::nullopt;
        const auto magnitude = readInteger(text);
        if (!magnitude || text.startsWith(u'+') || text.startsWith(u'-'))
            return std::nullopt;
        return negative ? -*magnitude : *magnitude;
    }
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// "*/N" with N read as an integer.
std::optional<qint64> readInterval(const QString &field)
{
    if (!field.startsWith(QStringLiteral("*/")))
        return std::nullopt;
    return readInteger(QStringView(field).mid(2));
}

bool inRange(qint64 value, qint64 low, qint64 high)
{
    return value >= low && value <= high;
}

std::optional<QString> dailyDescription(qint64 hour, qint64 minute, const QString &zoneId)
{
    const icu::UnicodeString id(reinterpret_cast<const char16_t *>(zoneId.utf16()), int32_t(zoneId.size()));
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    if (!zone || *zone == icu::TimeZone::getUnknown())
        return std::nullopt;

    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(*zone, status);
    if (U_FAILURE(status))
        return std::nullopt;
    calendar.clear();
    calendar.set(2026, UCAL_JANUARY, 1, int32_t(hour), int32_t(minute), 0);
    const UDate date = calendar.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;

    const icu::Locale locale = icuLocale(QLocale());
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    if (!format)
        return std::nullopt;
    format->setTimeZone(*zone);
    icu::UnicodeString time;
    format->format(date, time);

    QString zoneName = zoneId;
    std::unique_ptr<icu::TimeZoneFormat> zoneFormat(icu::TimeZoneFormat::createInstance(locale, status));
    if (U_SUCCESS(status) && zoneFormat) {
        icu::UnicodeString name;
        zoneFormat->format(UTZFMT_STYLE_GENERIC_SHORT, *zone, date, name);
        if (!name.isEmpty())
            zoneName = fromICU(name);
    }
    return QCoreApplication::translate("velko::ScheduleDescription", "Every day at %1 (%2)",
                                       "Agent schedule: daily time and its time zone")
        .arg(fromICU(time), zoneName);
}

} // namespace

QString scheduleFallbackDescription(const QString &cron)
{
    return QCoreApplication::translate("velko::ScheduleDescription", "On the schedule \u201C%1\u201D",
                                       "Agent schedule shown as its cron expression")
        .arg(cron);
}

QString scheduleDescription(const QString &cron, const QString &timeZoneIdentifier)
{
    const QStringList fields = cron.split(u' ', Qt::SkipEmptyParts);
    if (fields.size() != 5 || fields[2] != u"*" || fields[3] != u"*" || fields[4] != u"*")
        return scheduleFallbackDescription(cron);
    const QString &minuteField = fields[0];
    const QString &hourField = fields[1];

    if (const auto every = readInterval(minuteField); every && hourField == u"*") {
        if (!inRange(*every, 1, 59))
            return scheduleFallbackDescription(cron);
        return QCoreApplication::translate("velko::ScheduleDescription", "Every %n minutes",
                                           "Agent schedule: minutes between runs", int(*every));
    }
    const auto minute = readInteger(minuteField);
    if (!minute || !inRange(*minute, 0, 59))
        return scheduleFallbackDescription(cron);
    if (const auto every = readInterval(hourField)) {
        if (!inRange(*every, 1, 23))
            return scheduleFallbackDescription(cron);
        return QCoreApplication::translate("velko::ScheduleDescription", "Every %n hours",
                                           "Agent schedule: hours between runs", int(*every));
    }
    if (hourField == u"*")
        return QCoreApplication::translate("velko::ScheduleDescription", "Every hour at :%1",
                                           "Agent schedule: minute past each hour")
            .arg(*minute, 2, 10, QChar(u'0'));
    const auto hour = readInteger(hourField);
    if (!hour || !inRange(*hour, 0, 23))
        return scheduleFallbackDescription(cron);
    return dailyDescription(*hour, *minute, timeZoneIdentifier).value_or(scheduleFallbackDescription(cron));
}

} // namespace velko
