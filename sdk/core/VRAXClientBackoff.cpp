#include "sdk/core/VRAXClientBackoff.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QString>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vrax {

namespace {

constexpr quint64 kTwoTo53 = quint64(1) << 53;

} // namespace

double retryJitter()
{
    // r in [0, 2^53] inclusive, so both ends of the range can occur.
    const quint64 r = QRandomGenerator::system()->bounded(kTwoTo53 + 1);
    if (r == kTwoTo53)
        return 1.0;
    return 0.5 + 0.5 * double(r) / double(kTwoTo53);
}

double statusBackoffSeconds(qint64 n, double jitter)
{
    const double exponent = double(std::clamp<qint64>(n, 0, 64));
    return std::min(0.5 * std::exp2(exponent), 8.0) * jitter;
}

double failureBackoffSeconds(qint64 n, double jitter)
{
    return statusBackoffSeconds(std::clamp<qint64>(n, 0, 63) + 1, jitter);
}

double cappedRetryWaitSeconds(double seconds)
{
    if (!(seconds > 0))
        return 0;
    return std::min(seconds, 60.0);
}

quint64 reconnectDelay(qint64 attempt, quint64 baseMillis, quint64 capMillis, double unit)
{
    const double n = double(std::clamp<qint64>(attempt - 1, 0, 1100));
    const double growth = std::exp2(n) * double(baseMillis);
    const double capped = std::min(growth, double(capMillis));
    const double half = std::max(capped * 0.5, 1.0);
    double delay = std::max(half + unit * half, 0.0);
    // The jitter stays below `half`; keep rounding of the sum from reaching
    // twice `half`.
    if (delay >= 2 * half)
        delay = std::nextafter(2 * half, 0.0);
    // Out-of-range values saturate instead of overflowing the conversion.
    if (delay >= 18446744073709551615.0)
        return std::numeric_limits<quint64>::max();
    return quint64(delay);
}

quint64 reconnectDelay(qint64 attempt, quint64 baseMillis, quint64 capMillis)
{
    // 53 random bits scaled into [0, 1).
    const quint64 bits = QRandomGenerator::system()->generate64() >> 11;
    return reconnectDelay(attempt, baseMillis, capMillis, double(bits) / double(kTwoTo53));
}

bool isEventStreamContentType(const std::optional<QString> &value)
{
    if (!value)
        return false;
    QStringView type(*value);
    const qsizetype semicolon = type.indexOf(u';');
    if (semicolon >= 0)
        type = type.first(semicolon);
    qsizetype begin = 0, end = type.size();
    while (begin < end && (type[begin] == u' ' || type[begin] == u'\t'))
        ++begin;
    while (end > begin && (type[end - 1] == u' ' || type[end - 1] == u'\t'))
        --end;
    return type.sliced(begin, end - begin).toString().toLower() == u"text/event-stream";
}

} // namespace vrax
