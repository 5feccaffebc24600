#include "app/conversations/SidebarFoldState.h"
#include "app/conversations/ProjectListModel.h"
#include "app/platform/Preferences.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/app/ModelClientTest.h"
#include "tests/support/doubles/PreferencesStorageDouble.h"

#include <gtest/gtest.h>

using velko::ProjectItem;
using velko::ProjectListModel;
using velko::SidebarFoldState;

namespace {

class SidebarFoldStateTest : public velko::test::ModelClientTest
{
protected:
    void onTearDown() override { projects.reset(); }

    QString stored(const QString &key) const
    {
        return preferences->stringValue(key).value_or(QStringLiteral("<none>"));
    }

    void serveProjects(int liveStatus, const QByteArray &liveIds)
    {
        QByteArray items;
        for (const QByteArray &id : liveIds.split(',')) {
            if (id.isEmpty())
                continue;
            items += QByteArray(items.isEmpty() ? "" : ",") + R"({"project_id":")" + id
                     + R"(","tenant_id":"t1","name":")" + id
                     + R"(","created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-02T00:00:00Z"})";
        }
        server.on("GET", "/api/v1/projects",
                  velko::test::ScriptedReply::json(
                      liveStatus, liveStatus == 200 ? R"({"items":[)" + items + R"(],"total":0,"archived_count":0})"
                                                    : QByteArray(R"({"detail":"no"})")));
    }

    std::shared_ptr<velko::Preferences> preferences =
        std::make_shared<velko::Preferences>(std::make_unique<velko::test::PreferencesStorageDouble>());
    std::shared_ptr<ProjectListModel> projects;
};

} // namespace

TEST_F(SidebarFoldStateTest, SetsAreStoredSortedAndWrittenOnlyWhenMembershipChanges)
{
    SidebarFoldState folds(preferences, QStringLiteral("w1"));
    EXPECT_TRUE(folds.setSectionFolded(QStringLiteral("projects"), true));
    EXPECT_TRUE(folds.setSectionFolded(QStringLiteral("pinned"), true));
    EXPECT_FALSE(folds.setSectionFolded(QStringLiteral("pinned"), true));
    EXPECT_EQ(stored(SidebarFoldState::collapsedSectionsKey("w1")), "pinned,projects");
    EXPECT_TRUE(folds.setSectionFolded(QStringLiteral("projects"), false));
    EXPECT_EQ(stored(SidebarFoldState::collapsedSectionsKey("w1")), "pinned");

    EXPECT_EQ(SidebarFoldState::decode(QStringLiteral(",b,,a,")), QSet<QString>({"a", "b"}));
    EXPECT_TRUE(SidebarFoldState::decode(QString()).isEmpty());
}

// Two companies fold their own sections and unfold their own projects: what
// one window does in one company never changes the other's.
TEST_F(SidebarFoldStateTest, EachWorkspaceKeepsItsOwnFolds)
{
    SidebarFoldState first(preferences, QStringLiteral("w1"));
    SidebarFoldState second(preferences, QStringLiteral("w2"));
    first.setSectionFolded(QStringLiteral("today"), true);
    first.setGroupExpanded(QStringLiteral("p-of-w1"), true);
    second.setGroupExpanded(QStringLiteral("p-of-w2"), true);

    EXPECT_EQ(first.collapsedSections(), QSet<QString>({"today"}));
    EXPECT_TRUE(second.collapsedSections().isEmpty());
    EXPECT_EQ(first.expandedGroups(), QSet<QString>({"p-of-w1"}));
    EXPECT_EQ(second.expandedGroups(), QSet<QString>({"p-of-w2"}));
}

// Unfolded projects are forgotten only once the projects were read: a failed
// read, an unavailable list or a read under way knows nothing about them.
TEST_F(SidebarFoldStateTest, ProjectsArePrunedOnlyAfterASuccessfulRead)
{
    SidebarFoldState folds(preferences, QStringLiteral("w1"));
    folds.setGroupExpanded(QStringLiteral("kept"), true);
    folds.setGroupExpanded(QStringLiteral("deleted"), true);
    folds.setGroupExpanded(SidebarFoldState::archiveGroupId, true);
    folds.setGroupExpanded(SidebarFoldState::archivedProjectsGroupId, true);
    const QString before = stored(SidebarFoldState::expandedGroupsKey("w1"));

    projects = velko::makeModel<ProjectListModel>(makeClient());
    folds.pruneExpandedProjects(*projects); // never read
    serveProjects(500, {});
    drive<velko::AppError>(projects->refresh());
    folds.pruneExpandedProjects(*projects); // failed
    EXPECT_EQ(stored(SidebarFoldState::expandedGroupsKey("w1")), before);
    serveProjects(403, {});
    drive<velko::AppError>(projects->refresh());
    ASSERT_TRUE(projects->isUnavailable());
    folds.pruneExpandedProjects(*projects); // unavailable: every id would look gone
    EXPECT_EQ(stored(SidebarFoldState::expandedGroupsKey("w1")), before);

    serveProjects(200, "kept,other");
    drive<velko::AppError>(projects->refresh());
    ASSERT_TRUE(projects->live().isLoaded());
    folds.pruneExpandedProjects(*projects);
    EXPECT_EQ(stored(SidebarFoldState::expandedGroupsKey("w1")), "archived,conversation-archive,kept");
}
