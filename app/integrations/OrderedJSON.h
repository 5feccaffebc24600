#pragma once

// A second, order-keeping reading of a JSON reply. The catalog of connectors
// describes each connector's credential form as an object whose member order
// is the order of the form; this reader keeps that order (and duplicate keys),
// and keeps only structure and strings: numbers, literals and any other bare
// token are read as a scalar without their value.

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <exception>
#include <memory>

namespace velko {

// One value as the scanner read it. The payload is shared, so a value is one
// reference in size and cheap to copy.
class OrderedJSON
{
public:
    enum class Kind { object, array, string, scalar };
    struct Member;

    OrderedJSON() = default; // a scalar
    static OrderedJSON object(QList<Member> members);
    static OrderedJSON array(QList<OrderedJSON> elements);
    static OrderedJSON string(QString text);
    static OrderedJSON scalar() { return {}; }

    Kind kind() const { return m_kind; }
    // The members of an object in document order (a repeated key occurs
    // twice); empty for other kinds.
    const QList<Member> &members() const;
    // The elements of an array; empty for other kinds.
    const QList<OrderedJSON> &elements() const;
    // The decoded text of a string; empty for other kinds.
    const QString &text() const;
    // The first member of an object with exactly this key, or nullptr.
    const OrderedJSON *member(const QString &key) const;

private:
    struct Payload;
    Kind m_kind = Kind::scalar;
    std::shared_ptr<const Payload> m_payload;
};

struct OrderedJSON::Member
{
    QString key;
    OrderedJSON value;
};

// Reads one value from `bytes`, starting at `index`, without backtracking.
class OrderedJSONScanner
{
public:
    // The text breaks the grammar (or nests deeper than maxDepth).
    struct Malformed : std::exception
    {
        const char *what() const noexcept override { return "Malformed JSON"; }
    };

    // Arrays and objects nested deeper than this are refused, so that a
    // hostile reply cannot exhaust the stack (the JSON reader's own limit).
    static constexpr int maxDepth = 1024;

    explicit OrderedJSONScanner(QByteArray text) : bytes(std::move(text)) {}

    // Each throws Malformed; a string the JSON decoder refuses throws its
    // vrax::DecodingError.
    OrderedJSON parseValue();
    // Called with `index` on the opening '{' or '['.
    OrderedJSON parseObject();
    OrderedJSON parseArray();
    // Called with `index` on the opening quote.
    QString parseString();
    void skipScalar();
    void skipWhitespace();

    bool atEnd() const { return index >= bytes.size(); }

    const QByteArray bytes;
    qsizetype index = 0;

private:
    int m_depth = 0;
};

// For every connector of a catalog reply ({"connectors": [{"id": …,
// "config_schema": {…}}, …]}), the member names of its "config_schema" in
// document order. Never fails: a body that does not scan gives an empty
// table, and a connector without a text "id" or an object "config_schema"
// gets no entry.
QHash<QString, QStringList> schemaPropertyOrder(const QByteArray &body);

} // namespace velko
