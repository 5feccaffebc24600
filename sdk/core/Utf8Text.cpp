#include "sdk/core/Utf8Text_p.h"

#include <cstring>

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

} // namespace vrax
