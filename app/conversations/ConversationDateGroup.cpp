#include "app/conversations/ConversationDateGroup.h"

#include "app/conversations/KeyedText.h"
#include "app/foundation/text/ICUText.h"

#include <QtCore/QHash>
#include <QtCore/QHashFunctions>

#include <unicode/dtptngen.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/udisplaycontext.h>

#include <memory>

namespace velko {

namespace {

constexpr const char *dateGroupTextContext = "ConversationDateGroup";

const SourceText todayTitle = QT_TRANSLATE_NOOP3("ConversationDateGroup", "Today", "Sidebar date section");
const SourceText yesterdayTitle = QT_TRANSLATE_NOOP3("ConversationDateGroup", "Yesterday", "Sidebar date section");
const SourceText previousSevenDaysTitle =
    QT_TRANSLATE_NOOP3("ConversationDateGroup", "Previous 7 Days", "Sidebar date section");
const SourceText previousThirtyDaysTitle =
    QT_TRANSLATE_NOOP3("ConversationDateGroup", "Previous 30 Days", "Sidebar date section");

QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

QDate calendarDay(const QDateTime &moment, const Calendar &calendar)
{
    return moment.toTimeZone(calendar.timeZone).date();
}

// The month's full name, with the year when asked, in the locale's order and
// capitalised as a sentence begins; formatted in the calendar's time zone.
QString formattedMonthTitle(const QDateTime &month, bool withYear, const Calendar &calendar)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icuLocale(calendar.locale);
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return calendar.locale.toString(month.toTimeZone(calendar.timeZone).date(),
                                        withYear ? QStringLiteral("MMMM yyyy") : QStringLiteral("MMMM"));
    const icu::UnicodeString pattern = generator->getBestPattern(withYear ? u"yMMMM" : u"MMMM", status);
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return calendar.locale.toString(month.toTimeZone(calendar.timeZone).date(),
                                        withYear ? QStringLiteral("MMMM yyyy") : QStringLiteral("MMMM"));
    const QByteArray zoneId = calendar.timeZone.id();
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.constData())));
    if (zone && *zone != icu::TimeZone::getUnknown()) {
        format.adoptTimeZone(zone.release());
    } else {
        const int offset = calendar.timeZone.offsetFromUtc(month);
        format.adoptTimeZone(new icu::SimpleTimeZone(offset * 1000, u"Calendar"));
    }
    format.setContext(UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE, status);
    icu::UnicodeString text;
    format.format(UDate(month.toMSecsSinceEpoch()), text);
    QString out = fromICU(text);
    // Locales without capitalisation data still begin with a capital.
    if (!out.isEmpty() && out.at(0).isLower())
        out = calendar.locale.toUpper(out.left(1)) + out.mid(1);
    return out;
}

// Making ICU's pattern generator and formatter reads the locale's data and
// costs milliseconds, more than grouping thousands of conversations: a title
// once made is kept (per thread, a few dozen months at most).
QString monthTitle(const QDateTime &month, bool withYear, const Calendar &calendar)
{
    thread_local QHash<QString, QString> made;
    const QString key = calendar.locale.name() + u'|' + calendar.locale.bcp47Name() + u'|'
                        + QString::fromUtf8(calendar.timeZone.id()) + u'|' + QString::number(month.toMSecsSinceEpoch())
                        + (withYear ? u'y' : u'n');
    if (const auto found = made.constFind(key); found != made.cend())
        return found.value();
    if (made.size() >= 256)
        made.clear();
    const QString title = formattedMonthTitle(month, withYear, calendar);
    made.insert(key, title);
    return title;
}

} // namespace

ConversationDateGroup ConversationDateGroup::month(QDateTime start)
{
    return ConversationDateGroup(Kind::month, std::move(start));
}

QString ConversationDateGroup::id() const
{
    switch (m_kind) {
    case Kind::today:
        return QStringLiteral("today");
    case Kind::yesterday:
        return QStringLiteral("yesterday");
    case Kind::previousSevenDays:
        return QStringLiteral("previous7");
    case Kind::previousThirtyDays:
        return QStringLiteral("previous30");
    case Kind::month:
        break;
    }
    const QDate day = calendarDay(m_month, Calendar::current());
    return QStringLiteral("month-%1-%2").arg(day.year()).arg(day.month());
}

QString ConversationDateGroup::title(const QDateTime &now, const Calendar &calendar) const
{
    switch (m_kind) {
    case Kind::today:
        return todayTitle.text(dateGroupTextContext);
    case Kind::yesterday:
        return yesterdayTitle.text(dateGroupTextContext);
    case Kind::previousSevenDays:
        return previousSevenDaysTitle.text(dateGroupTextContext);
    case Kind::previousThirtyDays:
        return previousThirtyDaysTitle.text(dateGroupTextContext);
    case Kind::month:
        break;
    }
    const bool sameYear = calendarDay(m_month, calendar).year() == calendarDay(now, calendar).year();
    return monthTitle(m_month, !sameYear, calendar);
}

ConversationDateGroup ConversationDateGroup::of(const QDateTime &moment, const QDateTime &now, const Calendar &calendar)
{
    const QDate day = calendarDay(moment, calendar);
    const QDate today = calendarDay(now, calendar);
    if (!day.isValid() || !today.isValid())
        return ConversationDateGroup::today();
    const qint64 days = day.daysTo(today);
    if (days < 1)
        return ConversationDateGroup::today();
    if (days == 1)
        return ConversationDateGroup::yesterday();
    if (days <= 7)
        return ConversationDateGroup::previousSevenDays();
    if (days <= 30)
        return ConversationDateGroup::previousThirtyDays();
    const QDateTime start(QDate(day.year(), day.month(), 1), QTime(0, 0), calendar.timeZone);
    if (!start.isValid())
        return month(QDateTime(today, QTime(0, 0), calendar.timeZone));
    return month(start);
}

QList<ConversationDateSection> ConversationDateGroup::grouped(const QList<ConversationSummary> &items,
                                                              const QDateTime &now, const Calendar &calendar)
{
    QList<ConversationDateSection> sections;
    for (const ConversationSummary &summary : items) {
        const QDateTime reference = summary.updatedAt.value_or(summary.createdAt.value_or(distantPast()));
        ConversationDateGroup group = of(reference, now, calendar);
        if (!sections.isEmpty() && sections.last().group == group)
            sections.last().items.append(summary);
        else
            sections.append(ConversationDateSection{std::move(group), {summary}});
    }
    return sections;
}

size_t qHash(const ConversationDateGroup &group, size_t seed)
{
    if (group.kind() != ConversationDateGroup::Kind::month)
        return qHashMulti(seed, int(group.kind()));
    return qHashMulti(seed, int(group.kind()), group.monthStart().toMSecsSinceEpoch());
}

} // namespace velko
