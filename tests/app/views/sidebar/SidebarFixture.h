#pragma once

// The sidebar's tests: a workspace session against the loopback platform,
// which lists the conversations (main list, pinned, archive) and projects
// the test gives and answers session updates; and a SidebarView made as the
// main window makes it, with an undo stack and an in-memory defaults store.

#include "app/conversations/ConversationListModel.h"
#include "app/conversations/ProjectListModel.h"
#include "app/conversations/ReadState.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/decisions/WorkspaceFeed.h"
#include "app/decisions/WorkspaceInbox.h"
#include "app/foundation/runtime/NotificationBus.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/platform/NetworkPath.h"
#include "app/platform/Preferences.h"
#include "app/views/sidebar/SidebarView.h"
#include "tests/app/conversations/ConversationListTesting.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/app/ModelClientTest.h"
#include "tests/support/doubles/PreferencesStorageDouble.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUuid>
#include <QtGui/QUndoStack>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTreeView>

#include <mutex>

namespace sidebartest {

using velko::ConversationSelection;
using velko::SidebarItemModel;
using velko::SidebarNode;
using velko::SidebarRowKind;
using velko::SidebarView;
using velko::WorkspaceSession;
using velko::test::RecordedRequest;
using velko::test::ScriptedReply;

// A moment `daysAgo` days before today, at `hour` o'clock local time, as the platform writes it.
inline QByteArray sidebarStamp(int daysAgo, int hour = 9)
{
    const QDateTime local(QDate::currentDate().addDays(-daysAgo), QTime(hour, 0));
    return local.toUTC().toString(Qt::ISODate).toUtf8();
}

// One conversation of the platform's list; `extra` members follow (",\"pinned\":true").
inline QByteArray sidebarItem(const QByteArray &id, const QByteArray &title, int daysAgo, const QByteArray &extra = {},
                              const QByteArray &agent = "head", const QByteArray &preview = {})
{
    QByteArray item = R"({"session_id":")" + id + R"(","tenant_id":"t1","agent_id":")" + agent
                      + R"(","status":"active","updated_at":")" + sidebarStamp(daysAgo) + R"(","created_at":")"
                      + sidebarStamp(daysAgo + 1) + R"(","metadata":{"title":")" + title + R"("})";
    if (!preview.isEmpty())
        item += R"(,"last_message":")" + preview + "\"";
    return item + extra + "}";
}

inline QByteArray sidebarProject(const QByteArray &id, const QByteArray &name)
{
    return R"({"project_id":")" + id + R"(","tenant_id":"t1","name":")" + name
           + R"(","created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-02T00:00:00Z"})";
}

