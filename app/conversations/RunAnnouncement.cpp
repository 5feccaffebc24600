#include "app/conversations/RunAnnouncement.h"

#include "app/platform/AccessibilityAnnouncer.h"

#include <QtCore/QCoreApplication>

namespace velko {

QString RunAnnouncement::decisionText(const PendingDecision &pending, const QString &agentName)
{
    constexpr char context[] = "RunAnnouncement";
    if (pending.is<PendingDecision::Approval>())
        return QCoreApplication::translate(context, "%1 needs your approval", "Screen-reader announcement")
            .arg(agentName);
    if (pending.is<PendingDecision::Question>())
        return QCoreApplication::translate(context, "%1 asks you a question", "Screen-reader announcement")
            .arg(agentName);
    if (pending.is<PendingDecision::Integration>())
        return QCoreApplication::translate(context, "%1 needs a service connected", "Screen-reader announcement")
            .arg(agentName);
    return QCoreApplication::translate(context, "The run is paused", "Screen-reader announcement");
}

std::optional<RunAnnouncement> RunAnnouncement::forChange(const State &before, const State &after,
                                                          const QString &agentName,
                                                          const std::optional<RunOutcome> &lastOutcome)
{
    if (before.model != after.model)
        return std::nullopt;
    if (after.pending) {
        if (before.pending == after.pending && before.runId == after.runId)
            return std::nullopt;
        return RunAnnouncement{decisionText(*after.pending, agentName), true};
    }
    if (before.runId && !after.runId) {
        if (lastOutcome)
            return RunAnnouncement{lastOutcome->title(), false};
        return RunAnnouncement{QCoreApplication::translate("RunAnnouncement", "%1 replied",
                                                           "Screen-reader announcement when a reply finished")
                                   .arg(agentName),
                               false};
    }
    return std::nullopt;
}

void RunAnnouncement::post(AccessibilityAnnouncer &announcer) const
{
    announcer.announce(text,
                       urgent ? AccessibilityAnnouncer::Priority::high : AccessibilityAnnouncer::Priority::normal);
}

} // namespace velko
