#include "app/conversations/LiveRun.h"

namespace velko {

LiveRun LiveRun::started(QString runId, RunStatusValue status)
{
    LiveRun run;
    run.runId = std::move(runId);
    run.status = std::move(status);
    return run;
}

void LiveRun::mergeToolNames(const QList<QString> &names)
{
    for (const QString &name : names) {
        if (!toolNames.contains(name))
            toolNames.append(name);
    }
}

} // namespace velko
