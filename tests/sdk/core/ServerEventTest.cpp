#include "sdk/core/ServerEvent.h"
#include "sdk/core/DecodingError.h"
#include "sdk/core/VRAXError.h"

#include <gtest/gtest.h>

using vrax::ServerEvent;

TEST(ServerEvent, Decode)
{
    const ServerEvent json{std::nullopt, "message", R"({"name":"n","count":2})", std::nullopt};
    EXPECT_EQ(json.decodeJSON()["count"], vrax::JSONValue(2));
    const auto name = json.decode<QString>([](const vrax::JSONValue &v) {
        const auto s = v["name"] ? v["name"]->stringValue() : std::nullopt;
        if (!s)
            throw vrax::DecodingError(vrax::DecodingError::Kind::KeyNotFound, {"name"}, "missing");
        return *s;
    });
    EXPECT_EQ(name, QStringLiteral("n"));

    const ServerEvent text{std::nullopt, "message", QStringLiteral("not json \u00e9"), std::nullopt};
    try {
        text.decodeJSON();
        FAIL() << "no error";
    } catch (const vrax::VRAXError &e) {
        EXPECT_EQ(e.kind(), vrax::VRAXError::Kind::decoding);
        EXPECT_EQ(e.body(), QStringLiteral("not json \u00e9").toUtf8());
        EXPECT_TRUE(e.decodingError());
    }
}
