#pragma once

namespace velko {

class AccessibilityAnnouncer;
class AppModel;

// What the windows of a scene take from the application, handed down from
// where the application is made: the views read it, never make it.
struct SceneEnvironment
{
    // The one root model of the process. Outlives the scene.
    AppModel *model = nullptr;
    // Speaks run announcements through the screen reader. Outlives the scene.
    AccessibilityAnnouncer *announcer = nullptr;
};

} // namespace velko
