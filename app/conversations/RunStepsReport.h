#pragma once

// A run's steps with their token counts, model calls and costs, the model
// calls made outside the steps, and the totals: the reply of
// "/api/v1/runs/{id}/steps". Only read, never sent. Status and other words are
// kept as the texts received.

#include "app/foundation/text/WireWord.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <cstddef>
#include <optional>

namespace vrax {
class JSONValue;
}

namespace velko {

// The model calls of a run made outside its steps. Declared out here rather than
// inside the report: clang decides too early that a nested struct with member
// initialisers cannot be default-made and then refuses std::optional of it.
struct RunStepsOutsideSteps
{
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    qint64 thinkingTokens = 0;
    qint64 llmCalls = 0;
    double costUsd = 0;

    friend bool operator==(const RunStepsOutsideSteps &, const RunStepsOutsideSteps &) = default;
};

enum class RunStepStatusKind { running, completed, failed, other };

struct RunStepsReport
{
    struct Step
    {
        struct Metrics
        {
            std::optional<double> durationMs;
            std::optional<qint64> inputTokens;
            std::optional<qint64> outputTokens;
            std::optional<qint64> thinkingTokens;
            std::optional<qint64> llmCalls;
            std::optional<qint64> toolCallsCount;
            std::optional<double> costUsd;

            friend bool operator==(const Metrics &, const Metrics &) = default;
        };

        class Status : public WireWord<Status, RunStepStatusKind, RunStepStatusKind::running>
        {
        public:
            using WireWord::WireWord;
            static Status fromWire(const QString &text);
        };

        std::optional<QString> stepId;
        std::optional<qint64> stepIndex;
        std::optional<QString> rawStatus;
        std::optional<Metrics> metrics;
        std::optional<QList<QString>> toolCalls;
        std::optional<QString> error;

        // The status word read exactly; none without one.
        std::optional<Status> status() const;

        friend bool operator==(const Step &, const Step &) = default;
    };

    // Every member required.
    using OutsideSteps = RunStepsOutsideSteps;

    std::optional<QString> runId;
    QList<Step> steps; // required
    std::optional<qint64> total;
    std::optional<OutsideSteps> outsideSteps;
    std::optional<double> totalCostUsd;

    friend bool operator==(const RunStepsReport &, const RunStepsReport &) = default;
};

// For the record codec and the typed request helper; throws vrax::DecodingError.
void decodeJSON(const vrax::JSONValue &json, RunStepsReport &out);
void decodeJSON(const vrax::JSONValue &json, RunStepsReport::Step &out);
void decodeJSON(const vrax::JSONValue &json, RunStepsReport::Step::Metrics &out);
void decodeJSON(const vrax::JSONValue &json, RunStepsReport::OutsideSteps &out);
vrax::JSONValue encodeJSON(const RunStepsReport::Step &value);
vrax::JSONValue encodeJSON(const RunStepsReport::Step::Metrics &value);
vrax::JSONValue encodeJSON(const RunStepsReport::OutsideSteps &value);
size_t qHash(const RunStepsReport::Step &value, size_t seed = 0);
size_t qHash(const RunStepsReport::Step::Metrics &value, size_t seed = 0);
size_t qHash(const RunStepsReport::OutsideSteps &value, size_t seed = 0);

} // namespace velko
