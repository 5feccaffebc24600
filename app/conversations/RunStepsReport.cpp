#include "app/conversations/RunStepsReport.h"

#include "sdk/core/RecordTable.h"
#include "sdk/schema/types/RunStepStatus.h"

namespace velko {

namespace {

using namespace vrax::codec;
using Step = RunStepsReport::Step;
using Metrics = RunStepsReport::Step::Metrics;
using OutsideSteps = RunStepsReport::OutsideSteps;

template <class T>
constexpr const TypeCodec *stepsOptional = &Codec<std::optional<T>>::value;

constexpr FieldSpec metricsFields[] = {
    {u"duration_ms", Optional, &member<&Metrics::durationMs>, stepsOptional<double>},
    {u"input_tokens", Optional, &member<&Metrics::inputTokens>, stepsOptional<qint64>},
    {u"output_tokens", Optional, &member<&Metrics::outputTokens>, stepsOptional<qint64>},
    {u"thinking_tokens", Optional, &member<&Metrics::thinkingTokens>, stepsOptional<qint64>},
    {u"llm_calls", Optional, &member<&Metrics::llmCalls>, stepsOptional<qint64>},
    {u"tool_calls_count", Optional, &member<&Metrics::toolCallsCount>, stepsOptional<qint64>},
    {u"cost_usd", Optional, &member<&Metrics::costUsd>, stepsOptional<double>},
};
constexpr RecordSpec metricsSpec{"RunStepsReport.Step.Metrics", metricsFields, std::size(metricsFields), nullptr};

constexpr FieldSpec stepFields[] = {
    {u"step_id", Optional, &member<&Step::stepId>, stepsOptional<QString>},
    {u"step_index", Optional, &member<&Step::stepIndex>, stepsOptional<qint64>},
    {u"status", Optional, &member<&Step::rawStatus>, stepsOptional<QString>},
    {u"metrics", Optional, &member<&Step::metrics>, stepsOptional<Metrics>},
    {u"tool_calls", Optional, &member<&Step::toolCalls>, stepsOptional<QList<QString>>},
    {u"error", Optional, &member<&Step::error>, stepsOptional<QString>},
};
constexpr RecordSpec stepSpec{"RunStepsReport.Step", stepFields, std::size(stepFields), nullptr};

constexpr FieldSpec outsideFields[] = {
    {u"input_tokens", Required, &member<&OutsideSteps::inputTokens>, &Codec<qint64>::value},
    {u"output_tokens", Required, &member<&OutsideSteps::outputTokens>, &Codec<qint64>::value},
    {u"thinking_tokens", Required, &member<&OutsideSteps::thinkingTokens>, &Codec<qint64>::value},
    {u"llm_calls", Required, &member<&OutsideSteps::llmCalls>, &Codec<qint64>::value},
    {u"cost_usd", Required, &member<&OutsideSteps::costUsd>, &Codec<double>::value},
};
constexpr RecordSpec outsideSpec{"RunStepsReport.OutsideSteps", outsideFields, std::size(outsideFields), nullptr};

constexpr FieldSpec reportFields[] = {
    {u"run_id", Optional, &member<&RunStepsReport::runId>, stepsOptional<QString>},
    {u"steps", Required, &member<&RunStepsReport::steps>, &Codec<QList<Step>>::value},
    {u"total", Optional, &member<&RunStepsReport::total>, stepsOptional<qint64>},
    {u"outside_steps", Optional, &member<&RunStepsReport::outsideSteps>, stepsOptional<OutsideSteps>},
    {u"total_cost_usd", Optional, &member<&RunStepsReport::totalCostUsd>, stepsOptional<double>},
};
constexpr RecordSpec reportSpec{"RunStepsReport", reportFields, std::size(reportFields), nullptr};

} // namespace

RunStepsReport::Step::Status RunStepsReport::Step::Status::fromWire(const QString &text)
{
    using S = vrax::RunStepStatus;
    if (text == S::running().rawValue())
        return Kind::running;
    if (text == S::completed().rawValue())
        return Kind::completed;
    if (text == S::failed().rawValue())
        return Kind::failed;
    return other(text);
}

std::optional<RunStepsReport::Step::Status> RunStepsReport::Step::status() const
{
    if (!rawStatus)
        return std::nullopt;
    return Status::fromWire(*rawStatus);
}

void decodeJSON(const vrax::JSONValue &json, RunStepsReport &out)
{
    decodeRecord(json, &out, reportSpec);
}
void decodeJSON(const vrax::JSONValue &json, Step &out)
{
    decodeRecord(json, &out, stepSpec);
}
void decodeJSON(const vrax::JSONValue &json, Metrics &out)
{
    decodeRecord(json, &out, metricsSpec);
}
void decodeJSON(const vrax::JSONValue &json, OutsideSteps &out)
{
    decodeRecord(json, &out, outsideSpec);
}
vrax::JSONValue encodeJSON(const Step &value)
{
    return encodeRecord(&value, stepSpec);
}
vrax::JSONValue encodeJSON(const Metrics &value)
{
    return encodeRecord(&value, metricsSpec);
}
vrax::JSONValue encodeJSON(const OutsideSteps &value)
{
    return encodeRecord(&value, outsideSpec);
}
size_t qHash(const Step &value, size_t seed)
{
    return hashRecord(&value, stepSpec, seed);
}
size_t qHash(const Metrics &value, size_t seed)
{
    return hashRecord(&value, metricsSpec, seed);
}
size_t qHash(const OutsideSteps &value, size_t seed)
{
    return hashRecord(&value, outsideSpec, seed);
}

} // namespace velko
