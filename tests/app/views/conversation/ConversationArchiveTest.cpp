// "Unarchive Conversation" takes this one conversation out of the Archive by
// its own write: it never goes through the window's shared archive request,
// which the sidebar carries out on whatever it has selected.
#include "app/views/conversation/ConversationView.h"

#include "app/conversations/ConversationListModel.h"
#include "tests/app/conversations/WorkspaceSessionFixture.h"

#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

using namespace sessiontest;
using velko::ConversationView;

namespace {

class ConversationArchiveTest : public WorkspaceSessionTest
{
protected:
    velko::ConversationSummary summary(const QString &id, bool archived)
    {
        velko::ConversationSummary s;
        s.id = id;
        s.title = QStringLiteral("Chat ") + id;
        s.agentId = QStringLiteral("a1");
        s.isArchived = archived;
        return s;
    }
};

TEST_F(ConversationArchiveTest, UnarchiveWritesOnlyThisConversationAndNeverTheSharedArchiveRequest)
{
    listItems = {listedConversation("c1"), listedConversation("c2")};
    server.on("PUT", "/api/v1/sessions/c1", ScriptedReply::json(200, R"({"updated_at":"2026-01-02T10:00:00Z"})"));
    server.on("PUT", "/api/v1/sessions/c2", ScriptedReply::json(200, R"({"updated_at":"2026-01-02T10:00:00Z"})"));
    auto session = make();
    start(session, ConversationSelection::session(QStringLiteral("c1")));
    session->list()->upsert(summary(QStringLiteral("c1"), true));
    // Elsewhere (the sidebar), another conversation is the one selected for list actions.
    const auto other = session->list()->summary(QStringLiteral("c2"));
    ASSERT_TRUE(other);

    auto model = session->model(ConversationSelection::session(QStringLiteral("c1")));
    ASSERT_TRUE(model);
    velko::ConversationEnvironment environment;
    environment.workspace = session;
    ConversationView view(model, ConversationSelection::session(QStringLiteral("c1")), QStringLiteral("Chat c1"),
                          QStringLiteral("Agent"), std::nullopt, connectivity, environment);
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(view.archivedBanner()->isVisibleTo(&view));

    QTest::mouseClick(view.unarchiveButton(), Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return !view.archivedBanner()->isVisibleTo(&view); }))
        << "the banner goes once the list says it is no longer archived";
    const auto writes = server.requestsTo("PUT", "/api/v1/sessions/c1");
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0].body, R"({"archived":false})");
    EXPECT_TRUE(server.requestsTo("PUT", "/api/v1/sessions/c2").isEmpty()) << "no other conversation is touched";
    EXPECT_FALSE(session->archiveRequest()) << "the shared request would archive the sidebar's selection";
    EXPECT_FALSE(session->list()->summary(QStringLiteral("c1"))->isArchived);
    EXPECT_FALSE(session->list()->summary(QStringLiteral("c2"))->isArchived);
}

TEST_F(ConversationArchiveTest, FailedUnarchiveShowsOnTheConversationAndKeepsTheBanner)
{
    listItems = {listedConversation("c1")};
    server.on("PUT", "/api/v1/sessions/c1", ScriptedReply::json(500, R"({"detail":"down"})"));
    auto session = make();
    start(session, ConversationSelection::session(QStringLiteral("c1")));
    session->list()->upsert(summary(QStringLiteral("c1"), true));
    auto model = session->model(ConversationSelection::session(QStringLiteral("c1")));
    velko::ConversationEnvironment environment;
    environment.workspace = session;
    ConversationView view(model, ConversationSelection::session(QStringLiteral("c1")), QStringLiteral("Chat c1"),
                          QStringLiteral("Agent"), std::nullopt, connectivity, environment);
    view.show();
    QTest::mouseClick(view.unarchiveButton(), Qt::LeftButton);
    EXPECT_FALSE(view.unarchiveButton()->isEnabled()) << "busy while the write runs";
    ASSERT_TRUE(spin([&] { return model->actionError().has_value(); }));
    EXPECT_TRUE(view.archivedBanner()->isVisibleTo(&view));
    EXPECT_TRUE(view.unarchiveButton()->isEnabled());
}

} // namespace
