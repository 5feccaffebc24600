#pragma once

#include "sdk/core/EncodingError.h"
#include "sdk/core/JSONValue.h"

#include <QtCore/QByteArray>
#include <QtCore/QLatin1StringView>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

namespace vrax {

// Writes a value as compact JSON: members in insertion order, strings as
// UTF-8 with quotes, backslashes and control characters escaped, a number
// with an exact integer as that integer, other numbers in the shortest form
// that reads back to the same double (-0 as "-0", which reads back as -0). Throws EncodingError (with the path to
// the value) on a NaN or an infinity.
QByteArray writeJSON(const JSONValue &value);

struct JSONWriteOptions
{
    // Members of every object in ascending key order (jsonKeyLess) instead of
    // insertion order: for showing a value as text the same way each time.
    bool sortedKeys = false;
};
QByteArray writeJSON(const JSONValue &value, JSONWriteOptions options);

// The key order of sortedKeys: letters without regard to case, runs of
// digits by their value ("a2" before "a10"), and keys equal under those rules
// in code-unit order ("A" before "a").
bool jsonKeyLess(const QString &a, const QString &b);

// Streaming writer: appends JSON to a byte array as it is told, without
// building a tree. Commas and colons are placed for the caller.
//
//     JSONWriter w;
//     w.beginObject();
//     w.key(u"name"); w.value(name);
//     w.key(u"tags"); w.beginArray(); w.value(tag); w.endArray();
//     w.endObject();
//     QByteArray body = w.take();
//
// A value written out of place (a value where a member name is due, an end
// without its begin) is a programming error and asserts. A non-finite number
// throws EncodingError whose path names the members and positions leading to it.
class JSONWriter
{
public:
    JSONWriter();
    // Appends to an existing buffer, which must outlive the writer.
    explicit JSONWriter(QByteArray *out);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // The name of the next member of the current object.
    void key(const QString &name);
    // The text must outlive the value written after it (a literal, a
    // table's key).
    void key(QStringView name);
    // A Latin-1 name, typically a literal; the text must outlive the value
    // written after it.
    void key(QLatin1StringView name);

    void null();
    void value(std::nullptr_t) { null(); }
    void value(bool b);
    void value(int i) { value(qint64(i)); }
    void value(qint64 i);
    void value(double d);
    void value(const QString &s);
    void value(QStringView s);
    void value(QLatin1StringView s);
    void value(const char *utf8) = delete; // say which encoding: QString or QLatin1StringView
    void value(const JSONValue &v);
    // Already-encoded JSON text for one value, copied as it is.
    void rawValue(const QByteArray &json);

    // The path of member names and array positions to the current place.
    QStringList codingPath() const;

    const QByteArray &data() const { return *m_out; }
    QByteArray take();

    // Appends one JSON string literal (with quotes) for the text.
    static void appendString(QByteArray &out, QStringView s);
    static void appendString(QByteArray &out, QLatin1StringView s);
    // Appends the shortest text that reads back as the same double;
    // false (and nothing appended) for a non-finite number.
    static bool appendDouble(QByteArray &out, double d);
    static void appendInteger(QByteArray &out, qint64 i);

private:
    struct Frame
    {
        bool object = false;
        bool keyPending = false;
        qsizetype count = 0;
        QString key;
        QLatin1StringView latinKey;
        QStringView viewKey;
        enum class KeyForm : quint8 { Text, Latin, View } form = KeyForm::Text;
    };
    void beforeValue();
    void beforeKey();
    void writeTree(const JSONValue &v);
    [[noreturn]] void nonFinite(double d) const;

    QByteArray m_own;
    QByteArray *m_out;
    QList<Frame> m_stack;
};

} // namespace vrax