class SidebarTest : public velko::test::ModelClientTest
{
protected:
    void SetUp() override
    {
        workspaceId = QStringLiteral("w-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        server.on("GET", "/api/v1/sessions", [this](const RecordedRequest &request) {
            std::lock_guard lock(mutex);
            return velko::test::sessionListing(mainItems, pinnedItems, archivedItems)(request);
        });
        server.on("GET", "/api/v1/projects", [this](const RecordedRequest &) {
            std::lock_guard lock(mutex);
            QByteArray joined;
            for (const QByteArray &p : projectItems)
                joined += (joined.isEmpty() ? "" : ",") + p;
            return ScriptedReply::json(200, R"({"items":[)" + joined + R"(],"total":)"
                                                + QByteArray::number(projectItems.size()) + R"(,"archived_count":0})");
        });
        const QRegularExpression oneSession(QStringLiteral("^/api/v1/sessions/[^/]+$"));
        server.onMatch("PUT", oneSession, [this](const RecordedRequest &request) {
            std::lock_guard lock(mutex);
            const QByteArray id = request.path.mid(request.path.lastIndexOf('/') + 1);
            if (failingUpdates > 0) {
                --failingUpdates;
                return ScriptedReply::json(503, R"({"detail":"busy"})");
            }
            return ScriptedReply::json(200, R"({"session_id":")" + id
                                                + R"(","tenant_id":"t1","agent_id":"head","status":"active",)"
                                                  R"("updated_at":")"
                                                + sidebarStamp(0, 8) + "\"}");
        });
        server.onMatch("DELETE", oneSession, {ScriptedReply::json(204, {})});
        server.onMatch("GET", QRegularExpression("^/api/v1/sessions/[^/]+/events$"),
                       {ScriptedReply::stream({}, velko::test::StreamEnd::Silent)});
        server.onMatch("GET", QRegularExpression("^/api/v1/sessions/[^/]+/messages$"),
                       {ScriptedReply::json(200, R"({"messages":[],"items":[],"total":0})")});
        server.onMatch("GET", QRegularExpression("^/api/v1/runs.*"),
                       {ScriptedReply::stream({}, velko::test::StreamEnd::Silent)});
    }

    void onTearDown() override { closeSidebar(); }

    // Closes the sidebar and tears the session down (before a platform of the test's own stops).
    void closeSidebar()
    {
        delete sidebar;
        sidebar = nullptr;
        if (session)
            session->tearDown();
        session.reset();
        if (inbox)
            inbox->stop();
        inbox.reset();
    }

    velko::Identity identity(velko::WorkspaceRole role = velko::WorkspaceRole::admin(),
                             QSet<QString> scopes = {QStringLiteral("*")}) const
    {
        velko::Identity id;
        id.workspace.id = workspaceId;
        id.workspace.name = QStringLiteral("Acme");
        id.workspace.headAgentId = QStringLiteral("head");
        id.role = role;
        id.scopes = std::move(scopes);
        return id;
    }

    // Starts a session for `who` and shows its sidebar.
    void show(const velko::Identity &who, std::optional<ConversationSelection> selecting = std::nullopt)
    {
        session = velko::makeModel<WorkspaceSession>(
            who, theClient, connectivity, inbox, std::nullopt, preferences, []() {}, bus);
        auto started = drive<velko::AppError>(session->start(selecting));
        ASSERT_TRUE(started.value) << "the session did not start";
        velko::SidebarEnvironment environment;
        environment.preferences = preferences;
        environment.undoStack = &undo;
        environment.openInNewWindow = [this](const ConversationSelection &s) { openedWindows.append(s); };
        environment.storeFilter = [this](velko::SidebarFilter f) { storedFilters.append(f); };
        sidebar = new SidebarView(session, environment);
        sidebar->resize(300, 640);
        sidebar->show();
        settleSidebar();
    }
    void show() { show(identity()); }

    // Lets the sidebar take up every change.
    void settleSidebar()
    {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (sidebar && sidebar->itemModel()->isRebuildPending())
                sidebar->itemModel()->rebuild();
        }
    }

    SidebarItemModel *rows() const { return sidebar->itemModel(); }
    QTreeView *tree() const { return sidebar->list(); }

    // The rows as they are shown: titles of unfolded sections' rows, "#" before a header.
    QStringList shownRows() const
    {
        QStringList shown;
        QModelIndex index = tree()->model()->index(0, 0);
        while (index.isValid()) {
            const SidebarNode *node = rows()->node(index);
            const QString title = index.data(Qt::DisplayRole).toString();
            shown.append(node->kind == SidebarRowKind::header ? QStringLiteral("# ") + title : title);
            index = tree()->indexBelow(index);
        }
        return shown;
    }

    // The rename field on screen, if any.
    QLineEdit *renameField() const
    {
        for (QLineEdit *field : tree()->findChildren<QLineEdit *>()) {
            if (field->isVisible())
                return field;
        }
        return nullptr;
    }

    QModelIndex rowOf(const QString &conversationId) const { return rows()->indexForConversation(conversationId); }

    void click(const QModelIndex &index, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        ASSERT_TRUE(index.isValid());
        tree()->scrollTo(index);
        const QRect rect = tree()->visualRect(index);
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, modifiers, rect.center());
        settleSidebar();
    }

    QList<RecordedRequest> putsTo(const QByteArray &id) const
    {
        return server.requestsTo("PUT", "/api/v1/sessions/" + id);
    }

    QString workspaceId;
    std::mutex mutex;
    QList<QByteArray> mainItems;
    QList<QByteArray> pinnedItems;
    QList<QByteArray> archivedItems;
    QList<QByteArray> projectItems;
    int failingUpdates = 0;
    vrax::VRAXClient theClient = makeClient();
    std::shared_ptr<velko::ConnectivityMonitor> connectivity =
        velko::makeModel<velko::ConnectivityMonitor>(true, nullptr);
    std::shared_ptr<velko::Preferences> preferences =
        std::make_shared<velko::Preferences>(std::make_unique<velko::test::PreferencesStorageDouble>());
    std::shared_ptr<velko::NotificationBus> bus = std::make_shared<velko::NotificationBus>();
    std::shared_ptr<velko::WorkspaceInbox> inbox;
    std::shared_ptr<WorkspaceSession> session;
    SidebarView *sidebar = nullptr;
    QUndoStack undo;
    QList<ConversationSelection> openedWindows;
    QList<velko::SidebarFilter> storedFilters;
};

} // namespace sidebartest
