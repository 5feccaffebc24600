#include "app/conversations/SidebarFoldState.h"

#include "app/conversations/ProjectListModel.h"
#include "app/platform/Preferences.h"

#include <QtCore/QStringList>

#include <algorithm>

namespace velko {

const QString SidebarFoldState::archiveGroupId = QStringLiteral("conversation-archive");
const QString SidebarFoldState::archivedProjectsGroupId = QStringLiteral("archived");

QString SidebarFoldState::collapsedSectionsKey(const QString &workspaceId)
{
    return QStringLiteral("sidebar.collapsedSections.") + workspaceId;
}

QString SidebarFoldState::expandedGroupsKey(const QString &workspaceId)
{
    return QStringLiteral("sidebar.expandedProjects.") + workspaceId;
}

QSet<QString> SidebarFoldState::decode(const QString &text)
{
    QSet<QString> ids;
    for (const QString &piece : text.split(u',', Qt::SkipEmptyParts))
        ids.insert(piece);
    return ids;
}

QString SidebarFoldState::encode(const QSet<QString> &ids)
{
    QStringList sorted(ids.cbegin(), ids.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted.join(u',');
}

SidebarFoldState::SidebarFoldState(std::shared_ptr<Preferences> preferences, QString workspaceId)
    : m_preferences(std::move(preferences)), m_workspaceId(std::move(workspaceId))
{
}

QSet<QString> SidebarFoldState::collapsedSections() const
{
    if (!m_preferences)
        return {};
    return decode(m_preferences->stringValue(collapsedSectionsKey(m_workspaceId)).value_or(QString()));
}

QSet<QString> SidebarFoldState::expandedGroups() const
{
    if (!m_preferences)
        return {};
    return decode(m_preferences->stringValue(expandedGroupsKey(m_workspaceId)).value_or(QString()));
}

bool SidebarFoldState::setSectionFolded(const QString &id, bool folded)
{
    return setMember(collapsedSectionsKey(m_workspaceId), id, folded);
}

bool SidebarFoldState::setGroupExpanded(const QString &id, bool expanded)
{
    return setMember(expandedGroupsKey(m_workspaceId), id, expanded);
}

bool SidebarFoldState::setMember(const QString &key, const QString &id, bool member)
{
    if (!m_preferences || id.isEmpty())
        return false;
    QSet<QString> ids = decode(m_preferences->stringValue(key).value_or(QString()));
    if (ids.contains(id) == member)
        return false;
    if (member)
        ids.insert(id);
    else
        ids.remove(id);
    m_preferences->setValue(key, encode(ids));
    return true;
}

void SidebarFoldState::pruneExpandedProjects(const ProjectListModel &projects)
{
    if (!m_preferences || projects.isUnavailable() || !projects.live().isLoaded() || !projects.archived().isLoaded())
        return;
    const QSet<QString> known = projects.knownProjectIds();
    const QSet<QString> expanded = expandedGroups();
    QSet<QString> kept;
    for (const QString &id : expanded) {
        if (known.contains(id) || id == archiveGroupId || id == archivedProjectsGroupId)
            kept.insert(id);
    }
    if (kept.size() != expanded.size())
        m_preferences->setValue(expandedGroupsKey(m_workspaceId), encode(kept));
}

void SidebarFoldState::removeCollapsedSections(const QSet<QString> &stale)
{
    if (!m_preferences || stale.isEmpty())
        return;
    const QSet<QString> collapsed = collapsedSections();
    const QSet<QString> kept = collapsed - stale;
    if (kept.size() != collapsed.size())
        m_preferences->setValue(collapsedSectionsKey(m_workspaceId), encode(kept));
}

} // namespace velko
