#include "app/conversations/BridgeStepText.h"

#include "app/conversations/KeyedText.h"

namespace velko {

namespace {

constexpr char stepTextContext[] = "BridgeStepText";

#define STEP(key, comment, english)                                                                                    \
    KeyedText                                                                                                          \
    {                                                                                                                  \
        QT_TRANSLATE_NOOP3("BridgeStepText", key, comment), english                                                    \
    }

const KeyedText navigate = STEP("step.navigate", "Bridge agent step; the argument is a host and path", "Open %1");
const KeyedText clickTarget =
    STEP("step.click_target", "Bridge agent step; the argument is what it clicks", "Click \u201c%1\u201d");
const KeyedText click = STEP("step.click", "Bridge agent step without a named target", "Click an element");
const KeyedText typeTarget = STEP("step.type_target", "Bridge agent step; the text typed, then the field",
                                  "Type \u201c%1\u201d into \u201c%2\u201d");
const KeyedText typeText =
    STEP("step.type", "Bridge agent step; the argument is the text typed", "Type \u201c%1\u201d");
const KeyedText secretTarget = STEP("step.type_secret_target", "Bridge agent step; the argument is the field",
                                    "Enter a saved secret into \u201c%1\u201d");
const KeyedText secret = STEP("step.type_secret", "Bridge agent step without a named field", "Enter a saved secret");
const KeyedText press = STEP("step.press", "Bridge agent step; the argument is a key name", "Press %1");
const KeyedText scrollUp = STEP("step.scroll_up", "Bridge agent step", "Scroll up");
const KeyedText scrollDown = STEP("step.scroll_down", "Bridge agent step", "Scroll down");
const KeyedText readPage = STEP("step.read", "Bridge agent step", "Read the page");
const KeyedText back = STEP("step.back", "Bridge agent step", "Go back");
const KeyedText extract = STEP("step.extract", "Bridge agent step; the argument is what it collects", "Collect %1");
const KeyedText done = STEP("step.done", "Bridge agent step", "Finish");
const KeyedText escalate =
    STEP("step.escalate", "Bridge agent step; the argument is the agent's reason", "Hand over to you: %1");
const KeyedText scopeUnset =
    STEP("step.marund_scope_unset",
         "Bridge step from Marund: it collected nothing because its boundaries for platform tasks are not set",
         "No case boundaries are set for tasks from the platform, so Marund collected nothing for this one: the answer "
         "rests only on the model and on what was collected before. To collect, the person who runs Marund sets the "
         "boundaries for platform tasks; then run the task again.");

#undef STEP

// Arguments come from the platform and are inserted as they stand: one
// substitution pass, so a "%2" inside a value is never read as a placeholder.
QString with(const KeyedText &text, const QString &a)
{
    return text.text(stepTextContext).arg(a);
}

QString with(const KeyedText &text, const QString &a, const QString &b)
{
    return text.text(stepTextContext).arg(a, b);
}

} // namespace

QHash<QString, QString> nonEmptyStringParams(const std::optional<vrax::JSONValue> &params)
{
    QHash<QString, QString> map;
    if (!params || params->kind() != vrax::JSONValue::Kind::Object)
        return map;
    for (const QString &key : params->asObject().keys()) {
        const vrax::JSONValue *value = params->asObject().find(key);
        if (value && value->kind() == vrax::JSONValue::Kind::String && !value->asString().isEmpty())
            map.insert(key, value->asString());
    }
    return map;
}

QString bridgeTypeStepText(const QString &text, const QHash<QString, QString> &params)
{
    if (const auto target = params.constFind(QStringLiteral("target")); target != params.cend())
        return with(typeTarget, text, *target);
    return with(typeText, text);
}

std::optional<QString> bridgeStepText(const QString &code, const QHash<QString, QString> &params)
{
    auto param = [&](const char *name) -> std::optional<QString> {
        const auto it = params.constFind(QString::fromLatin1(name));
        if (it == params.cend())
            return std::nullopt;
        return *it;
    };
    auto is = [&](const char *c) { return code == QLatin1String(c); };

    if (is("tovik.agent.step.navigate")) {
        if (auto url = param("url"))
            return with(navigate, *url);
        return std::nullopt;
    }
    if (is("tovik.agent.step.click")) {
        if (auto target = param("target"))
            return with(clickTarget, *target);
        return click.text(stepTextContext);
    }
    if (is("tovik.agent.step.type")) {
        if (auto text = param("text"))
            return bridgeTypeStepText(*text, params);
        return std::nullopt;
    }
    if (is("tovik.agent.step.type_secret")) {
        if (auto target = param("target"))
            return with(secretTarget, *target);
        return secret.text(stepTextContext);
    }
    if (is("tovik.agent.step.press")) {
        if (auto key = param("key"))
            return with(press, *key);
        return std::nullopt;
    }
    if (is("tovik.agent.step.scroll"))
        return param("direction") == QStringLiteral("up") ? scrollUp.text(stepTextContext)
                                                          : scrollDown.text(stepTextContext);
    if (is("tovik.agent.step.read"))
        return readPage.text(stepTextContext);
    if (is("tovik.agent.step.back"))
        return back.text(stepTextContext);
    if (is("tovik.agent.step.extract")) {
        if (auto what = param("what"))
            return with(extract, *what);
        return std::nullopt;
    }
    if (is("tovik.agent.step.done"))
        return done.text(stepTextContext);
    if (is("tovik.agent.step.escalate")) {
        if (auto reason = param("reason"))
            return with(escalate, *reason);
        return std::nullopt;
    }
    if (is("tovik.marund.scope_unset"))
        return scopeUnset.text(stepTextContext);
    return std::nullopt;
}

std::optional<QString> bridgeStepText(const vrax::JSONObject &payload)
{
    if (payload.isEmpty())
        return std::nullopt;
    std::optional<QString> fallback;
    if (const auto *message = payload.find(QStringLiteral("message"));
        message && message->kind() == vrax::JSONValue::Kind::String && !message->asString().isEmpty())
        fallback = message->asString();
    if (const auto *code = payload.find(QStringLiteral("code"));
        code && code->kind() == vrax::JSONValue::Kind::String) {
        std::optional<vrax::JSONValue> params;
        if (const auto *p = payload.find(QStringLiteral("params")))
            params = *p;
        if (auto text = bridgeStepText(code->asString(), nonEmptyStringParams(params)))
            return text;
    }
    return fallback;
}

} // namespace velko
