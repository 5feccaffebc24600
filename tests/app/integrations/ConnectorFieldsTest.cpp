// A connector's credential form: fields made from the configuration schema,
// their order and secrecy, the "config" object made of typed values, and the
// bodies of the connection writes.

#include "app/foundation/service/AppError.h"
#include "app/integrations/ConnectionWrites.h"
#include "app/integrations/Connector.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/JSONWriter.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velko::test {
namespace {

using Field = Connector::Field;
using Value = Connector::FieldValue;

vrax::JSONObject schemaOf(const char *json)
{
    return vrax::parseJSON(json).asObject();
}

QStringList fieldIds(const QList<Field> &fields)
{
    QStringList ids;
    for (const Field &field : fields)
        ids.append(field.id);
    return ids;
}

TEST(ConnectorFieldsTest, FieldsAreReadFromTheirDescription)
{
    const vrax::JSONObject schema = schemaOf(R"({
        "port": {"type": "integer", "title": "Port", "description": "Where", "required": true},
        "ssl": {"type": "boolean"}, "ratio": {"type": "number"},
        "Flag": {"type": "Boolean", "title": "", "description": "", "required": "true"},
        "odd": {"type": 4}, "plain": true, "other": {"type": "date"}})");
    const Field port = Field::fromSchema(QStringLiteral("port"), schema);
    EXPECT_EQ(port.kind, Field::Kind::integer);
    EXPECT_EQ(port.title, QStringLiteral("Port"));
    EXPECT_EQ(port.summary, QStringLiteral("Where"));
    EXPECT_TRUE(port.isRequired);
    EXPECT_EQ(Field::fromSchema(QStringLiteral("ssl"), schema).kind, Field::Kind::boolean);
    EXPECT_EQ(Field::fromSchema(QStringLiteral("ratio"), schema).kind, Field::Kind::number);

    // Wrong or empty members take their defaults: a plain, optional text field.
    for (const char *id : {"Flag", "odd", "plain", "other", "absent"}) {
        const Field field = Field::fromSchema(QString::fromUtf8(id), schema);
        EXPECT_EQ(field.kind, Field::Kind::text) << id;
        EXPECT_EQ(field.title, std::nullopt) << id;
        EXPECT_EQ(field.summary, std::nullopt) << id;
        EXPECT_FALSE(field.isRequired) << id;
    }
}

TEST(ConnectorFieldsTest, SecrecyFollowsTheName)
{
    for (const char *secret : {"API_Key", "webhook_url", "sentry_dsn", "base_url", "PASSWORD", "monkey_mode",
                               "access_token", "client_secret"})
        EXPECT_TRUE(Field::isSecretName(QString::fromUtf8(secret))) << secret;
    for (const char *open : {"region", "workspace", "username"})
        EXPECT_FALSE(Field::isSecretName(QString::fromUtf8(open))) << open;
    // A described type plays no part.
    EXPECT_TRUE(Field::fromSchema(QStringLiteral("token"), schemaOf(R"({"token":{"type":"integer"}})")).isSecret);
}

TEST(ConnectorFieldsTest, ListedNamesComeFirstThenTheOthersSorted)
{
    const vrax::JSONObject schema = schemaOf(R"({"a":{},"b":{},"c":{},"B":{}})");
    EXPECT_EQ(fieldIds(Connector::fieldsFromSchema(schema, {"b", "a", "x"})), (QStringList{"b", "a", "B", "c"}));
    EXPECT_EQ(fieldIds(Connector::fieldsFromSchema(schema, {"c", "c"})), (QStringList{"c", "c", "B", "a", "b"}));
    EXPECT_EQ(fieldIds(Connector::fieldsFromSchema(schemaOf(R"({"zeta":1,"alpha":2})"), {})),
              (QStringList{"alpha", "zeta"}));
}

class ConnectorConfigurationTest : public ::testing::Test
{
protected:
    ConnectorConfigurationTest()
    {
        connector.id = QStringLiteral("c1");
        connector.fields = Connector::fieldsFromSchema(
            schemaOf(R"({"name":{},"count":{"type":"integer"},"ratio":{"type":"number"},"on":{"type":"boolean"}})"),
            {"name", "count", "ratio", "on"});
    }
    QByteArray configured(const QHash<QString, Value> &values) const
    {
        return vrax::writeJSON(vrax::JSONValue(connector.configuration(values)));
    }
    std::optional<QString> refusedField(const QHash<QString, Value> &values) const
    {
        try {
            connector.configuration(values);
        } catch (const AppError &error) {
            EXPECT_EQ(error.kind, AppError::Kind::invalidInput);
            EXPECT_EQ(error.recovery, ErrorRecovery::none());
            return error.detail;
        }
        return std::nullopt;
    }
    Connector connector;
};

TEST_F(ConnectorConfigurationTest, TypedValuesBecomeTheConfigInFieldOrder)
{
    EXPECT_EQ(configured({{"on", Value::ofFlag(false)},
                          {"ratio", Value::ofNumber(0.5)},
                          {"count", Value::ofNumber(3.0)},
                          {"name", Value::ofText(QStringLiteral("  abc\t"))},
                          {"unknown", Value::ofText(QStringLiteral("x"))}}),
              R"({"name":"abc","count":3,"ratio":0.5,"on":false})");
    // Line breaks are kept; blank text is left out.
    EXPECT_EQ(configured({{"name", Value::ofText(QStringLiteral("abc\n"))}}), R"({"name":"abc\n"})");
    EXPECT_EQ(configured({{"name", Value::ofText(QStringLiteral("   "))}}), "{}");
    EXPECT_EQ(configured({}), "{}");
}

TEST_F(ConnectorConfigurationTest, AValueOfTheWrongKindNamesTheFirstSuchField)
{
    const struct
    {
        QHash<QString, Value> values;
        const char *field;
    } cases[] = {
        {{{"count", Value::ofNumber(2.5)}}, "count"},
        {{{"count", Value::ofNumber(-0.5)}}, "count"},
        {{{"count", Value::ofNumber(std::nan(""))}}, "count"},
        {{{"count", Value::ofText(QStringLiteral("3"))}}, "count"},
        {{{"ratio", Value::ofFlag(true)}}, "ratio"},
        {{{"on", Value::ofText(QStringLiteral("true"))}}, "on"},
        {{{"name", Value::ofNumber(1)}}, "name"},
        {{{"on", Value::ofNumber(1)}, {"count", Value::ofNumber(1.5)}}, "count"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(refusedField(c.values), QString::fromUtf8(c.field)) << c.field;
}

TEST(ConnectionWritesTest, BodiesCarryTheConfigOnlyWhereItBelongs)
{
    const CreateConnection created{QStringLiteral("github"), QStringLiteral("Main"), {}};
    EXPECT_EQ(vrax::writeJSON(created.toJSON()), R"({"connector_id":"github","name":"Main","config":{}})");
    const UpdateConnection renamed{QStringLiteral("Main"), std::nullopt};
    EXPECT_EQ(vrax::writeJSON(renamed.toJSON()), R"({"name":"Main"})");
    const UpdateConnection updated{QStringLiteral("Main"), vrax::JSONObject{{"token", "t"}}};
    EXPECT_EQ(vrax::writeJSON(updated.toJSON()), R"({"name":"Main","config":{"token":"t"}})");
}

} // namespace
} // namespace velko::test
