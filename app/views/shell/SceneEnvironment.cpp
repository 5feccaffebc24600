#include "app/views/shell/SceneEnvironment.h"

#include "app/views/agents/HireAgentSheet.h"

namespace velko {

HireSheetEnvironment hireSheetEnvironment(const SceneEnvironment &scene)
{
    HireSheetEnvironment environment;
    environment.icons = scene.images;
    environment.views.announcer = scene.announcer;
    environment.views.tasks = scene.tasks;
    return environment;
}

} // namespace velko
