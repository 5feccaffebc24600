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

#include "app/conversations/ComposerActionModel.h"
#include "app/shell/FocusedActions.h"
#include "app/views/components/ErrorViewEnvironment.h"
#include "app/views/conversation/ConversationExportFlow.h"
#include "app/views/markdown/MarkdownEnvironment.h"

#include <QtCore/QDateTime>

#include <functional>
#include <memory>

class QDialog;
class QUndoStack;
class QWidget;

namespace velko {

class AccessibilityAnnouncer;
class AgentConfiguration;
class ContextualConnectionModel;
class ConversationModel;
class NotificationBus;
class WindowScreenshotCapturing;
class WorkspaceSession;

// The sheets of other features that the conversation's tools open; a sheet
// the window does not offer leaves its command without effect.
struct ConversationToolSheets
{
    // The agent's settings at a section.
    std::function<QDialog *(const std::shared_ptr<AgentConfiguration> &, AgentConfigurationSection, QWidget *parent)>
        agentSettings;
    // "Remember" or "Schedule Task" for the conversation, starting from a text.
    std::function<QDialog *(ComposerActionModel::Kind, const std::shared_ptr<ConversationModel> &,
                            const QString &content, QWidget *parent)>
        composerAction;
    // "Connect a Service" for the conversation's agent and its waiting run,
    // with the agent's name; the model is closed once the sheet and the
    // presentation let it go.
    std::function<QDialog *(const std::shared_ptr<ContextualConnectionModel> &, const QString &agentName,
                            QWidget *parent)>
        connectService;
};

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
    // The application's in-process notifications (export, composer commands).
    NotificationBus *bus = nullptr;
    // Captures a window for the "screenshot" command; none turns the command off.
    WindowScreenshotCapturing *screenshots = nullptr;
    ConversationToolSheets sheets;
    // Asks where to save an export; the desktop's save panel when empty.
    ConversationExportFlow::Chooser chooseExportDestination;
    // How the transcript draws replies (text scale, pictures, link policy).
    MarkdownEnvironment markdown;
    // The person's choice to see tool calls, tool output and reasoning.
    bool showsAgentDetails = false;
    // The conversation is with the company's Head Agent.
    bool isWithHeadAgent = true;
    // The current time; the system clock when empty.
    std::function<QDateTime()> now;

    QDateTime currentTime() const { return now ? now() : QDateTime::currentDateTimeUtc(); }
};

} // namespace velko
