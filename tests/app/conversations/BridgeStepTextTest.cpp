// Steps that an agent working on the person's computer reports, worded for
// the live run's status line.
#include "app/conversations/BridgeStepText.h"
#include "app/conversations/DecodedRunEvent.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/ServerEvent.h"

#include <gtest/gtest.h>

TEST(BridgeStepText, CodesWinOverTheSentenceWhenTheirParametersAreThere)
{
    const struct
    {
        const char *payload;
        std::optional<QString> text;
    } cases[] = {
        {R"({"code": "tovik.agent.step.click", "params": {"target": "Send"}, "message": "m"})",
         QStringLiteral("Click \u201cSend\u201d")},
        {R"({"code": "tovik.agent.step.click", "params": {"target": ""}})", QStringLiteral("Click an element")},
        {R"({"code": "tovik.agent.step.press", "params": {"key": 13}, "message": "Pressed Enter"})",
         QStringLiteral("Pressed Enter")},
        {R"({"code": "tovik.agent.step.press", "params": {"key": 13}})", std::nullopt},
        {R"({"code": "tovik.agent.step.press", "params": {"key": "Return"}})", QStringLiteral("Press Return")},
        {R"({"code": "tovik.agent.step.scroll", "params": {"direction": "UP"}})", QStringLiteral("Scroll down")},
        {R"({"code": "tovik.agent.step.scroll"})", QStringLiteral("Scroll down")},
        {R"({"code": "tovik.agent.step.scroll", "params": {"direction": "up"}})", QStringLiteral("Scroll up")},
        {R"({"code": "tovik.agent.step.type", "params": {"target": "Name"}, "message": "typing"})",
         QStringLiteral("typing")},
        {R"({"code": "tovik.agent.step.type", "params": {"text": "Ada", "target": "Name"}})",
         QStringLiteral("Type \u201c"
                        "Ada\u201d into \u201cName\u201d")},
        {R"({"code": "tovik.agent.step.type", "params": {"text": "%2 off"}})",
         QStringLiteral("Type \u201c%2 off\u201d")},
        {R"({"code": "tovik.agent.step.type_secret", "params": {"target": "Password"}})",
         QStringLiteral("Enter a saved secret into \u201cPassword\u201d")},
        {R"({"code": "tovik.agent.step.navigate", "params": {"url": "example.com/a"}})",
         QStringLiteral("Open example.com/a")},
        {R"({"code": "tovik.agent.step.escalate", "params": ["reason"], "message": "Stuck"})", QStringLiteral("Stuck")},
        {R"({"code": "tovik.agent.step.extract", "params": "what"})", std::nullopt},
        {R"({"code": "tovik.agent.step.done"})", QStringLiteral("Finish")},
        {R"({"code": "some.other.step", "message": "Doing it"})", QStringLiteral("Doing it")},
        {R"({"code": "some.other.step", "message": ""})", std::nullopt},
        {R"({"code": 7, "message": "Sentence"})", QStringLiteral("Sentence")},
        {R"({})", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(velko::bridgeStepText(vrax::parseJSON(QByteArray(c.payload)).asObject()), c.text) << c.payload;

    const auto scope = velko::bridgeStepText(
        vrax::parseJSON(R"({"code": "tovik.marund.scope_unset", "message": "x", "params": {"a": "b"}})").asObject());
    ASSERT_TRUE(scope);
    EXPECT_TRUE(scope->startsWith(QStringLiteral("No case boundaries are set"))) << scope->toStdString();
}

TEST(BridgeStepText, TheDecoderIgnoresAStepWithoutWording)
{
    auto decode = [](const char *data) {
        return velko::DecodedRunEvent::decode(
                   vrax::ServerEvent{std::nullopt, QStringLiteral("step.act"), QString::fromUtf8(data), std::nullopt})
            .event;
    };
    EXPECT_EQ(decode(R"({"payload": {"code": "tovik.agent.step.back"}})"),
              velko::RunEvent(velko::RunEvent::Step{QStringLiteral("Go back")}));
    EXPECT_EQ(decode(R"({"payload": {"code": "tovik.agent.step.press"}})"),
              velko::RunEvent(velko::RunEvent::Ignored{QStringLiteral("step.act")}));
}
