#pragma once

// One run of an agent as the activity inspector and the run lists show it,
// made from the platform's run record.

#include "app/conversations/RunFailure.h"
#include "app/conversations/RunStatusValue.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <cstddef>
#include <optional>

namespace vrax {
struct Run;
}

namespace velko {

struct RunItem
{
    static RunItem fromRun(const vrax::Run &run);

    QString id;
    RunStatusValue status;
    // A one-line plain preview of the message that started the run.
    std::optional<QString> summary;
    std::optional<QDateTime> createdAt;
    std::optional<double> durationMs;
    std::optional<double> costUsd;
    // Only for a failed run.
    std::optional<RunFailure> failure;

    friend bool operator==(const RunItem &, const RunItem &) = default;
};

size_t qHash(const RunItem &run, size_t seed = 0);

} // namespace velko
