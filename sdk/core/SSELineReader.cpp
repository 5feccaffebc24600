#include "sdk/core/SSELineReader.h"

#include <cstring>

namespace vrax {

void SSELineReader::append(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    // Drop consumed lines only when they make up most of the buffer, so the
    // pending line is moved at most a constant number of times per byte.
    if (m_start > 0 && m_start >= m_buffer.size() - m_start) {
        m_buffer.remove(0, m_start);
        m_scan -= m_start;
        m_start = 0;
    }
    m_buffer.append(bytes.data(), bytes.size());
}

std::optional<QByteArrayView> SSELineReader::nextLine()
{
    const qsizetype size = m_buffer.size();
    if (m_scan >= size)
        return std::nullopt;
    const char *base = m_buffer.constData();
    const void *hit = std::memchr(base + m_scan, '\n', size_t(size - m_scan));
    if (!hit) {
        m_scan = size;
        return std::nullopt;
    }
    const qsizetype lf = static_cast<const char *>(hit) - base;
    qsizetype end = lf;
    if (end > m_start && base[end - 1] == '\r')
        --end;
    QByteArrayView line(base + m_start, end - m_start);
    m_start = lf + 1;
    m_scan = m_start;
    return line;
}

std::optional<QByteArray> SSELineReader::takeRest()
{
    if (m_start >= m_buffer.size()) {
        clear();
        return std::nullopt;
    }
    QByteArray rest = m_buffer.mid(m_start);
    if (rest.endsWith('\r'))
        rest.chop(1);
    clear();
    return rest;
}

void SSELineReader::clear()
{
    m_buffer.clear();
    m_start = 0;
    m_scan = 0;
}

} // namespace vrax
