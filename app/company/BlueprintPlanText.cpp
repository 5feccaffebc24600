#include "app/company/BlueprintPlanText.h"

#include "app/foundation/text/HumanizedIdentifier.h"
#include "app/foundation/text/ICUText.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace velko {

namespace {

const char planTextContext[] = "velko::BlueprintPlanText";

int planPluralArgument(qint64 count)
{
    return int(std::clamp<qint64>(count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A decimal integer with an optional sign, within 64 bits.
std::optional<qint64> planPeriodNumber(const QString &piece)
{
    QStringView digits(piece);
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 value = piece.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

QString blueprintResourceName(const QString &resourceId)
{
    //: The agents quota, a resource row of the plan section.
    if (resourceId == u"agents")
        return QCoreApplication::translate(planTextContext, "Agents", "blueprint.resource.agents");
    //: The departments quota, a resource row of the plan section.
    if (resourceId == u"teams")
        return QCoreApplication::translate(planTextContext, "Departments", "blueprint.resource.departments");
    //: The knowledge-base quota of the plan section; not the same word as the blueprint's Knowledge section.
    if (resourceId == u"knowledge_bases")
        return QCoreApplication::translate(planTextContext, "Knowledge collections", "blueprint.resource.knowledge");
    //: The file-space quota, a resource row of the plan section.
    if (resourceId == u"workspaces")
        return QCoreApplication::translate(planTextContext, "File spaces", "blueprint.resource.file_spaces");
    return humanizedIdentifier(resourceId);
}

QString blueprintLimitText(qint64 count, std::optional<qint64> limit, const QLocale &locale)
{
    const QString countText = locale.toString(count);
    if (!limit)
        //: The use of a resource the plan does not cap at all; %1 is the count in use.
        return QCoreApplication::translate(planTextContext, "%1 \u00b7 no cap", "blueprint.no_cap",
                                           planPluralArgument(count))
            .arg(countText);
    if (*limit >= 1)
        //: The use of a limit: %1 in use of %2 allowed.
        return QCoreApplication::translate(planTextContext, "%1 of %2").arg(countText, locale.toString(*limit));
    //: The use of a resource the plan allows none of; %1 is the count in use.
    return QCoreApplication::translate(planTextContext, "%1 \u00b7 not in the plan", "blueprint.not_in_plan",
                                       planPluralArgument(count))
        .arg(countText);
}

QString blueprintOverPlanText(qint64 excess, const QLocale &locale)
{
    //: How far the use of a resource exceeds the plan; %1 is the excess.
    return QCoreApplication::translate(planTextContext, "%1 over the plan", "blueprint.over_plan",
                                       planPluralArgument(excess))
        .arg(locale.toString(excess));
}

QString blueprintUsageText(const QString &periodName, qint64 runs, const QLocale &locale)
{
    //: The runs of the usage period: %1 is the period's name ("March 2025"), %2 the number of runs.
    return QCoreApplication::translate(planTextContext, "Used in %1: %2 runs", "blueprint.usage",
                                       planPluralArgument(runs))
        .arg(periodName, locale.toString(runs));
}

QString blueprintPeriodName(const QString &period, const QLocale &locale)
{
    const QStringList pieces = period.split(u'-', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return period;
    const std::optional<qint64> year = planPeriodNumber(pieces[0]);
    const std::optional<qint64> month = planPeriodNumber(pieces[1]);
    if (!year || !month || *month < 1 || *month > 12 || *year < std::numeric_limits<int32_t>::min()
        || *year > std::numeric_limits<int32_t>::max())
        return period;

    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icu = icuLocale(locale);
    std::unique_ptr<icu::TimeZone> utc(icu::TimeZone::createTimeZone(u"UTC"));
    if (!utc || *utc == icu::TimeZone::getUnknown())
        utc.reset(new icu::SimpleTimeZone(0, u"GMT"));
    icu::GregorianCalendar calendar(*utc, icu, status);
    calendar.clear();
    calendar.set(int32_t(*year), int32_t(*month - 1), 1, 0, 0, 0);
    const UDate date = calendar.getTime(status);
    if (U_FAILURE(status))
        return period;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu, status));
    if (U_FAILURE(status))
        return period;
    const icu::UnicodeString pattern = generator->getBestPattern(u"MMMMyyyy", status);
    icu::SimpleDateFormat format(pattern, icu, status);
    if (U_FAILURE(status))
        return period;
    format.setTimeZone(*utc);
    icu::UnicodeString text;
    format.format(date, text);
    return fromICU(text);
}

} // namespace velko
