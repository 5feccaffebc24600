#include "sdk/core/JSONWriter.h"

#include "sdk/core/JSONObjectData_p.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vrax {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Collects output in a small stack buffer and hands it to the byte array in
// pieces, so escaping a string costs no per-character append.
class Sink
{
public:
    explicit Sink(QByteArray &out) : m_out(out) {}
    ~Sink() { flush(); }
    void put(char c)
    {
        if (m_n >= sizeof m_buf - 8)
            flush();
        m_buf[m_n++] = c;
    }
    void flush()
    {
        m_out.append(m_buf, qsizetype(m_n));
        m_n = 0;
    }

private:
    QByteArray &m_out;
    char m_buf[512];
    size_t m_n = 0;
};

inline void putAscii(Sink &sink, char16_t c)
{
    switch (c) {
    case u'"':
        sink.put('\\');
        sink.put('"');
        return;
    case u'\\':
        sink.put('\\');
        sink.put('\\');
        return;
    case u'\n':
        sink.put('\\');
        sink.put('n');
        return;
    case u'\r':
        sink.put('\\');
        sink.put('r');
        return;
    case u'\t':
        sink.put('\\');
        sink.put('t');
        return;
    case u'\b':
        sink.put('\\');
        sink.put('b');
        return;
    case u'\f':
        sink.put('\\');
        sink.put('f');
        return;
    default:
        break;
    }
    if (c < 0x20) {
        sink.put('\\');
        sink.put('u');
        sink.put('0');
        sink.put('0');
        sink.put(kHex[c >> 4]);
        sink.put(kHex[c & 0xF]);
        return;
    }
    sink.put(char(c));
}

void putUtf8(Sink &sink, char32_t c)
{
    if (c < 0x800) {
        sink.put(char(0xC0 | (c >> 6)));
        sink.put(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        sink.put(char(0xE0 | (c >> 12)));
        sink.put(char(0x80 | ((c >> 6) & 0x3F)));
        sink.put(char(0x80 | (c & 0x3F)));
    } else {
        sink.put(char(0xF0 | (c >> 18)));
        sink.put(char(0x80 | ((c >> 12) & 0x3F)));
        sink.put(char(0x80 | ((c >> 6) & 0x3F)));
        sink.put(char(0x80 | (c & 0x3F)));
    }
}

void appendUnsigned(QByteArray &out, quint64 u)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, u);
    out.append(buf, qsizetype(r.ptr - buf));
}

QString nonFiniteText(double d)
{
    const char *name = std::isnan(d) ? "nan" : (d > 0 ? "inf" : "-inf");
    return QStringLiteral("Unable to encode the number %1 in JSON: only finite numbers can be written.")
        .arg(QLatin1StringView(name));
}

// Writes a tree; on failure, the error's path is completed while unwinding.
void writeTreeTo(QByteArray &out, const JSONValue &v, bool sortedKeys = false)
{
    using Kind = JSONValue::Kind;
    switch (v.kind()) {
    case Kind::Null:
        out.append("null", 4);
        return;
    case Kind::Bool:
        if (*v.boolValue())
            out.append("true", 4);
        else
            out.append("false", 5);
        return;
    case Kind::Number:
        if (const auto exact = v.exactInteger())
            JSONWriter::appendInteger(out, *exact);
        else if (const auto big = JSONBuilder::exactUnsigned(v))
            appendUnsigned(out, *big);
        else if (!JSONWriter::appendDouble(out, v.asDouble()))
            throw EncodingError(nonFiniteText(v.asDouble()));
        return;
    case Kind::String:
        JSONWriter::appendString(out, v.asString());
        return;
    case Kind::Array: {
        out.append('[');
        qsizetype i = 0;
        for (const JSONValue &e : v.asArray()) {
            if (i)
                out.append(',');
            try {
                writeTreeTo(out, e, sortedKeys);
            } catch (EncodingError &error) {
                error.codingPath.prepend(QString::number(i));
                throw;
            }
            ++i;
        }
        out.append(']');
        return;
    }
    case Kind::Object: {
        out.append('{');
        bool first = true;
        QList<const JSONObject::Entry *> members;
        members.reserve(v.asObject().size());
        for (const auto &member : v.asObject())
            members.append(&member);
        if (sortedKeys)
            std::stable_sort(members.begin(), members.end(),
                             [](const auto *a, const auto *b) { return jsonKeyLess(a->key, b->key); });
        for (const JSONObject::Entry *entry : members) {
            const JSONObject::Entry &member = *entry;
            if (!first)
                out.append(',');
            first = false;
            JSONWriter::appendString(out, member.key);
            out.append(':');
            try {
                writeTreeTo(out, member.value, sortedKeys);
            } catch (EncodingError &error) {
                error.codingPath.prepend(member.key);
                throw;
            }
        }
        out.append('}');
        return;
    }
    }
}

} // namespace

