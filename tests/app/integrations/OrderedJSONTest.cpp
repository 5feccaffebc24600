// The order-keeping reading of a connector catalog: which connectors get a
// schema key order, in which order, and which bodies give none.

#include "app/integrations/OrderedJSON.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velko::test {
namespace {

using SchemaOrder = QHash<QString, QStringList>;

QByteArray catalogWithSchema(const QByteArray &schema)
{
    return R"({"connectors":[{"id":"c1","config_schema":)" + schema + "}]}";
}

TEST(OrderedJSONTest, SchemaKeysComeInDocumentOrder)
{
    const QByteArray body = " \t\r\n"
                            R"({"connectors":[)"
                            R"({"id":"c1","config_schema":{"b":{"type":"string"},"a":1,"c":[true,{"x":null}]}},)"
                            R"({"id":"c2","config_schema":{"t\u006fken":{},"region":"eu","region":3}},)"
                            R"({"id":"c3","config_schema":{}},)"
                            R"({"id":7,"config_schema":{"z":1}},)"
                            R"({"id":"c4"},)"
                            R"({"id":"c5","config_schema":["a"]},)"
                            R"({"id":1,"id":"c6","config_schema":{"q":1}},)"
                            R"(3,)"
                            R"({"config_schema":{"y":truu,"w":1.2.3},"id":"c7"})"
                            "]} \n";
    const SchemaOrder expected{
        {QStringLiteral("c1"), {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}},
        {QStringLiteral("c2"), {QStringLiteral("token"), QStringLiteral("region"), QStringLiteral("region")}},
        {QStringLiteral("c3"), {}},
        {QStringLiteral("c7"), {QStringLiteral("y"), QStringLiteral("w")}},
    };
    EXPECT_EQ(schemaPropertyOrder(body), expected);
}

TEST(OrderedJSONTest, ALaterConnectorWithTheSameIdReplacesTheEarlier)
{
    const QByteArray body = R"({"connectors":[{"id":"c1","config_schema":{"a":1}},)"
                            R"({"id":"c1","config_schema":{"b":1,"a":1}}]})";
    EXPECT_EQ(schemaPropertyOrder(body),
              (SchemaOrder{{QStringLiteral("c1"), {QStringLiteral("b"), QStringLiteral("a")}}}));
}

TEST(OrderedJSONTest, BodiesThatDoNotScanGiveNoOrderAtAll)
{
    const QByteArray bodies[] = {
        "",
        "  ",
        R"([{"id":"c1","config_schema":{"a":1}}])",
        R"({"connectors":{"id":"c1","config_schema":{"a":1}}})",
        catalogWithSchema(R"({"a":1})") + " x",
        catalogWithSchema(R"({"a":1})") + "{}",
        catalogWithSchema(R"({"a":1,})"),
        catalogWithSchema(R"({"a":[1,]})"),
        R"({"connectors":[{"id":"c1","config_schema":{"a":1}},]})",
        catalogWithSchema(R"({"a:1})"),
        catalogWithSchema(R"({"a":1)"),
        catalogWithSchema(R"({"a" 1})"),
        catalogWithSchema(R"({a:1})"),
        catalogWithSchema(R"({"a":1 "b":2})"),
        catalogWithSchema(R"({"\x":1})"),
        R"({"connectors":[{"id":"c1","config_schema":{"a":1}})",
    };
    for (const QByteArray &body : bodies)
        EXPECT_EQ(schemaPropertyOrder(body), SchemaOrder()) << body.constData();
}

// A hostile reply nested far deeper than any schema must not exhaust the
// stack: the scan stops at the reader's depth limit and gives no order.
TEST(OrderedJSONTest, DeeplyNestedBodiesAreRefusedWithoutCrashing)
{
    const int levels = 100000;
    const QByteArray arrays = QByteArray(levels, '[') + QByteArray(levels, ']');
    EXPECT_EQ(schemaPropertyOrder(catalogWithSchema(R"({"a":)" + arrays + "}")), SchemaOrder());
    QByteArray objects;
    for (int i = 0; i < levels; ++i)
        objects += R"({"k":)";
    objects += "1" + QByteArray(levels, '}');
    EXPECT_EQ(schemaPropertyOrder(catalogWithSchema(R"({"a":)" + objects + "}")), SchemaOrder());

    // Nesting up to the limit still reads.
    const int allowed = OrderedJSONScanner::maxDepth - 3; // root, "connectors", the connector
    const QByteArray deepest = QByteArray(allowed - 1, '[') + QByteArray(allowed - 1, ']');
    EXPECT_EQ(schemaPropertyOrder(catalogWithSchema(R"({"a":)" + deepest + "}")),
              (SchemaOrder{{QStringLiteral("c1"), {QStringLiteral("a")}}}));
    const QByteArray tooDeep = QByteArray(allowed, '[') + QByteArray(allowed, ']');
    EXPECT_EQ(schemaPropertyOrder(catalogWithSchema(R"({"a":)" + tooDeep + "}")), SchemaOrder());
}

} // namespace
} // namespace velko::test
