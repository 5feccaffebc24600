#include "app/views/components/MetadataLine.h"

#include "app/foundation/text/ICUText.h"

#include <QtCore/QTimer>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace velko {

QString relativeTimeText(const QDateTime &date, const QDateTime &now, const QLocale &locale)
{
    const double seconds = double(now.msecsTo(date)) / 1000; // negative: in the past
    const double magnitude = std::fabs(seconds);
    struct Step
    {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // The largest unit of which at least one has passed.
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
    icu::RelativeDateTimeFormatter formatter(icuLocale(locale), nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    if (U_FAILURE(status))
        return QString();
    icu::UnicodeString text;
    formatter.format(value == 0 ? 0.0 : value, unit, text, status);
    return U_FAILURE(status) ? QString() : fromICU(text);
}

MetadataLine::MetadataLine(const QStringList &parts, const std::optional<QDateTime> &date, QWidget *parent)
    : QLabel(parent), m_parts(parts), m_date(date), m_minute(new QTimer(this))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    m_minute->setSingleShot(true);
    connect(m_minute, &QTimer::timeout, this, [this] {
        refreshText();
        scheduleNextMinute();
    });
    refreshText();
}

void MetadataLine::setContent(const QStringList &parts, const std::optional<QDateTime> &date)
{
    m_parts = parts;
    m_date = date;
    refreshText();
}

void MetadataLine::refreshText()
{
    setText(lineText(m_parts, m_date, QDateTime::currentDateTimeUtc()));
}

QString MetadataLine::lineText(const QStringList &parts, const std::optional<QDateTime> &date, const QDateTime &now,
                               const QLocale &locale)
{
    QStringList collected;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            collected.append(part);
    }
    if (date)
        collected.append(relativeTimeText(*date, now, locale));
    for (QString &item : collected)
        item.replace(u' ', QChar(0x00A0));
    return collected.join(QStringLiteral(" \u00B7 "));
}

void MetadataLine::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    refreshText();
    scheduleNextMinute();
}

void MetadataLine::hideEvent(QHideEvent *event)
{
    QLabel::hideEvent(event);
    m_minute->stop();
}

void MetadataLine::scheduleNextMinute()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 intoMinute = now.toMSecsSinceEpoch() % 60000;
    m_minute->start(int(60000 - intoMinute));
}

} // namespace velko
