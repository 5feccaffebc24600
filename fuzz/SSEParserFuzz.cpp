// Feeds arbitrary bytes to the event-stream parser, split into pieces whose
// sizes come from the input itself, and checks that the events do not depend
// on the split, match those of the line-by-line path the event stream takes,
// and are well formed.
#include "sdk/core/SSELineReader.h"
#include "sdk/core/SSEParser.h"

#include <QtCore/QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QList<vrax::ServerEvent> parseInPieces(QByteArrayView body, size_t piece)
{
    vrax::SSEParser parser;
    QList<vrax::ServerEvent> events;
    for (qsizetype i = 0; i < body.size(); i += qsizetype(piece))
        events += parser.feed(body.sliced(i, qMin(qsizetype(piece), body.size() - i)));
    events += parser.finish();
    return events;
}

// As the event stream reads: framed by SSELineReader, one line at a time.
QList<vrax::ServerEvent> parseByLines(QByteArrayView body)
{
    vrax::SSEParser parser;
    vrax::SSELineReader lines;
    QList<vrax::ServerEvent> events;
    lines.append(body);
    while (const auto line = lines.nextLine()) {
        if (auto event = parser.parse(*line))
            events.append(*event);
        if (parser.done())
            return events;
    }
    if (const auto rest = lines.takeRest()) {
        if (auto event = parser.parse(QByteArrayView(*rest)))
            events.append(*event);
        if (parser.done())
            return events;
    }
    if (auto event = parser.dispatch())
        events.append(*event);
    return events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 17;
    const QByteArrayView body(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));

    const QList<vrax::ServerEvent> whole = parseInPieces(body, size);
    const QList<vrax::ServerEvent> split = parseInPieces(body, piece);
    if (whole != split || whole != parseByLines(body))
        std::abort();
    for (const vrax::ServerEvent &event : whole) {
        if (event.event.isEmpty() || event.data.isEmpty())
            std::abort();
    }

    // The bytes and their text give the same value wherever the bytes are
    // valid UTF-8 (only ASCII delimits).
    const QString text = QString::fromUtf8(body);
    if (text.toUtf8() == body) {
        for (const char *key : {"type", "event_id", "a"}) {
            const auto fromText = vrax::peekJSONString(text, QString::fromLatin1(key));
            const auto fromBytes = vrax::peekJSONString(body, QByteArrayView(key));
            if (fromText.has_value() != fromBytes.has_value()
                || (fromText && *fromText != QString::fromUtf8(*fromBytes)))
                std::abort();
        }
    }
    (void)vrax::parseStrictInt64(text);
    return 0;
}
