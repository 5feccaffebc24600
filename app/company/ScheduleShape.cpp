#include "app/company/ScheduleShape.h"

#include "app/conversations/KeyedText.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace velko {
namespace {

constexpr const char *scheduleTextContext = "ScheduleShape";

// A decimal integer with an optional sign and nothing else, within 64 bits.
std::optional<qint64> cronInteger(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Hour and minute of a shape's time: the pieces between ":" that are
// integers must be exactly two.
std::optional<std::pair<qint64, qint64>> shapeTime(const std::optional<QString> &time)
{
    if (!time)
        return std::nullopt;
    QList<qint64> numbers;
    for (const QString &piece : time->split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (const auto n = cronInteger(piece))
            numbers.append(*n);
    }
    if (numbers.size() != 2)
        return std::nullopt;
    return std::make_pair(numbers[0], numbers[1]);
}

QString shapeWeekdays(QList<qint64> days)
{
    for (qint64 &d : days)
        d %= 7;
    std::sort(days.begin(), days.end());
    if (days.size() == 1)
        return QString::number(days.first());
    bool run = true;
    for (qsizetype i = 1; i < days.size(); ++i)
        run = run && days[i] == days[i - 1] + 1;
    if (run)
        return QString::number(days.first()) + QLatin1Char('-') + QString::number(days.last());
    QStringList parts;
    for (const qint64 d : days)
        parts << QString::number(d);
    return parts.join(QLatin1Char(','));
}

QString scheduleCanonicalZoneId(const QByteArray &id)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString canonical;
    icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(id.constData()), canonical, status);
    if (U_FAILURE(status) || canonical.isEmpty())
        return QString::fromUtf8(id);
    return QString(reinterpret_cast<const QChar *>(canonical.getBuffer()), canonical.length());
}

// " (Eastern Time)" for a known zone other than the calendar's; empty otherwise.
QString scheduleZoneNote(const std::optional<QString> &zoneId, const Calendar &calendar)
{
    if (!zoneId || zoneId->isEmpty())
        return {};
    const QTimeZone zone(zoneId->toUtf8());
    if (!zone.isValid())
        return {};
    if (scheduleCanonicalZoneId(zone.id()) == scheduleCanonicalZoneId(calendar.timeZone.id()))
        return {};
    QString name = zone.displayName(QTimeZone::GenericTime, QTimeZone::LongName, calendar.locale);
    if (name.isEmpty())
        name = QString::fromUtf8(zone.id());
    return QStringLiteral(" (") + name + QLatin1Char(')');
}

struct CronDayNames
{
    KeyedText on;
    KeyedText range;
    KeyedText list;
};

