#include "app/views/transcript/RelativeTimeText.h"

#include "app/foundation/text/ICUText.h"
#include "sdk/core/async/Clock.h"

#include <QtCore/QSet>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace velko {

namespace {

// The one minute timer of every relative time on screen: made with the first
// shown text, gone with the last, so a clock a test replaces is never held.
struct RelativeTimeTicker
{
    QSet<RelativeTimeText *> shown;
    std::unique_ptr<vrax::ClockTimer> timer;

    void schedule()
    {
        vrax::Clock &clock = vrax::Clock::current();
        const QDateTime now = clock.wallNow();
        const qint64 intoMinute = now.toMSecsSinceEpoch() % 60000;
        const QDateTime minute = now.addMSecs(60000 - intoMinute);
        timer =
            clock.schedule(vrax::ClockKind::monotonic, std::chrono::milliseconds(60000 - intoMinute), [this, minute] {
                // A timer may fire a little early: the text is that of the minute it was set for.
                const QDateTime at = std::max(minute, vrax::Clock::current().wallNow());
                const QSet<RelativeTimeText *> views = shown;
                for (RelativeTimeText *view : views)
                    view->refreshAt(at);
                schedule();
            });
    }
};

RelativeTimeTicker *&relativeTimeTicker()
{
    static RelativeTimeTicker *ticker = nullptr;
    return ticker;
}

void relativeTimeShown(RelativeTimeText *view)
{
    RelativeTimeTicker *&ticker = relativeTimeTicker();
    if (!ticker) {
        ticker = new RelativeTimeTicker;
        ticker->schedule();
    }
    ticker->shown.insert(view);
}

void relativeTimeHidden(RelativeTimeText *view)
{
    RelativeTimeTicker *&ticker = relativeTimeTicker();
    if (!ticker)
        return;
    ticker->shown.remove(view);
    if (ticker->shown.isEmpty()) {
        delete ticker;
        ticker = nullptr;
    }
}

} // namespace

RelativeTimeText::RelativeTimeText(const QDateTime &date, bool standalone, bool wide, Phrase phrase, QWidget *parent)
    : QLabel(parent), m_date(date), m_standalone(standalone), m_wide(wide), m_phrase(std::move(phrase))
{
    setTextFormat(Qt::PlainText);
    refresh();
}

RelativeTimeText::~RelativeTimeText()
{
    relativeTimeHidden(this);
}

void RelativeTimeText::setStandalone(bool standalone)
{
    m_standalone = standalone;
    refresh();
}

void RelativeTimeText::setWide(bool wide)
{
    m_wide = wide;
    refresh();
}

void RelativeTimeText::setPhrase(Phrase phrase)
{
    m_phrase = std::move(phrase);
    refresh();
}

QString RelativeTimeText::format(const QDateTime &date, const QDateTime &now, bool standalone, bool wide,
                                 const QLocale &locale)
{
    const double seconds = double(now.msecsTo(date)) / 1000.0; // negative: in the past
    const double magnitude = std::abs(seconds);
    struct Step
    {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // The largest unit of which at least one lies between the two moments.
    const Step steps[] = {
        {365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH}, {7 * 86400.0, UDAT_REL_UNIT_WEEK},
        {86400.0, UDAT_REL_UNIT_DAY},        {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE},
    };
    double value = std::trunc(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step &step : steps) {
        if (magnitude >= step.seconds) {
            value = std::trunc(seconds / step.seconds);
            unit = step.unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(
        icuLocale(locale), nullptr, wide ? UDAT_STYLE_LONG : UDAT_STYLE_SHORT,
        standalone ? UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE : UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        return QString();
    icu::UnicodeString text;
    // Named forms ("yesterday", "now") where the locale has them.
    formatter.format(value == 0 ? 0.0 : value, unit, text, status);
    return U_FAILURE(status) ? QString() : fromICU(text);
}

void RelativeTimeText::refresh()
{
    refreshAt(vrax::Clock::current().wallNow());
}

void RelativeTimeText::refreshAt(const QDateTime &now)
{
    const QString time = format(m_date, now, m_standalone, m_wide);
    setText(m_phrase ? m_phrase(time) : time);
}

void RelativeTimeText::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    refresh();
    relativeTimeShown(this);
}

void RelativeTimeText::hideEvent(QHideEvent *event)
{
    QLabel::hideEvent(event);
    relativeTimeHidden(this);
}

} // namespace velko
