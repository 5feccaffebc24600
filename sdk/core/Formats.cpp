#include "sdk/core/Formats.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QTimeZone>

#include <cmath>

namespace vrax {

namespace {

// Reads exactly `count` ASCII digits formatCharAt `pos`.
std::optional<int> digits(QStringView s, qsizetype pos, int count)
{
    if (pos + count > s.size())
        return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = s[pos + i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool formatCharAt(QStringView s, qsizetype pos, char16_t c)
{
    return pos < s.size() && s[pos].unicode() == c;
}

bool isHex(char16_t c, bool upperOnly, bool lowerOnly)
{
    if (c >= u'0' && c <= u'9')
        return true;
    if (c >= u'A' && c <= u'F')
        return !lowerOnly;
    if (c >= u'a' && c <= u'f')
        return !upperOnly;
    return false;
}

bool canonicalUUIDShape(QStringView s, bool upperOnly)
{
    if (s.size() != 36)
        return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = s[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!isHex(c, upperOnly, false)) {
            return false;
        }
    }
    return true;
}

// 2001-01-01T00:00:00Z in milliseconds since 1970.
constexpr qint64 kReferenceDateMSecs = 978307200000LL;

} // namespace

std::optional<QDateTime> parseTimestamp(QStringView s)
{
    // yyyy-MM-ddTHH:mm:ss
    const auto year = digits(s, 0, 4);
    const auto month = digits(s, 5, 2);
    const auto day = digits(s, 8, 2);
    const auto hour = digits(s, 11, 2);
    const auto minute = digits(s, 14, 2);
    const auto second = digits(s, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || !formatCharAt(s, 4, u'-') || !formatCharAt(s, 7, u'-')
        || !formatCharAt(s, 10, u'T') || !formatCharAt(s, 13, u':') || !formatCharAt(s, 16, u':'))
        return std::nullopt;
    if (*year < 1 || !QDate::isValid(*year, *month, *day) || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;

    qsizetype pos = 19;
    int msec = 0;
    if (formatCharAt(s, pos, u'.')) {
        ++pos;
        int count = 0;
        while (pos < s.size() && s[pos].unicode() >= u'0' && s[pos].unicode() <= u'9') {
            if (count < 3)
                msec = msec * 10 + (s[pos].unicode() - u'0');
            ++count;
            ++pos;
        }
        if (count == 0 || count > 9)
            return std::nullopt;
        for (int i = count; i < 3; ++i)
            msec *= 10;
    }

    int offsetSeconds = 0;
    if (formatCharAt(s, pos, u'Z')) {
        ++pos;
    } else if (formatCharAt(s, pos, u'+') || formatCharAt(s, pos, u'-')) {
        const bool negative = formatCharAt(s, pos, u'-');
        const auto offHours = digits(s, pos + 1, 2);
        const auto offMinutes = digits(s, pos + 4, 2);
        if (!offHours || !offMinutes || !formatCharAt(s, pos + 3, u':') || *offHours > 23 || *offMinutes > 59)
            return std::nullopt;
        offsetSeconds = (*offHours * 3600 + *offMinutes * 60) * (negative ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt; // no zone: not an instant
    }
    if (pos != s.size())
        return std::nullopt;

    const QDateTime local(QDate(*year, *month, *day), QTime(*hour, *minute, *second, msec), Qt::UTC);
    const QDateTime utc = local.addSecs(-offsetSeconds);
    if (!utc.isValid())
        return std::nullopt;
    return offsetSeconds == 0 ? utc : utc.toOffsetFromUtc(offsetSeconds);
}

QString formatTimestamp(const QDateTime &instant, TimestampFraction fraction)
{
    if (!instant.isValid())
        return {};
    const QDateTime utc = instant.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    if (d.year() < 1 || d.year() > 9999)
        return {};
    QString out = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                                    t.second());
    if (fraction == TimestampFraction::Milliseconds)
        out += QString::asprintf(".%03d", t.msec());
    out += u'Z';
    return out;
}

QString newUUIDString()
{
    return uuidString(QUuid::createUuid());
}

QString uuidString(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUUID(QStringView text)
{
    if (!canonicalUUIDShape(text, false))
        return std::nullopt;
    return QUuid::fromString(text);
}

bool isCanonicalUUIDString(QStringView text)
{
    return canonicalUUIDShape(text, true);
}

double secondsSinceReferenceDate(const QDateTime &instant)
{
    return double(instant.toMSecsSinceEpoch() - kReferenceDateMSecs) / 1000.0;
}

std::optional<QDateTime> dateFromReferenceSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return std::nullopt;
    // Years 1 to 9999 lie well within ±4e11 seconds of 2001.
    const double msecs = std::round(seconds * 1000.0);
    if (std::fabs(msecs) > 4e14)
        return std::nullopt;
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(msecs) + kReferenceDateMSecs, Qt::UTC);
    if (!date.isValid() || date.date().year() < 1 || date.date().year() > 9999)
        return std::nullopt;
    return date;
}

QString sha256Hex(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool isSHA256Hex(QStringView text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text) {
        if (!isHex(c.unicode(), false, true))
            return false;
    }
    return true;
}

} // namespace vrax
