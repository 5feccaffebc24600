#pragma once

// What the conversation window hands its composer besides the conversation
// model: the agent's name, the selection the composer belongs to, the
// notification bus, the workspace's identity and agents, the file store, the
// names "@" offers, and the window's hooks (undo, file previews, the company
// file picker, pause and refine). Tests build the struct they need.

#include "app/auth/Identity.h"
#include "app/conversations/ConversationSelection.h"
#include "app/views/components/ErrorViewEnvironment.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>

class QUndoStack;

namespace velko {

class AccessibilityAnnouncer;
class AgentConfiguration;
class FileDirectory;
class NotificationBus;
class WorkspaceFiles;
class WorkspaceSession;
struct WorkspaceFileItem;

// What the composer reads of the window's workspace session.
struct ComposerWorkspace
{
    Identity identity;
    // Whether the agent is a hired agent that runs on a person's machine.
    std::function<bool(const QString &agentId)> agentHasHire;
    // The agent's configuration model, made on first use; none without one.
    std::function<std::shared_ptr<AgentConfiguration>(const QString &agentId)> agentConfiguration;

    // The session's identity, hires and configurations, held weakly.
    static ComposerWorkspace of(const std::shared_ptr<WorkspaceSession> &session);
};

// One pick of company files for the composer: it counts only while the
// composer still shows the same conversation in the same workspace
// (isCurrent); `add` attaches the chosen files through the composer's checks
// and closes the pick, `cancel` closes it.
struct ComposerWorkspacePick
{
    std::function<bool()> isCurrent;
    std::function<void(const QList<WorkspaceFileItem> &items, const WorkspaceFiles &catalog)> add;
    std::function<void()> cancel;
};

struct ComposerEnvironment
{
    QString agentName;
    // The window selection the composer belongs to (focus requests name it).
    std::optional<ConversationSelection> selection;
    // Command requests go out through it; attach requests come in.
    QPointer<NotificationBus> bus;
    std::optional<ComposerWorkspace> workspace;
    std::shared_ptr<FileDirectory> fileStore;
    bool canReadFiles = false;
    std::optional<QString> workspaceName;
    // The names "@" offers, and further names a mention routes to.
    QStringList mentionableAgents;
    QStringList mentionRoutingNames;
    QUndoStack *undoStack = nullptr;
    AccessibilityAnnouncer *announcer = nullptr;
    ErrorViewEnvironment errors;
    // Shows a local file in the window's preview; none offers no preview.
    std::function<void(const QString &path)> previewFile;
    // Presents the company-file picker for a pick; none offers no company files.
    std::function<void(const ComposerWorkspacePick &pick)> presentWorkspacePicker;
    // Pauses the run for a note (the window's refinement sheet); none offers no pause.
    std::function<void()> pauseAndRefine;
    // Why no window screenshot can be taken here (asked each time the menu
    // opens); none, or an empty answer, when capturing works.
    std::function<std::optional<QString>()> screenshotUnavailableReason;
};

} // namespace velko
