#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

#include <optional>

namespace vrax {

// Cuts an event-stream body into lines as its bytes arrive in arbitrary
// pieces. A line ends at LF; one CR right before the LF is dropped, a CR
// anywhere else stays in the line. Each byte is scanned once: the reader keeps
// the offset up to which it has looked for LF, so a long line arriving one
// byte at a time costs the same per byte as when it arrives whole.
class SSELineReader
{
public:
    void append(QByteArrayView bytes);

    // The next complete line without its terminator. The view stays valid
    // until the next call of append(), nextLine() or takeRest().
    std::optional<QByteArrayView> nextLine();

    // At the end of the body: the unterminated last line (one trailing CR
    // removed), if any bytes are left. Empties the reader.
    std::optional<QByteArray> takeRest();

    void clear();
    bool isEmpty() const { return m_start == m_buffer.size(); }
    // The bytes after the last complete line handed out: once nextLine()
    // has nothing more, the length of the line still arriving.
    qsizetype pendingSize() const { return m_buffer.size() - m_start; }

private:
    QByteArray m_buffer;
    qsizetype m_start = 0; // first byte of the current line
    qsizetype m_scan = 0;  // bytes before this offset hold no LF
};

} // namespace vrax
