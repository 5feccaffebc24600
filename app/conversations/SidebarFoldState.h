#pragma once

// Which sidebar sections are folded and which groups are unfolded, kept in
// the user defaults for one workspace, so every window of that company
// folds alike and another company's folds are never touched:
//
//   "sidebar.collapsedSections.<workspace>"  folded sections ("pinned", "projects", "today", "month-2025-3"…)
//   "sidebar.expandedProjects.<workspace>"   unfolded groups (project ids, "archived", "conversation-archive")
//
// Each holds a set of identifiers as one text, sorted ascending and joined by
// ","; reading drops empty pieces. A change writes only when the set's
// membership changes.
//
//   SidebarFoldState folds(preferences, identity.workspace.id);
//   folds.setSectionFolded("pinned", true);
//   folds.pruneExpandedProjects(*projects);       // once the projects have loaded
//
// Main thread only.

#include <QtCore/QSet>
#include <QtCore/QString>

#include <memory>

namespace velko {

class Preferences;
class ProjectListModel;

class SidebarFoldState
{
public:
    static QString collapsedSectionsKey(const QString &workspaceId);
    static QString expandedGroupsKey(const QString &workspaceId);
    // The group of the archive section and of the archived projects: never pruned.
    static const QString archiveGroupId;
    static const QString archivedProjectsGroupId;

    static QSet<QString> decode(const QString &text);
    static QString encode(const QSet<QString> &ids);

    SidebarFoldState(std::shared_ptr<Preferences> preferences, QString workspaceId);

    const QString &workspaceId() const { return m_workspaceId; }
    Preferences *preferences() const { return m_preferences.get(); }

    QSet<QString> collapsedSections() const;
    QSet<QString> expandedGroups() const;
    bool isSectionFolded(const QString &id) const { return collapsedSections().contains(id); }
    bool isGroupExpanded(const QString &id) const { return expandedGroups().contains(id); }
    // True when the stored set changed.
    bool setSectionFolded(const QString &id, bool folded);
    bool setGroupExpanded(const QString &id, bool expanded);

    // Forgets unfolded projects the workspace no longer has. Acts only on a
    // successful read of both the live and the archived projects: while they
    // load, after a failure, or when projects are unavailable, nothing is
    // known to be gone.
    void pruneExpandedProjects(const ProjectListModel &projects);
    void removeCollapsedSections(const QSet<QString> &stale);

private:
    bool setMember(const QString &key, const QString &id, bool member);

    std::shared_ptr<Preferences> m_preferences;
    QString m_workspaceId;
};

} // namespace velko
