#include "app/integrations/OrderedJSON.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"

namespace velko {

namespace {

constexpr char orderedQuote = '"';
constexpr char orderedBackslash = '\\';

bool isJSONWhitespace(char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

const QList<OrderedJSON::Member> &noOrderedMembers()
{
    static const QList<OrderedJSON::Member> none;
    return none;
}

const QList<OrderedJSON> &noOrderedElements()
{
    static const QList<OrderedJSON> none;
    return none;
}

const QString &noOrderedText()
{
    static const QString none;
    return none;
}

// Counts one level of nesting for as long as it lives.
class OrderedNesting
{
public:
    explicit OrderedNesting(int &depth) : m_depth(depth)
    {
        if (++m_depth > OrderedJSONScanner::maxDepth) {
            --m_depth;
            throw OrderedJSONScanner::Malformed();
        }
    }
    ~OrderedNesting() { --m_depth; }
    OrderedNesting(const OrderedNesting &) = delete;
    OrderedNesting &operator=(const OrderedNesting &) = delete;

private:
    int &m_depth;
};

} // namespace

struct OrderedJSON::Payload
{
    QList<Member> members;
    QList<OrderedJSON> elements;
    QString text;
};

OrderedJSON OrderedJSON::object(QList<Member> members)
{
    OrderedJSON value;
    value.m_kind = Kind::object;
    value.m_payload = std::make_shared<const Payload>(Payload{std::move(members), {}, {}});
    return value;
}

OrderedJSON OrderedJSON::array(QList<OrderedJSON> elements)
{
    OrderedJSON value;
    value.m_kind = Kind::array;
    value.m_payload = std::make_shared<const Payload>(Payload{{}, std::move(elements), {}});
    return value;
}

OrderedJSON OrderedJSON::string(QString text)
{
    OrderedJSON value;
    value.m_kind = Kind::string;
    value.m_payload = std::make_shared<const Payload>(Payload{{}, {}, std::move(text)});
    return value;
}

const QList<OrderedJSON::Member> &OrderedJSON::members() const
{
    return m_kind == Kind::object ? m_payload->members : noOrderedMembers();
}

const QList<OrderedJSON> &OrderedJSON::elements() const
{
    return m_kind == Kind::array ? m_payload->elements : noOrderedElements();
}

const QString &OrderedJSON::text() const
{
    return m_kind == Kind::string ? m_payload->text : noOrderedText();
}

const OrderedJSON *OrderedJSON::member(const QString &key) const
{
    for (const Member &m : members())
        if (m.key == key)
            return &m.value;
    return nullptr;
}

void OrderedJSONScanner::skipWhitespace()
{
    while (!atEnd() && isJSONWhitespace(bytes[index]))
        ++index;
}

OrderedJSON OrderedJSONScanner::parseValue()
{
    skipWhitespace();
    if (atEnd())
        throw Malformed();
    switch (bytes[index]) {
    case orderedQuote:
        return OrderedJSON::string(parseString());
    case '[':
        return parseArray();
    case '{':
        return parseObject();
    default:
        skipScalar();
        return OrderedJSON::scalar();
    }
}

QString OrderedJSONScanner::parseString()
{
    const qsizetype start = index;
    ++index;
    while (!atEnd()) {
        const char byte = bytes[index];
        if (byte == orderedBackslash)
            index += 2;
        else if (byte == orderedQuote)
            break;
        else
            ++index;
    }
    if (atEnd())
        throw Malformed();
    // The JSON reader resolves the escapes and applies the string rules; its
    // error passes on as it is.
    const QString text = vrax::parseJSON(bytes.mid(start, index - start + 1)).asString();
    ++index;
    return text;
}

OrderedJSON OrderedJSONScanner::parseArray()
{
    const OrderedNesting nesting(m_depth);
    ++index; // [
    QList<OrderedJSON> elements;
    skipWhitespace();
    if (!atEnd() && bytes[index] == ']') {
        ++index;
        return OrderedJSON::array(std::move(elements));
    }
    for (;;) {
        elements.append(parseValue());
        skipWhitespace();
        if (atEnd())
            throw Malformed();
        const char byte = bytes[index++];
        if (byte == ']')
            return OrderedJSON::array(std::move(elements));
        if (byte != ',')
            throw Malformed();
    }
}

OrderedJSON OrderedJSONScanner::parseObject()
{
    const OrderedNesting nesting(m_depth);
    ++index; // {
    QList<OrderedJSON::Member> members;
    skipWhitespace();
    if (!atEnd() && bytes[index] == '}') {
        ++index;
        return OrderedJSON::object(std::move(members));
    }
    for (;;) {
        skipWhitespace();
        if (atEnd() || bytes[index] != orderedQuote)
            throw Malformed();
        QString key = parseString();
        skipWhitespace();
        if (atEnd() || bytes[index] != ':')
            throw Malformed();
        ++index;
        OrderedJSON value = parseValue();
        members.append(OrderedJSON::Member{std::move(key), std::move(value)});
        skipWhitespace();
        if (atEnd())
            throw Malformed();
        const char byte = bytes[index++];
        if (byte == '}')
            return OrderedJSON::object(std::move(members));
        if (byte != ',')
            throw Malformed();
    }
}

void OrderedJSONScanner::skipScalar()
{
    const qsizetype start = index;
    while (!atEnd()) {
        const char byte = bytes[index];
        if (isJSONWhitespace(byte) || byte == ',' || byte == ']' || byte == '}')
            break;
        ++index;
    }
    if (index == start)
        throw Malformed();
}

QHash<QString, QStringList> schemaPropertyOrder(const QByteArray &body)
{
    OrderedJSONScanner scanner(body);
    OrderedJSON root;
    try {
        root = scanner.parseValue();
    } catch (...) {
        return {};
    }
    scanner.skipWhitespace();
    if (!scanner.atEnd())
        return {};
    const OrderedJSON *connectors = root.member(QStringLiteral("connectors"));
    if (!connectors || connectors->kind() != OrderedJSON::Kind::array)
        return {};
    QHash<QString, QStringList> order;
    for (const OrderedJSON &connector : connectors->elements()) {
        const OrderedJSON *id = connector.member(QStringLiteral("id"));
        if (!id || id->kind() != OrderedJSON::Kind::string)
            continue;
        const OrderedJSON *schema = connector.member(QStringLiteral("config_schema"));
        if (!schema || schema->kind() != OrderedJSON::Kind::object)
            continue;
        QStringList keys;
        keys.reserve(schema->members().size());
        for (const OrderedJSON::Member &m : schema->members())
            keys.append(m.key);
        order.insert(id->text(), keys);
    }
    return order;
}

} // namespace velko
