#include "app/conversations/RunItem.h"

#include "app/conversations/MarkdownPreviewLine.h"
#include "app/foundation/text/DateText.h"
#include "sdk/schema/types/Run.h"

namespace velko {

RunItem RunItem::fromRun(const vrax::Run &run)
{
    RunItem item;
    item.id = run.runId;
    item.status = RunStatusValue::fromWire(run.status.rawValue());
    if (item.status.is(RunStatusValue::Kind::failed))
        item.failure = RunFailure::make(run.errorCode, run.error, run.errorDetails);
    if (run.input) {
        if (const vrax::JSONValue *message = run.input->find(QStringLiteral("message"));
            message && message->kind() == vrax::JSONValue::Kind::String)
            item.summary = markdownPreviewLine(message->asString());
    }
    item.createdAt = parseISO8601Date(run.createdAt);
    if (run.metrics) {
        item.durationMs = run.metrics->durationMs;
        item.costUsd = run.metrics->totalCostUsd;
    }
    return item;
}

size_t qHash(const RunItem &run, size_t seed)
{
    seed = qHashMulti(seed, run.id, run.status, run.summary.value_or(QString()), run.summary.has_value());
    seed = qHashMulti(seed, run.createdAt ? run.createdAt->toMSecsSinceEpoch() : 0, run.createdAt.has_value());
    seed = qHashMulti(seed, run.durationMs.value_or(0), run.durationMs.has_value());
    seed = qHashMulti(seed, run.costUsd.value_or(0), run.costUsd.has_value());
    if (run.failure)
        seed = qHashMulti(seed, *run.failure);
    return seed;
}

} // namespace velko