const CronDayNames &cronDayNames(qint64 day)
{
    static const CronDayNames names[] = {
        {{QT_TRANSLATE_NOOP3("ScheduleShape", "cron.on.sunday", "Day after 'on' in a schedule"), "Sunday"},
         {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.day.sunday", "Day at an end of a range of days"), "Sunday"},
         {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.acc.sunday", "Day in a list of days after 'on'"), "Sunday"}},
        {{QT_TRANSLATE_NOOP3("ScheduleShape", "cron.on.monday", "Day after 'on' in a schedule"), "Monday"},
         {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.day.monday", "Day at an end of a range of days"), "Monday"},
         {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.acc.monday", "Day in a list of days after 'on'"), "Monday"}},
        {{QT_TRANSLATE_NOOP3("ScheduleShape", "cron.on.tuesday", "Day after 'on' in a schedule"), "Tuesday"},
         {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.day.tuesday", "Day at an end of a range of days"), "Tuesday"},
         {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.acc.tuesday", "Day in a list of days after 'on'"), "Tuesday"}},
        {{QT_TRANSLATE_NOOP3("ScheduleShape", "cron.on.wednesday", "Day after 'on' in a schedule"), "Wednesday"},
         {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.day.wednesday", "Day at an end of a range of days"), "Wednesday"},
         {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.acc.wednesday", "Day in a list of days after 'on'"), "Wednesday"}},
        {{QT_TRANSLATE_NOOP3("ScheduleShape", "cron.on.thursday", "Day after 'on' in a schedule"), "Thursday"},
         {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.day.thursday", "Day at an end of a range of days"), "Thursday"},
         {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.acc.thursday", "Day in a list of days after 'on'"), "Thursday"}},
        {{QT_TRANSLATE_NOOP3("ScheduleShape", "cron.on.friday", "Day after 'on' in a schedule"), "Friday"},
         {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.day.friday", "Day at an end of a range of days"), "Friday"},
         {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.acc.friday", "Day in a list of days after 'on'"), "Friday"}},
        {{QT_TRANSLATE_NOOP3("ScheduleShape", "cron.on.saturday", "Day after 'on' in a schedule"), "Saturday"},
         {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.day.saturday", "Day at an end of a range of days"), "Saturday"},
         {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.acc.saturday", "Day in a list of days after 'on'"), "Saturday"}},
    };
    return names[day];
}

// A form's text: the inline variant inside a sentence, else the standalone one.
QString cronText(bool inlineText, const KeyedText &standalone, const KeyedText &inlined)
{
    return (inlineText ? inlined : standalone).text(scheduleTextContext);
}

bool isCronStar(const QString &field)
{
    return field == QLatin1String("*");
}

std::optional<qint64> cronStep(const QString &field)
{
    if (!field.startsWith(QLatin1String("*/")))
        return std::nullopt;
    const auto n = cronInteger(field.mid(2));
    if (!n || *n < 1)
        return std::nullopt;
    return n;
}

std::optional<qint64> cronDay(const QString &text)
{
    const auto n = cronInteger(text);
    if (!n || *n < 0 || *n > 6)
        return std::nullopt;
    return n;
}

// The words of a five-field expression; none when it has no known form.
std::optional<QString> cronWords(const QStringList &f, bool inlineText, const Calendar &calendar)
{
    const QString &minute = f[0], &hour = f[1], &dom = f[2], &month = f[3], &dow = f[4];
    const QLocale &locale = calendar.locale;
    if (const auto n = cronStep(minute);
        n && isCronStar(hour) && isCronStar(dom) && isCronStar(month) && isCronStar(dow)) {
        return cronText(inlineText,
                        {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.every_minutes", "Schedule: every N minutes"),
                         "Every %1 min"},
                        {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.every_minutes.inline",
                                            "Schedule: every N minutes; the words stand inside a sentence"),
                         "every %1 min"})
            .arg(locale.toString(*n));
    }
    const auto minuteValue = cronInteger(minute);
    if (const auto n = cronStep(hour); minuteValue && n && isCronStar(dom) && isCronStar(month) && isCronStar(dow)) {
        return cronText(
                   inlineText,
                   {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.every_hours", "Schedule: every N hours"), "Every %1h"},
                   {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.every_hours.inline",
                                       "Schedule: every N hours; the words stand inside a sentence"),
                    "every %1h"})
            .arg(locale.toString(*n));
    }
    if (minuteValue && isCronStar(hour) && isCronStar(dom) && isCronStar(month) && isCronStar(dow)) {
        const QString twoDigits = *minuteValue >= 0 && *minuteValue < 10 ? QStringLiteral("0%1").arg(*minuteValue)
                                                                         : QString::number(*minuteValue);
        return cronText(inlineText,
                        {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.hourly_at", "Schedule: every hour at a minute"),
                         "Hourly at :%1"},
                        {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.hourly_at.inline",
                                            "Schedule: every hour at a minute; the words stand inside a sentence"),
                         "hourly at :%1"})
            .arg(twoDigits);
    }
    const auto hourValue = cronInteger(hour);
    if (!hourValue || *hourValue < 0 || *hourValue > 23 || !minuteValue || *minuteValue < 0 || *minuteValue > 59)
        return std::nullopt;
    const QString time = locale.toString(QTime(int(*hourValue), int(*minuteValue)), QLocale::ShortFormat);
    if (isCronStar(dom) && isCronStar(month)) {
        if (isCronStar(dow)) {
            return cronText(inlineText,
                            {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.daily_at", "Schedule: every day at a time"),
                             "Daily at %1"},
                            {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.daily_at.inline",
                                                "Schedule: every day at a time; the words stand inside a sentence"),
                             "daily at %1"})
                .arg(time);
        }
        if (const auto day = cronDay(dow)) {
            return cronText(inlineText,
                            {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.weekly_on",
                                                "Schedule: one day a week at a time; the day stands after 'on'"),
                             "Weekly on %1 at %2"},
                            {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.weekly_on.inline",
                                                "Schedule: one day a week at a time; the day stands after 'on'; the "
                                                "words stand inside a sentence"),
                             "weekly on %1 at %2"})
                .arg(cronDayNames(*day).on.text(scheduleTextContext), time);
        }
        if (dow == QLatin1String("1-5") || dow.toUpper() == QLatin1String("MON-FRI")) {
            return cronText(
                       inlineText,
                       {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.weekdays_at", "Schedule: Monday to Friday at a time"),
                        "Weekdays at %1"},
                       {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.weekdays_at.inline",
                                           "Schedule: Monday to Friday at a time; the words stand inside a "
                                           "sentence"),
                        "weekdays at %1"})
                .arg(time);
        }
        QList<qint64> rangeEnds;
        for (const QString &piece : dow.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
            if (const auto n = cronInteger(piece))
                rangeEnds.append(*n);
        }
        const auto inWeek = [](qint64 d) { return d >= 0 && d <= 6; };
        if (rangeEnds.size() == 2 && std::all_of(rangeEnds.begin(), rangeEnds.end(), inWeek)) {
            return KeyedText{QT_TRANSLATE_NOOP3("ScheduleShape", "cron.range_at",
                                                "Schedule: a range of days at a time; the days are the ends of the "
                                                "range"),
                             "%1\u2013%2 at %3"}
                .text(scheduleTextContext)
                .arg(cronDayNames(rangeEnds[0]).range.text(scheduleTextContext),
                     cronDayNames(rangeEnds[1]).range.text(scheduleTextContext), time);
        }
        if (dow.contains(QLatin1Char(','))) {
            QList<qint64> days;
            for (const QString &piece : dow.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                if (const auto n = cronInteger(piece))
                    days.append(*n);
            }
            if (days.size() >= 2 && std::all_of(days.begin(), days.end(), inWeek)) {
                QStringList names;
                for (const qint64 d : days)
                    names << cronDayNames(d).list.text(scheduleTextContext);
                return cronText(inlineText,
                                {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.weekly_days",
                                                    "Schedule: several days a week at a time; a list of days"),
                                 "On %1 at %2"},
                                {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.weekly_days.inline",
                                                    "Schedule: several days a week at a time; a list of days; the "
                                                    "words stand inside a sentence"),
                                 "weekly on %1 at %2"})
                    .arg(locale.createSeparatedList(names), time);
            }
        }
    }
    if (const auto d = cronInteger(dom); d && isCronStar(month) && isCronStar(dow)) {
        return cronText(
                   inlineText,
                   {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.monthly_on", "Schedule: one day of the month at a time"),
                    "Monthly on day %1 at %2"},
                   {QT_TRANSLATE_NOOP3("ScheduleShape", "cron.monthly_on.inline",
                                       "Schedule: one day of the month at a time; the words stand inside a "
                                       "sentence"),
                    "monthly on day %1 at %2"})
            .arg(locale.toString(*d), time);
    }
    return std::nullopt;
}

// A whole number read the lenient way of the company replies: a number with
// its fraction cut toward zero, a Boolean as 1 or 0; absent beyond 64 bits.
std::optional<qint64> shapeNumber(const vrax::JSONValue &value)
{
    if (value.kind() == vrax::JSONValue::Kind::Bool)
        return value.boolValue().value_or(false) ? 1 : 0;
    if (value.kind() != vrax::JSONValue::Kind::Number)
        return std::nullopt;
    return value.intValue(vrax::IntRounding::towardZero);
}

std::optional<qint64> shapeMember(const vrax::JSONObject &object, const QString &key)
{
    const vrax::JSONValue *value = object.find(key);
    return value ? shapeNumber(*value) : std::nullopt;
}

} // namespace

std::optional<ScheduleShape> ScheduleShape::fromJSON(const std::optional<vrax::JSONObject> &object)
{
    if (!object)
        return std::nullopt;
    const vrax::JSONValue *every = object->find(QStringLiteral("every"));
    if (!every || every->kind() != vrax::JSONValue::Kind::String)
        return std::nullopt;
    ScheduleShape shape;
    shape.every = every->asString();
    shape.minute = shapeMember(*object, QStringLiteral("minute"));
    shape.interval = shapeMember(*object, QStringLiteral("interval"));
    shape.day = shapeMember(*object, QStringLiteral("day"));
    if (const vrax::JSONValue *time = object->find(QStringLiteral("time"));
        time && time->kind() == vrax::JSONValue::Kind::String)
        shape.time = time->asString();
    if (const vrax::JSONValue *days = object->find(QStringLiteral("weekdays"));
        days && days->kind() == vrax::JSONValue::Kind::Array) {
        for (const vrax::JSONValue &day : days->asArray()) {
            if (day.kind() == vrax::JSONValue::Kind::Number) {
                if (const auto n = shapeNumber(day))
                    shape.weekdays.append(*n);
            }
        }
    }
    return shape;
}

std::optional<QString> ScheduleShape::cron() const
{
    if (every == QLatin1String("hour")) {
        if (!minute)
            return std::nullopt;
        if (!interval)
            return QString::number(*minute) + QStringLiteral(" * * * *");
        return QString::number(*minute) + QStringLiteral(" */") + QString::number(*interval) + QStringLiteral(" * * *");
    }
    const auto hm = shapeTime(time);
    if (!hm)
        return std::nullopt;
    const QString minuteHour = QString::number(hm->second) + QLatin1Char(' ') + QString::number(hm->first);
    if (every == QLatin1String("day"))
        return minuteHour + QStringLiteral(" * * *");
    if (every == QLatin1String("week")) {
        if (weekdays.isEmpty())
            return std::nullopt;
        return minuteHour + QStringLiteral(" * * ") + shapeWeekdays(weekdays);
    }
    if (every == QLatin1String("month")) {
        if (!day)
            return std::nullopt;
        return minuteHour + QLatin1Char(' ') + QString::number(*day) + QStringLiteral(" * *");
    }
    return std::nullopt;
}

QString ScheduleShape::describe(const QString &cron, const std::optional<QString> &timeZone, bool inlineText,
                                const Calendar &calendar)
{
    const QString note = scheduleZoneNote(timeZone, calendar);
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList fields = cron.split(blanks, Qt::SkipEmptyParts);
    if (fields.size() != 5)
        return cron + note;
    const auto words = cronWords(fields, inlineText, calendar);
    return (words ? *words : cron) + note;
}

} // namespace velko
