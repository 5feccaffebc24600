#pragma once

// A project as the sidebar, its rows and its menus see it. Made from the
// platform's project record; two items are equal when all four fields are.

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <cstddef>
#include <optional>

namespace vrax {
struct Project;
}

namespace velko {

struct ProjectItem
{
    QString id;
    QString name;                        // as the platform last confirmed it
    std::optional<QDateTime> archivedAt; // absent for a live project
    std::optional<QDateTime> updatedAt;

    // A missing, empty or unreadable time is absent.
    static ProjectItem fromProject(const vrax::Project &project);

    friend bool operator==(const ProjectItem &, const ProjectItem &) = default;
};

size_t qHash(const ProjectItem &item, size_t seed = 0);

} // namespace velko
