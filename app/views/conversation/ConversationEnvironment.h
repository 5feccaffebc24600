#pragma once

// What the conversation window's views take from the window that places
// them: the window's workspace session (none for a window without one), the
// screen reader, the error views' hooks, the window's undo stack and the
// clock the ended bar and a hire's presence are read against.
//
//   velko::ConversationEnvironment environment;
//   environment.workspace = session;
//   environment.announcer = scene.announcer;
//   auto *view = new velko::ConversationView(model, selection, title, agentName, std::nullopt,
//                                            connectivity, environment, parent);

#include "app/views/components/ErrorViewEnvironment.h"

#include <QtCore/QDateTime>

#include <functional>
#include <memory>

class QUndoStack;

namespace velko {

class AccessibilityAnnouncer;
class WorkspaceSession;

struct ConversationEnvironment
{
    // The window's workspace session; the window owns it and outlives the view.
    std::weak_ptr<WorkspaceSession> workspace;
    // Speaks run events and banner errors; none speaks nothing.
    AccessibilityAnnouncer *announcer = nullptr;
    // The sign-in hooks and settings openers the error actions use.
    ErrorViewEnvironment errors;
    // Takes the undo step of removing a queued follow-up; none makes it final.
    QUndoStack *undoStack = nullptr;
    // The current time; the system clock when empty.
    std::function<QDateTime()> now;

    QDateTime currentTime() const { return now ? now() : QDateTime::currentDateTimeUtc(); }
};

} // namespace velko