QByteArray writeJSON(const JSONValue &value)
{
    QByteArray out;
    writeTreeTo(out, value);
    return out;
}

QByteArray writeJSON(const JSONValue &value, JSONWriteOptions options)
{
    QByteArray out;
    writeTreeTo(out, value, options.sortedKeys);
    return out;
}

bool jsonKeyLess(const QString &a, const QString &b)
{
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Digit runs compare by value: leading zeros aside, the longer
            // run is the larger number, else the first differing digit.
            qsizetype ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            qsizetype si = i, sj = j;
            while (si + 1 < ei && a[si] == u'0')
                ++si;
            while (sj + 1 < ej && b[sj] == u'0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            for (; si < ei; ++si, ++sj) {
                if (a[si] != b[sj])
                    return a[si] < b[sj];
            }
            i = ei;
            j = ej;
            continue;
        }
        const char32_t ca = QChar::toCaseFolded(a[i].unicode());
        const char32_t cb = QChar::toCaseFolded(b[j].unicode());
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
    // Equal but for letter case or leading zeros: still a fixed order.
    return a < b;
}

// ---------------------------------------------------------------------------

void JSONWriter::appendString(QByteArray &out, QStringView s)
{
    Sink sink(out);
    sink.put('"');
    const char16_t *p = s.utf16();
    const char16_t *end = p + s.size();
    while (p != end) {
        const char16_t c = *p++;
        if (c < 0x80) {
            putAscii(sink, c);
        } else if (c >= 0xD800 && c <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF) {
            const char32_t full = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
            putUtf8(sink, full);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone surrogate has no UTF-8 form: write the replacement character.
            putUtf8(sink, 0xFFFD);
        } else {
            putUtf8(sink, c);
        }
    }
    sink.put('"');
}

void JSONWriter::appendString(QByteArray &out, QLatin1StringView s)
{
    Sink sink(out);
    sink.put('"');
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            putAscii(sink, c);
        else
            putUtf8(sink, c);
    }
    sink.put('"');
}

bool JSONWriter::appendDouble(QByteArray &out, double d)
{
    if (!std::isfinite(d))
        return false;
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, qsizetype(r.ptr - buf));
    return true;
}

void JSONWriter::appendInteger(QByteArray &out, qint64 i)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, qsizetype(r.ptr - buf));
}

JSONWriter::JSONWriter() : m_out(&m_own) {}

JSONWriter::JSONWriter(QByteArray *out) : m_out(out) {}

QByteArray JSONWriter::take()
{
    Q_ASSERT(m_stack.isEmpty());
    QByteArray out = std::move(*m_out);
    m_out->clear();
    return out;
}

void JSONWriter::beforeValue()
{
    if (m_stack.isEmpty())
        return;
    Frame &f = m_stack.last();
    if (f.object) {
        Q_ASSERT_X(f.keyPending, "JSONWriter", "a member value needs its key first");
        f.keyPending = false;
    } else if (f.count > 0) {
        m_out->append(',');
    }
    ++f.count;
}

