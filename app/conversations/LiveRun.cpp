#include "app/conversations/LiveRun.h"

namespace velko {

LiveRun LiveRun::started(QString runId, RunStatusValue status)
{
    LiveRun run;
    run.runId = std::move(runId);
    run.status = std::move(status);
    return run;
}

bool LiveRun::hasEnded() const
{
    using K = RunStatusValue::Kind;
    switch (status.kind()) {
    case K::completed:
    case K::failed:
    case K::cancelled:
    case K::timeout:
    case K::guardrailBlocked:
    case K::rejected:
        return true;
    default:
        return false;
    }
}

void LiveRun::mergeToolNames(const QList<QString> &names)
{
    for (const QString &name : names) {
        if (!toolNames.contains(name))
            toolNames.append(name);
    }
}

} // namespace velko

#include "app/conversations/RunEvent.h"

namespace velko {

namespace {

template <class... F>
struct Overloaded : F...
{
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace

void LiveRun::apply(const RunEvent &event)
{
    using K = RunStatusValue::Kind;
    auto setStatus = [this](K kind) { status = RunStatusValue(kind); };
    std::visit(Overloaded{
                   [&](const RunEvent::Connected &e) {
                       if (e.status)
                           status = *e.status;
                   },
                   [&](const RunEvent::Started &) { setStatus(K::running); },
                   [&](const RunEvent::StepStarted &e) {
                       setStatus(K::running);
                       // A step without a number leaves no stale number behind.
                       stepIndex = e.index;
                   },
                   [&](const RunEvent::Chunk &e) {
                       switch (e.kind) {
                       case RunEvent::ChunkKind::content:
                           activity = Activity::writing;
                           break;
                       case RunEvent::ChunkKind::thinking:
                           if (activity != Activity::writing)
                               activity = Activity::thinking;
                           break;
                       case RunEvent::ChunkKind::toolCall:
                           activity = Activity::usingTools;
                           break;
                       case RunEvent::ChunkKind::other:
                           break;
                       }
                   },
                   [&](const RunEvent::ToolActivity &e) {
                       mergeToolNames(e.names);
                       activity = Activity::usingTools;
                   },
                   [&](const RunEvent::StepCompleted &e) {
                       if (e.toolNames.isEmpty())
                           return;
                       mergeToolNames(e.toolNames);
                       activity = Activity::usingTools;
                   },
                   [&](const RunEvent::Step &e) {
                       step = e.text;
                       if (activity != Activity::writing)
                           activity = Activity::usingTools;
                   },
                   [&](const RunEvent::Status &e) {
                       status = e.status;
                       if (status.is(K::queued) || status.is(K::running))
                           pending.reset();
                       else if (status.is(K::paused))
                           pending = PendingDecision(PendingDecision::Paused{});
                       else if (status.is(K::authRequired))
                           pending = PendingDecision(PendingDecision::Integration{});
                   },
                   [&](const RunEvent::AwaitingApproval &e) {
                       setStatus(K::awaitingApproval);
                       pending = PendingDecision(PendingDecision::Approval{e.calls});
                   },
                   [&](const RunEvent::AwaitingInput &e) {
                       setStatus(K::awaitingInput);
                       pending = PendingDecision(PendingDecision::Question{e.question, e.options});
                   },
                   [&](const RunEvent::Completed &) { setStatus(K::completed); },
                   [&](const RunEvent::Failed &e) {
                       setStatus(K::failed);
                       failure = e.failure;
                   },
                   [&](const RunEvent::Cancelled &) { setStatus(K::cancelled); },
                   [&](const RunEvent::Done &) {},
                   [&](const RunEvent::Affect &) {},
                   [&](const RunEvent::Context &) {},
                   [&](const RunEvent::Ignored &) {},
               },
               event.value);
}

} // namespace velko
