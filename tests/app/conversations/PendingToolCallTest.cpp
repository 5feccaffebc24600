// Tool calls waiting for approval and their arguments as a person reads them.
#include "app/conversations/PendingToolCall.h"
#include "sdk/core/JSONReader.h"

#include <gtest/gtest.h>

#include <QtCore/QLocale>

using velko::ArgumentField;
using velko::PendingToolCall;

namespace {

vrax::JSONValue json(const char *text)
{
    return vrax::parseJSON(QByteArray(text));
}

} // namespace

TEST(PendingToolCall, ReadsACallWithSortedArguments)
{
    const auto call = PendingToolCall::fromJSON(json(R"({"id": "c1", "name": "send_email",
        "args": {"to": ["a@x.io", "b@x.io"], "b": {"z": 1, "a": "http://x/y"}, "a": null},
        "options": ["allow_once", 3, "reject_once"], "kind": "bridge"})"));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->id, QStringLiteral("c1"));
    EXPECT_EQ(call->name, QStringLiteral("send_email"));
    EXPECT_EQ(call->arguments, QStringLiteral(R"({"a":null,"b":{"a":"http://x/y","z":1},"to":["a@x.io","b@x.io"]})"));
    ASSERT_EQ(call->fields.size(), 3);
    EXPECT_EQ(call->fields[0], (ArgumentField{"a", "A", "—", false}));
    EXPECT_EQ(call->fields[1], (ArgumentField{"b", "B", R"({"a":"http://x/y","z":1})", true}));
    EXPECT_EQ(call->fields[2], (ArgumentField{"to", "To", "a@x.io, b@x.io", false}));
    EXPECT_EQ(call->options, (QList<QString>{"allow_once", "reject_once"}));
    EXPECT_EQ(call->kind, QStringLiteral("bridge"));
}

TEST(PendingToolCall, MalformedCallsAndArguments)
{
    for (const char *bad : {R"({"name": "x"})", R"({"id": 5, "name": "x"})", R"({"id": "c", "name": null})",
                            R"(["id", "name"])", R"("c1")"})
        EXPECT_FALSE(PendingToolCall::fromJSON(json(bad))) << bad;

    for (const char *noArgs : {R"({"id": "c", "name": "n"})", R"({"id": "c", "name": "n", "args": "{\"a\":1}"})",
                               R"({"id": "c", "name": "n", "args": {}})", R"({"id": "c", "name": "n", "args": [1]})"}) {
        const auto call = PendingToolCall::fromJSON(json(noArgs));
        ASSERT_TRUE(call) << noArgs;
        EXPECT_EQ(call->arguments, QString()) << noArgs;
        EXPECT_TRUE(call->fields.isEmpty()) << noArgs;
    }

    const auto textOptions = PendingToolCall::fromJSON(json(R"({"id": "c", "name": "n", "options": "allow_once"})"));
    ASSERT_TRUE(textOptions);
    EXPECT_FALSE(textOptions->options) << "a single text is no list";
    EXPECT_FALSE(textOptions->kind);
    const auto emptyOptions = PendingToolCall::fromJSON(json(R"({"id": "c", "name": "n", "options": [], "kind": 4})"));
    ASSERT_TRUE(emptyOptions);
    EXPECT_EQ(emptyOptions->options, QList<QString>{}) << "an empty list is a list";
    EXPECT_FALSE(emptyOptions->kind);
}

TEST(ArgumentField, ValuesAsAPersonReadsThem)
{
    const struct
    {
        const char *json;
        const char *value;
        bool structured;
    } cases[] = {
        {"true", "Yes", false},
        {"false", "No", false},
        {R"("  as sent ")", "  as sent ", false},
        {"[]", "", false},
        {R"(["a", "b"])", "a, b", false},
        {R"(["a", 1])", R"(["a",1])", true},
        {R"({"path": "/tmp/x", "B": 2, "a": 1})", R"({"a":1,"B":2,"path":"/tmp/x"})", true},
        {"{}", "{}", true},
        {"null", "—", false},
    };
    for (const auto &c : cases) {
        const ArgumentField field = ArgumentField::make(QStringLiteral("k"), json(c.json));
        EXPECT_EQ(field.value, QString::fromUtf8(c.value)) << c.json;
        EXPECT_EQ(field.isStructured, c.structured) << c.json;
        EXPECT_EQ(field.key, QStringLiteral("k"));
    }
    EXPECT_EQ(ArgumentField::make(QStringLiteral("n"), json("42")).value, QLocale().toString(42));
    EXPECT_EQ(ArgumentField::make(QStringLiteral("n"), json("2.5")).value, QLocale().toString(2.5));
}

TEST(ArgumentField, LabelsOfKnownAndOtherKeys)
{
    const struct
    {
        const char *key;
        const char *label;
    } cases[] = {
        {"agent_id", "Agent"},
        {"body", "Text"},
        {"text", "Text"},
        {"limit", "How many"},
        {"tail", "Last lines"},
        {"url", "Address"},
        {"AGENT_ID", "AGENT ID"},
        {"max_results", "Max results"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ArgumentField::labelForKey(QString::fromLatin1(c.key)), QString::fromLatin1(c.label)) << c.key;
}
