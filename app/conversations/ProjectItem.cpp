#include "app/conversations/ProjectItem.h"

#include "app/foundation/text/DateText.h"

#include "sdk/schema/types/Project.h"

#include <QtCore/QHashFunctions>

namespace velko {

ProjectItem ProjectItem::fromProject(const vrax::Project &project)
{
    return ProjectItem{project.projectId, project.name, parseISO8601Date(project.archivedAt),
                       parseISO8601Date(project.updatedAt)};
}

size_t qHash(const ProjectItem &item, size_t seed)
{
    return qHashMulti(seed, item.id, item.name, item.archivedAt.has_value(),
                      item.archivedAt ? item.archivedAt->toMSecsSinceEpoch() : 0, item.updatedAt.has_value(),
                      item.updatedAt ? item.updatedAt->toMSecsSinceEpoch() : 0);
}

} // namespace velko