void JSONWriter::beforeKey()
{
    Q_ASSERT_X(!m_stack.isEmpty() && m_stack.last().object && !m_stack.last().keyPending, "JSONWriter",
               "a key belongs inside an object, before its value");
    Frame &f = m_stack.last();
    if (f.count > 0)
        m_out->append(',');
    f.keyPending = true;
}

void JSONWriter::key(const QString &name)
{
    beforeKey();
    Frame &f = m_stack.last();
    f.key = name;
    f.form = Frame::KeyForm::Text;
    appendString(*m_out, QStringView(name));
    m_out->append(':');
}

void JSONWriter::key(QStringView name)
{
    beforeKey();
    Frame &f = m_stack.last();
    f.viewKey = name;
    f.form = Frame::KeyForm::View;
    appendString(*m_out, name);
    m_out->append(':');
}

void JSONWriter::key(QLatin1StringView name)
{
    beforeKey();
    Frame &f = m_stack.last();
    f.latinKey = name;
    f.form = Frame::KeyForm::Latin;
    appendString(*m_out, name);
    m_out->append(':');
}

void JSONWriter::beginObject()
{
    beforeValue();
    m_out->append('{');
    Frame f;
    f.object = true;
    m_stack.append(std::move(f));
}

void JSONWriter::endObject()
{
    Q_ASSERT_X(!m_stack.isEmpty() && m_stack.last().object && !m_stack.last().keyPending, "JSONWriter",
               "endObject without a matching beginObject, or after a key without its value");
    m_stack.removeLast();
    m_out->append('}');
}

void JSONWriter::beginArray()
{
    beforeValue();
    m_out->append('[');
    Frame f;
    f.object = false;
    m_stack.append(std::move(f));
}

void JSONWriter::endArray()
{
    Q_ASSERT_X(!m_stack.isEmpty() && !m_stack.last().object, "JSONWriter", "endArray without a matching beginArray");
    m_stack.removeLast();
    m_out->append(']');
}

void JSONWriter::null()
{
    beforeValue();
    m_out->append("null", 4);
}

void JSONWriter::value(bool b)
{
    beforeValue();
    if (b)
        m_out->append("true", 4);
    else
        m_out->append("false", 5);
}

void JSONWriter::value(qint64 i)
{
    beforeValue();
    appendInteger(*m_out, i);
}

void JSONWriter::nonFinite(double d) const
{
    throw EncodingError(nonFiniteText(d), codingPath());
}

void JSONWriter::value(double d)
{
    if (!std::isfinite(d))
        nonFinite(d);
    beforeValue();
    appendDouble(*m_out, d);
}

void JSONWriter::value(const QString &s)
{
    beforeValue();
    appendString(*m_out, QStringView(s));
}

void JSONWriter::value(QStringView s)
{
    beforeValue();
    appendString(*m_out, s);
}

void JSONWriter::value(QLatin1StringView s)
{
    beforeValue();
    appendString(*m_out, s);
}

void JSONWriter::value(const JSONValue &v)
{
    // Written aside first, so a failure leaves the output as it was.
    QByteArray part;
    try {
        writeTreeTo(part, v);
    } catch (EncodingError &error) {
        error.codingPath = codingPath() + error.codingPath;
        throw;
    }
    beforeValue();
    m_out->append(part);
}

void JSONWriter::rawValue(const QByteArray &json)
{
    beforeValue();
    m_out->append(json);
}

QStringList JSONWriter::codingPath() const
{
    QStringList path;
    path.reserve(m_stack.size());
    for (qsizetype i = 0; i < m_stack.size(); ++i) {
        const Frame &f = m_stack[i];
        // An enclosing container has already counted the value in progress;
        // the innermost one has not counted the value about to be written.
        const bool innermost = i == m_stack.size() - 1;
        if (f.object) {
            if (!innermost || f.keyPending)
                path.append(f.form == Frame::KeyForm::Latin  ? QString(f.latinKey)
                            : f.form == Frame::KeyForm::View ? f.viewKey.toString()
                                                             : f.key);
        } else {
            path.append(QString::number(innermost ? f.count : f.count - 1));
        }
    }
    return path;
}

} // namespace vrax
