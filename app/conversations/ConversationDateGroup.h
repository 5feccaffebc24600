#pragma once

// The date sections of the sidebar: "Today", "Yesterday", "Previous 7 Days",
// "Previous 30 Days", then one section per month. A plain value; grouping
// counts calendar days in the given calendar, so a conversation of 23:59
// yesterday is "Yesterday" at 00:01 today.
//
//   for (const auto &section : ConversationDateGroup::grouped(rows, now, Calendar::current()))
//       header(section.group.title(now, calendar)), rows(section.items);

#include "app/conversations/ConversationSummary.h"
#include "app/foundation/text/DateText.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cstddef>

namespace velko {

struct ConversationDateSection;

class ConversationDateGroup
{
public:
    enum class Kind { today, yesterday, previousSevenDays, previousThirtyDays, month };

    static ConversationDateGroup today() { return ConversationDateGroup(Kind::today); }
    static ConversationDateGroup yesterday() { return ConversationDateGroup(Kind::yesterday); }
    static ConversationDateGroup previousSevenDays() { return ConversationDateGroup(Kind::previousSevenDays); }
    static ConversationDateGroup previousThirtyDays() { return ConversationDateGroup(Kind::previousThirtyDays); }
    // The first moment of a calendar month.
    static ConversationDateGroup month(QDateTime start);

    Kind kind() const { return m_kind; }
    // The first moment of the month, for `month`; invalid otherwise.
    const QDateTime &monthStart() const { return m_month; }

    // Stable across launches and languages: "today", "yesterday",
    // "previous7", "previous30", "month-2025-3" (year and month in the
    // person's current calendar).
    QString id() const;
    // The header: "Today" …, or the month's full name, with the year when it
    // is not the year of `now`, capitalised as at the start of a sentence.
    QString title(const QDateTime &now, const Calendar &calendar) const;

    // The summaries in their order, in runs of the same group: each run is a
    // section. Neither sorts nor filters. The reference time of a summary is
    // its update time, else its creation time, else the distant past.
    static QList<ConversationDateSection> grouped(const QList<ConversationSummary> &items, const QDateTime &now,
                                                  const Calendar &calendar);
    // The group of one moment.
    static ConversationDateGroup of(const QDateTime &moment, const QDateTime &now, const Calendar &calendar);

    friend bool operator==(const ConversationDateGroup &a, const ConversationDateGroup &b)
    {
        return a.m_kind == b.m_kind && (a.m_kind != Kind::month || a.m_month == b.m_month);
    }

private:
    explicit ConversationDateGroup(Kind kind, QDateTime month = {}) : m_kind(kind), m_month(std::move(month)) {}

    Kind m_kind;
    QDateTime m_month;
};

size_t qHash(const ConversationDateGroup &group, size_t seed = 0);

struct ConversationDateSection
{
    ConversationDateGroup group;
    QList<ConversationSummary> items;

    friend bool operator==(const ConversationDateSection &, const ConversationDateSection &) = default;
};

} // namespace velko
