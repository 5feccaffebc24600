#include "sdk/core/Utf8Text_p.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vrax {

namespace {

// Whether every byte is below 0x80, sixteen at a time; text that is not
// ASCII usually shows it early.
bool isASCIIText(const char *p, qsizetype n) noexcept
{
    constexpr quint64 kHighBits = 0x8080808080808080ULL;
    qsizetype i = 0;
    for (; i + 16 <= n; i += 16) {
        quint64 a, b;
        std::memcpy(&a, p + i, 8);
        std::memcpy(&b, p + i + 8, 8);
        if ((a | b) & kHighBits)
            return false;
    }
    quint64 rest = 0;
    for (; i < n; ++i)
        rest |= quint64(uchar(p[i]));
    return (rest & kHighBits) == 0;
}

} // namespace

QString textFromUtf8(QByteArrayView bytes)
{
    // Short texts are most of a reply's or a stream's, and there Qt's
    // decoder costs more in setting out than in decoding; a long text goes
    // through its vectorised decoder.
    constexpr qsizetype kShortText = 512;
    const char *in = bytes.data();
    const qsizetype n = bytes.size();
    if (n == 0 || n > kShortText || !isASCIIText(in, n))
        return QString::fromUtf8(bytes);
    QString text(n, Qt::Uninitialized);
    // Written through the fresh, unshared buffer; the loop vectorises.
    char16_t *out = reinterpret_cast<char16_t *>(const_cast<QChar *>(text.constData()));
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char16_t(uchar(in[i]));
    return text;
}

QString textFromValidUtf8(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    if (n == 0)
        return QString();
    // A character never takes more UTF-16 units than UTF-8 bytes: the text
    // is made at the byte count and cut to its length at the end.
    QString text(n, Qt::Uninitialized);
    char16_t *const begin = reinterpret_cast<char16_t *>(const_cast<QChar *>(text.constData()));
    char16_t *out = begin;
    const auto *in = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = in + n;
    while (in < end) {
#if defined(__SSE2__)
        if (end - in >= 16) {
            // Sixteen bytes are widened at once; when some are not ASCII,
            // only those before the first such count (the rest is written
            // over next), so a run of ASCII costs no test per byte.
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(chunk, zero));
            const int high = _mm_movemask_epi8(chunk);
            if (high == 0) {
                in += 16;
                out += 16;
                continue;
            }
            const int ascii = __builtin_ctz(unsigned(high));
            in += ascii;
            out += ascii;
        } else
#endif
            if (*in < 0x80) {
            *out++ = char16_t(*in++);
            continue;
        }
        // One character outside ASCII.
        const uchar lead = *in;
        const qsizetype left = end - in;
        if (lead >= 0xF0 && left >= 4) {
            const char32_t c = (char32_t(lead & 0x07) << 18) | (char32_t(in[1] & 0x3F) << 12)
                               | (char32_t(in[2] & 0x3F) << 6) | char32_t(in[3] & 0x3F);
            const char32_t offset = c - 0x10000;
            out[0] = char16_t(0xD800 + ((offset >> 10) & 0x3FF));
            out[1] = char16_t(0xDC00 + (offset & 0x3FF));
            out += 2;
            in += 4;
        } else if (lead >= 0xE0 && lead < 0xF0 && left >= 3) {
            *out++ = char16_t(((lead & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F));
            in += 3;
        } else if (lead >= 0xC0 && lead < 0xE0 && left >= 2) {
            *out++ = char16_t(((lead & 0x1F) << 6) | (in[1] & 0x3F));
            in += 2;
        } else {
            // Not valid UTF-8 after all: one replacement per byte.
            *out++ = char16_t(0xFFFD);
            ++in;
        }
    }
    text.truncate(out - begin);
    return text;
}

} // namespace vrax
