#include "app/conversations/DecodedRunEvent.h"

#include "app/conversations/BridgeStepText.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/ServerEvent.h"

#include <cmath>
#include <exception>

namespace velko {

namespace {

using vrax::JSONObject;
using vrax::JSONValue;
using Kind = JSONValue::Kind;

// The JSON body of a run event. Every key is optional and null counts as
// absent; a listed key holding a value of another kind makes the whole body
// unreadable, so a half-understood body never feeds the live state.
//
// This is deliberately not the library's stream records (`RunStreamEvent`,
// `RunStreamDone`). They require an event id, a time and a stream type, so a
// body without them would lose its sequence number and values here; they
// refuse a payload that is not an object; and they carry neither the status
// of "connected" nor the "error_code" and "error_details" that "done" and
// "run.failed" read. Where both read a body they agree, and
// RunEventRecordsTest holds them to that.
struct Envelope
{
    std::optional<qint64> seq;
    std::optional<JSONValue> payload;
    std::optional<QString> status;
    std::optional<JSONValue> output;
    std::optional<JSONValue> error;
    std::optional<QString> errorCode;
    std::optional<JSONObject> errorDetails;
};

// A JSON number as a whole number of 64 bits, as a strict integer decoder
// reads it: a fraction or a value out of range is no integer.
std::optional<qint64> strictInteger(const JSONValue &value)
{
    return value.intValue(vrax::IntRounding::exact);
}

std::optional<Envelope> readEnvelope(const QString &data)
{
    JSONValue root;
    try {
        root = vrax::parseJSON(data.toUtf8());
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (root.kind() != Kind::Object)
        return std::nullopt;
    const JSONObject &body = root.asObject();

    // The member under `key` when present and not null; `ok` turns false when
    // it holds another kind than `kind`.
    bool ok = true;
    auto member = [&](const char *key, std::optional<Kind> kind) -> const JSONValue * {
        const JSONValue *value = body.find(QString::fromLatin1(key));
        if (!value || value->isNull())
            return nullptr;
        if (kind && value->kind() != *kind) {
            ok = false;
            return nullptr;
        }
        return value;
    };

    Envelope envelope;
    member("event_id", Kind::String);
    member("run_id", Kind::String);
    member("type", Kind::String);
    if (const JSONValue *seq = member("seq", Kind::Number)) {
        envelope.seq = strictInteger(*seq);
        if (!envelope.seq)
            ok = false;
    }
    if (const JSONValue *payload = member("payload", std::nullopt))
        envelope.payload = *payload;
    if (const JSONValue *status = member("status", Kind::String))
        envelope.status = status->asString();
    if (const JSONValue *output = member("output", std::nullopt))
        envelope.output = *output;
    if (const JSONValue *error = member("error", std::nullopt))
        envelope.error = *error;
    if (const JSONValue *code = member("error_code", Kind::String))
        envelope.errorCode = code->asString();
    if (const JSONValue *details = member("error_details", Kind::Object))
        envelope.errorDetails = details->asObject();
    if (!ok)
        return std::nullopt;
    return envelope;
}

std::optional<QString> textMember(const JSONObject &object, const char *key)
{
    const JSONValue *value = object.find(QString::fromLatin1(key));
    if (value && value->kind() == Kind::String)
        return value->asString();
    return std::nullopt;
}

std::optional<JSONObject> objectMember(const JSONObject &object, const char *key)
{
    const JSONValue *value = object.find(QString::fromLatin1(key));
    if (value && value->kind() == Kind::Object)
        return value->asObject();
    return std::nullopt;
}

std::optional<JSONValue> anyMember(const JSONObject &object, const char *key)
{
    if (const JSONValue *value = object.find(QString::fromLatin1(key)))
        return *value;
    return std::nullopt;
}

// A number's integer part (toward zero, negatives allowed); none for
// anything else and for a number beyond 64 bits.
std::optional<qint64> integerPart(const JSONObject &object, const char *key)
{
    const JSONValue *value = object.find(QString::fromLatin1(key));
    if (!value || value->kind() != Kind::Number)
        return std::nullopt;
    return value->intValue(vrax::IntRounding::towardZero);
}

RunEvent::ChunkKind chunkKind(const JSONObject &payload)
{
    const auto type = textMember(payload, "chunk_type");
    if (!type || *type == QLatin1String("content"))
        return RunEvent::ChunkKind::content;
    if (*type == QLatin1String("thinking"))
        return RunEvent::ChunkKind::thinking;
    if (*type == QLatin1String("tool_call"))
        return RunEvent::ChunkKind::toolCall;
    return RunEvent::ChunkKind::other;
}

RunEvent doneEvent(const std::optional<Envelope> &body)
{
    RunEvent::Done event{RunStatusValue::fromWire(body && body->status ? *body->status : QStringLiteral("completed")),
                         std::nullopt, std::nullopt};
    if (!body)
        return event;
    if (body->output && body->output->kind() == Kind::Object)
        event.response = textMember(body->output->asObject(), "response");

    std::optional<QString> message;
    bool hasFailure = body->errorCode.has_value();
    if (body->error && body->error->kind() == Kind::String) {
        message = body->error->asString();
        hasFailure = true;
    } else if (body->error && body->error->kind() == Kind::Object) {
        message = errorMessage(body->error->asObject());
        hasFailure = hasFailure || message.has_value();
    }
    if (hasFailure)
        event.failure = RunFailure::make(body->errorCode, message, body->errorDetails);
    return event;
}

RunEvent decodeNamed(const QString &name, const QString &data, const std::optional<Envelope> &body)
{
    const JSONObject payload =
        body && body->payload && body->payload->kind() == Kind::Object ? body->payload->asObject() : JSONObject();
    auto is = [&](const char *n) { return name == QLatin1String(n); };

    if (is("connected")) {
        RunEvent::Connected event;
        if (body && body->status)
            event.status = RunStatusValue::fromWire(*body->status);
        return event;
    }
    if (is("run.started"))
        return RunEvent::Started{};
    if (is("run.affect"))
        return RunEvent::Affect{data.toUtf8()};
    if (is("session.context")) {
        if (body && body->payload && body->payload->kind() == Kind::Object) {
            if (auto context = SessionContext::fromJSON(*body->payload))
                return RunEvent::Context{*context};
        }
        return RunEvent::Ignored{name};
    }
    if (is("run.step_started"))
        return RunEvent::StepStarted{integerPart(payload, "step_index")};
    if (is("llm.chunk"))
        return RunEvent::Chunk{chunkKind(payload), textMember(payload, "delta").value_or(QString())};
    if (is("run.step_completed"))
        return RunEvent::StepCompleted{integerPart(payload, "step_index"),
                                       stringList(anyMember(payload, "tool_names"))};
    if (is("run.completed")) {
        std::optional<QString> response = textMember(payload, "output");
        if (!response) {
            if (auto output = objectMember(payload, "output"))
                response = textMember(*output, "response");
        }
        return RunEvent::Completed{response};
    }
    if (is("run.failed")) {
        std::optional<QString> code = textMember(payload, "error_code");
        if (!code && body)
            code = body->errorCode;
        return RunEvent::Failed{RunFailure::make(code, errorMessage(payload), objectMember(payload, "error_details"))};
    }
    if (is("step.act")) {
        if (auto text = bridgeStepText(payload))
            return RunEvent::Step{*text};
        return RunEvent::Ignored{name};
    }
    if (is("run.cancelled"))
        return RunEvent::Cancelled{};
    if (is("run.paused"))
        return RunEvent::Status{RunStatusValue(RunStatusValue::Kind::paused)};
    if (is("run.resumed") || is("run.input_received") || is("run.approved"))
        return RunEvent::Status{RunStatusValue(RunStatusValue::Kind::running)};
    if (is("run.awaiting_approval")) {
        RunEvent::AwaitingApproval event;
        if (const JSONValue *calls = payload.find(QStringLiteral("tool_calls"));
            calls && calls->kind() == Kind::Array) {
            for (const JSONValue &element : calls->asArray()) {
                if (auto call = PendingToolCall::fromJSON(element))
                    event.calls.append(std::move(*call));
            }
        }
        return event;
    }
    if (is("run.awaiting_input")) {
        std::optional<QString> question = textMember(payload, "question");
        if (!question)
            question = textMember(payload, "prompt");
        return RunEvent::AwaitingInput{question, stringList(anyMember(payload, "options"))};
    }
    if (is("run.auth_required"))
        return RunEvent::Status{RunStatusValue(RunStatusValue::Kind::authRequired)};
    if (is("run.timeout"))
        return RunEvent::Status{RunStatusValue(RunStatusValue::Kind::timeout)};
    if (is("run.rejected"))
        return RunEvent::Status{RunStatusValue(RunStatusValue::Kind::rejected)};
    if (is("done"))
        return doneEvent(body);
    if (name.startsWith(QLatin1String("tool."))) {
        RunEvent::ToolActivity event;
        std::optional<QString> tool = textMember(payload, "tool_name");
        if (!tool)
            tool = textMember(payload, "name");
        if (tool)
            event.names.append(*tool);
        return event;
    }
    return RunEvent::Ignored{name};
}

} // namespace

const QSet<QString> &ignoredRunEventNames()
{
    // A function-local static is made once, even when first calls race.
    static const QSet<QString> names{QStringLiteral("llm.request"), QStringLiteral("llm.response"),
                                     QStringLiteral("step.plan"), QStringLiteral("streaming.started"),
                                     QStringLiteral("streaming.completed")};
    return names;
}

std::optional<QString> errorMessage(const JSONObject &object)
{
    if (auto text = textMember(object, "error"))
        return text;
    if (auto error = objectMember(object, "error")) {
        if (auto message = textMember(*error, "message"))
            return message;
    }
    if (auto message = textMember(object, "message"))
        return message;
    return textMember(object, "detail");
}

QList<QString> stringList(const std::optional<JSONValue> &value)
{
    QList<QString> texts;
    if (!value || value->kind() != Kind::Array)
        return texts;
    for (const JSONValue &element : value->asArray()) {
        if (element.kind() == Kind::String)
            texts.append(element.asString());
    }
    return texts;
}

DecodedRunEvent DecodedRunEvent::decode(const vrax::ServerEvent &serverEvent)
{
    if (ignoredRunEventNames().contains(serverEvent.event))
        return {RunEvent::Ignored{serverEvent.event}, std::nullopt};
    const std::optional<Envelope> body = readEnvelope(serverEvent.data);
    return {decodeNamed(serverEvent.event, serverEvent.data, body), body ? body->seq : std::nullopt};
}

} // namespace velko
