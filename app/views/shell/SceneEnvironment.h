#pragma once

#include "app/views/shell/WorkspaceViews.h"

namespace velko {

class AccessibilityAnnouncer;
class AppModel;
class CallbackRouter;
class RemoteImageLoader;
class TaskRegistry;
class WindowGrabbing;
struct HireSheetEnvironment;

// What the windows of a scene take from the application, handed down from
// where the application is made: the views read it, never make it. Each
// pointer outlives the scene.
struct SceneEnvironment
{
    // The one root model of the process.
    AppModel *model = nullptr;
    // Speaks run announcements through the screen reader.
    AccessibilityAnnouncer *announcer = nullptr;
    // Where the addresses the browser returns to (web sign-in, service
    // sign-ins, checkout) are routed.
    CallbackRouter *callbacks = nullptr;
    // Pictures from the web (https only), such as the hire catalog's icons.
    RemoteImageLoader *images = nullptr;
    // Work that must finish after the sheet that started it closed.
    TaskRegistry *tasks = nullptr;
    // Captures windows for the composer's window screenshots; none turns them off.
    WindowGrabbing *windowGrabbing = nullptr;
    // The feature views a company's main window places (sidebar, detail,
    // inspector); empty factories get placeholders.
    WorkspaceViews views = WorkspaceViews::standard();
};

// The part of the hire sheet's environment the scene knows (icons, the
// screen reader, the task registry); the window adds its company's client,
// catalog and directory.
HireSheetEnvironment hireSheetEnvironment(const SceneEnvironment &scene);

} // namespace velko
