#include "tests/app/views/sidebar/SidebarFixture.h"

#include "app/conversations/ConversationModel.h"
#include "app/conversations/ConversationSearch.h"
#include "app/views/components/NativeSearchField.h"
#include "tests/support/demo/DemoPlatform.h"

#include <QtTest/QAbstractItemModelTester>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

using namespace sidebartest;

namespace {

QStringList sidebarMenuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

QAction *sidebarMenuAction(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QStringList overlayTexts(const QWidget *overlay)
{
    QStringList texts;
    for (const QLabel *label : overlay->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            texts.append(label->text());
    }
    for (const QPushButton *button : overlay->findChildren<QPushButton *>())
        texts.append(QStringLiteral("[") + button->text() + (button->isEnabled() ? "]" : " disabled]"));
    return texts;
}

} // namespace

TEST_F(SidebarTest, ShowsTheTopItemsThenPinnedThenTheConversationsByDate)
{
    mainItems = {sidebarItem("t1", "Launch plan", 0), sidebarItem("y1", "Hiring notes", 1),
                 sidebarItem("w1", "Budget review", 4)};
    pinnedItems = {sidebarItem("p1", "Weekly sync", 2, R"(,"pinned":true,"pinned_at":"2026-01-01T00:00:00Z")")};
    show();
    QAbstractItemModelTester tester(rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    EXPECT_EQ(shownRows(), QStringList({"Company", "Needs You", "Chief of Staff", "Company Settings", "# Pinned",
                                        "Weekly sync", "# Today", "Launch plan", "# Yesterday", "Hiring notes",
                                        "# Previous 7 Days", "Budget review"}));

    // Folding a section hides its rows and is remembered for the workspace.
    click(rows()->indexForKey("section:yesterday"));
    EXPECT_FALSE(shownRows().contains("Hiring notes"));
    EXPECT_EQ(sidebar->folds().collapsedSections(), QSet<QString>({"yesterday"}));
    // The folded section counts its unread conversation.
    EXPECT_EQ(rows()->indexForKey("section:yesterday").data(Qt::AccessibleDescriptionRole).toString(), "1 unread");
}

TEST_F(SidebarTest, ClickingRowsSelectsWhatTheWindowShows)
{
    mainItems = {sidebarItem("t1", "Launch plan", 0), sidebarItem("t2", "Second", 0)};
    show(identity(), ConversationSelection::company());
    QAbstractItemModelTester tester(rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    click(rowOf("t2"));
    EXPECT_EQ(session->selection(), ConversationSelection::session("t2"));
    click(rows()->indexForKey("top:settings"));
    EXPECT_EQ(session->selection(), ConversationSelection::companySettings());
    // Chief of Staff is a button, never the selected row: it opens the head agent's latest conversation.
    click(rows()->indexForKey("top:chief"));
    EXPECT_EQ(session->selection(), ConversationSelection::session("t1"));

    // The keyboard moves between selectable rows and opens the selection in a new window with Return.
    tree()->setFocus();
    QTest::keyClick(tree(), Qt::Key_Down);
    settleSidebar();
    EXPECT_EQ(session->selection(), ConversationSelection::session("t2"));
    QTest::keyClick(tree(), Qt::Key_Return);
    ASSERT_EQ(openedWindows.size(), 1);
    EXPECT_EQ(openedWindows.first(), ConversationSelection::session("t2"));
}

TEST_F(SidebarTest, AnEmptyWorkspaceSaysNoConversationsYet)
{
    show(identity(), ConversationSelection::company());
    ASSERT_TRUE(sidebar->overlay()->isVisibleTo(sidebar));
    EXPECT_EQ(overlayTexts(sidebar->overlay()),
              QStringList({"No Conversations Yet", "Start one with Ctrl+N.", "[New Conversation]"}));
}

TEST_F(SidebarTest, AViewerSeesWhyTheyCannotStartOne)
{
    show(identity(velko::WorkspaceRole::viewer(), {QStringLiteral("sessions:read")}), ConversationSelection::company());
    const QStringList texts = overlayTexts(sidebar->overlay());
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts.at(0), "No Conversations Yet");
    EXPECT_EQ(texts.at(1), *identity(velko::WorkspaceRole::viewer(), {}).conversationPermissionNote());
    EXPECT_EQ(texts.at(2), "[New Conversation disabled]");
}

TEST_F(SidebarTest, DeleteAsksFirstWithCancelAsTheDefault)
{
    mainItems = {sidebarItem("a", "Alpha", 0), sidebarItem("b", "Beta", 0), sidebarItem("c", "Gamma", 0)};
    show(identity(), ConversationSelection::session("a"));
    settleSidebar();

    tree()->setFocus();
    QTest::keyClick(tree(), Qt::Key_Delete);
    QMessageBox *box = sidebar->openDialog();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Delete “Alpha”?"));
    EXPECT_EQ(box->informativeText(),
              "The conversation, its runs and files are deleted for everyone in the company. This can't be undone.");
    EXPECT_EQ(box->defaultButton()->text(), "Cancel");
    box->defaultButton()->click();
    settleSidebar();
    EXPECT_TRUE(server.requestsTo("DELETE", "/api/v1/sessions/a").isEmpty());

    click(rowOf("b"), Qt::ControlModifier);
    QTest::keyClick(tree(), Qt::Key_Delete);
    box = sidebar->openDialog();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Delete 2 Conversations?");
    EXPECT_EQ(box->defaultButton()->text(), "Cancel");
}

TEST_F(SidebarTest, ADeveloperCannotDeleteConversations)
{
    mainItems = {sidebarItem("a", "Alpha", 0)};
    show(identity(velko::WorkspaceRole::developer()), ConversationSelection::session("a"));
    tree()->setFocus();
    QTest::keyClick(tree(), Qt::Key_Delete);
    EXPECT_FALSE(sidebar->openDialog());
    std::unique_ptr<QMenu> menu(sidebar->makeContextMenu(rowOf("a"), nullptr));
    ASSERT_TRUE(menu);
    EXPECT_EQ(sidebarMenuTexts(menu.get()),
              QStringList({"Open in New Window", "---", "Mark as Unread", "Rename…", "Pin", "Archive"}));
}

TEST_F(SidebarTest, TwoSelectedRowsAreMarkedArchivedAndBroughtBackTogether)
{
    mainItems = {sidebarItem("a", "Alpha", 0), sidebarItem("b", "Beta", 0), sidebarItem("c", "Gamma", 1)};
    show(identity(), ConversationSelection::session("a"));
    click(rowOf("b"), Qt::ControlModifier);
    EXPECT_EQ(session->selection(), ConversationSelection::session("a"));
    EXPECT_EQ(sidebar->selectedConversationIds(), QList<QString>({"a", "b"}));

    std::unique_ptr<QMenu> menu(sidebar->makeContextMenu(rowOf("b"), nullptr));
    ASSERT_TRUE(menu);
    EXPECT_EQ(sidebarMenuTexts(menu.get()),
              QStringList({"Mark 2 as Read", "Archive 2 Conversations", "---", "Delete 2 Conversations…"}));
    sidebarMenuAction(menu.get(), "Archive 2 Conversations")->trigger();
    ASSERT_TRUE(spin([&] { return putsTo("a").size() == 1 && putsTo("b").size() == 1 && undo.count() == 1; }));
    EXPECT_EQ(putsTo("a").last().body, R"({"archived":true})");
    EXPECT_EQ(undo.undoText(), "Archive");
    // Archiving the shown conversation moves the window on to the next one.
    ASSERT_TRUE(spin([&] { return session->selection() == ConversationSelection::session("c"); }));

    undo.undo();
    ASSERT_TRUE(spin([&] { return putsTo("a").size() == 2 && putsTo("b").size() == 2; }));
    EXPECT_EQ(putsTo("b").last().body, R"({"archived":false})");
    EXPECT_FALSE(undo.canRedo());
    ASSERT_TRUE(spin([&] { return !session->list()->summary("b")->isArchived; }));
}

// The menu for several conversations counts what it acts on: the selected
// rows that are shown, not those held in a folded section.
TEST_F(SidebarTest, TheSeveralMenuCountsAndActsOnTheSameConversations)
{
    mainItems = {sidebarItem("a", "Alpha", 0), sidebarItem("b", "Beta", 0), sidebarItem("c", "Gamma", 1)};
    show(identity(), ConversationSelection::session("a"));
    click(rowOf("b"), Qt::ControlModifier);
    click(rowOf("c"), Qt::ControlModifier);
    ASSERT_EQ(sidebar->selectedConversationIds().size(), 3);
    click(rows()->indexForKey("section:yesterday")); // folds "Gamma" away

    std::unique_ptr<QMenu> menu(sidebar->makeContextMenu(rowOf("a"), nullptr));
    ASSERT_TRUE(menu);
    EXPECT_EQ(sidebarMenuTexts(menu.get()).at(1), "Archive 2 Conversations");
    sidebarMenuAction(menu.get(), "Archive 2 Conversations")->trigger();
    ASSERT_TRUE(spin([&] { return undo.count() == 1; }));
    settle();
    EXPECT_EQ(putsTo("a").size(), 1);
    EXPECT_EQ(putsTo("b").size(), 1);
    EXPECT_TRUE(putsTo("c").isEmpty());
}

TEST_F(SidebarTest, RenameInPlaceEscapeCancelsReturnCommitsAndUndoPutsTheTitleBack)
{
    mainItems = {sidebarItem("a", "Alpha", 0), sidebarItem("b", "Beta", 0)};
    show(identity(), ConversationSelection::session("a"));

    session->setRenameRequest(session->list()->summary("a"));
    settleSidebar();
    auto *field = renameField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "Alpha");
    QTest::keyClicks(field, " draft");
    QTest::keyClick(field, Qt::Key_Escape);
    settleSidebar();
    EXPECT_FALSE(session->renameRequest());
    settle();
    EXPECT_TRUE(putsTo("a").isEmpty());

    session->setRenameRequest(session->list()->summary("a"));
    settleSidebar();
    field = renameField();
    ASSERT_TRUE(field);
    field->selectAll();
    QTest::keyClicks(field, "Launch plan");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(spin([&] { return undo.count() == 1; }));
    settle();
    ASSERT_EQ(putsTo("a").size(), 1);
    EXPECT_EQ(putsTo("a").first().body, R"({"metadata":{"title":"Launch plan"}})");
    EXPECT_EQ(session->list()->summary("a")->title, "Launch plan");
    EXPECT_EQ(undo.undoText(), "Rename");

    undo.undo();
    ASSERT_TRUE(spin([&] { return putsTo("a").size() == 2; }));
    EXPECT_EQ(putsTo("a").last().body, R"({"metadata":{"title":"Alpha"}})");
}

TEST_F(SidebarTest, AFailedActionOffersTryAgainWhichRepeatsIt)
{
    mainItems = {sidebarItem("a", "Alpha", 0)};
    show(identity(), ConversationSelection::session("a"));
    failingUpdates = 1;
    session->setPinRequest(session->list()->summary("a"));
    ASSERT_TRUE(spin([&] { return sidebar->openDialog() != nullptr; }));
    QMessageBox *box = sidebar->openDialog();
    QStringList buttons;
    for (QAbstractButton *button : box->buttons())
        buttons.append(button->text());
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"Cancel", "Copy Details", "Try Again"}));
    EXPECT_EQ(box->defaultButton()->text(), "Try Again");
    box->defaultButton()->click();
    ASSERT_TRUE(spin([&] { return putsTo("a").size() == 2 && undo.count() == 1; }));
    EXPECT_EQ(putsTo("a").last().body, R"({"pinned":true})");
    EXPECT_EQ(undo.undoText(), "Pin");
}

TEST_F(SidebarTest, ASearchShowsMoreMatchesThenSaysNoOtherMatches)
{
    mainItems = {sidebarItem("a", "Budget review", 0), sidebarItem("b", "Hiring", 0)};
    server.on("GET", "/api/v1/search",
              ScriptedReply::json(200, R"({"results":[{"type":"session","id":"a","title":"T","subtitle":"budget",)"
                                       R"("href":"/x","icon":"chat"}]})"));
    show();
    sidebar->searchField()->setFocus();
    QTest::keyClicks(sidebar->searchField(), "budget");
    settleSidebar();
    EXPECT_EQ(shownRows(), QStringList({"Company", "Needs You", "Chief of Staff", "Company Settings", "# Conversations",
                                        "Budget review", "# More Matches"}));
    EXPECT_TRUE(rows()->node(rows()->indexForKey("section:moreMatches"))->isBusy);

    clock.advance(velko::ConversationSearch::typingPause);
    ASSERT_TRUE(spin([&] {
        settleSidebar();
        return shownRows().contains("No other matches");
    }));
    EXPECT_FALSE(rows()->node(rows()->indexForKey("section:moreMatches"))->isBusy);

    // Nothing anywhere: the overlay says so once the company search has answered.
    server.on("GET", "/api/v1/search", ScriptedReply::json(200, R"({"results":[]})"));
    sidebar->searchField()->clear();
    QTest::keyClicks(sidebar->searchField(), "zebra");
    settleSidebar();
    EXPECT_FALSE(sidebar->overlay()->isVisibleTo(sidebar));
    clock.advance(velko::ConversationSearch::typingPause);
    ASSERT_TRUE(spin([&] {
        settleSidebar();
        return sidebar->overlay()->isVisibleTo(sidebar);
    }));
    EXPECT_EQ(overlayTexts(sidebar->overlay()).first(), QStringLiteral("No Results for “zebra”"));
}

TEST_F(SidebarTest, TheArchiveLoadsWhenOpenedDuringASearchAndPagesOnShowMore)
{
    mainItems = {sidebarItem("a", "Old notes", 0), sidebarItem("z", "Old plan", 3, R"(,"archived":true)")};
    for (int i = 0; i < 60; ++i)
        archivedItems.append(sidebarItem("x" + QByteArray::number(i), "Old archived " + QByteArray::number(i), 5 + i,
                                         R"(,"archived":true)"));
    show();
    const auto archiveRequests = [this]() {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : server.requestsTo("GET", "/api/v1/sessions"))
            if (request.queryItem(QStringLiteral("archived")) == QStringLiteral("true"))
                found.append(request);
        return found;
    };
    ASSERT_TRUE(archiveRequests().isEmpty()) << "nothing reads the archive outside a search";

    sidebar->searchField()->setFocus();
    QTest::keyClicks(sidebar->searchField(), "old");
    settleSidebar();
    const QModelIndex archive = rows()->indexForKey(QStringLiteral("section:archive"));
    ASSERT_TRUE(archive.isValid());
    EXPECT_FALSE(tree()->isExpanded(archive)) << "folded the first time";
    EXPECT_FALSE(shownRows().contains("Old plan"));
    EXPECT_TRUE(archiveRequests().isEmpty());

    // Opening it reads the first page once; pages remain, so no count and "Show More".
    tree()->expand(archive);
    ASSERT_TRUE(spin([&] {
        settleSidebar();
        return rows()->indexForKey(QStringLiteral("action:archiveMore")).isValid();
    }));
    EXPECT_EQ(archiveRequests().size(), 1);
    const SidebarNode *header = rows()->node(rows()->indexForKey(QStringLiteral("section:archive")));
    EXPECT_FALSE(header->showsCount);
    EXPECT_TRUE(shownRows().contains("Old archived 0"));
    EXPECT_FALSE(shownRows().contains("Old archived 59"));

    // A person clicks "Show More" far down the list (the list must not jump away under the press).
    click(rows()->indexForKey(QStringLiteral("action:archiveMore")));
    ASSERT_TRUE(spin([&] { return archiveRequests().size() == 2; })) << archiveRequests().size();
    ASSERT_TRUE(spin([&] {
        settleSidebar();
        return rows()->node(rows()->indexForKey(QStringLiteral("section:archive")))->showsCount;
    }));
    header = rows()->node(rows()->indexForKey(QStringLiteral("section:archive")));
    EXPECT_EQ(header->count, 61);
    EXPECT_TRUE(shownRows().contains("Old archived 59"));
    EXPECT_FALSE(rows()->indexForKey(QStringLiteral("action:archiveMore")).isValid());
    ASSERT_EQ(archiveRequests().size(), 2);
    EXPECT_TRUE(archiveRequests().last().queryItem(QStringLiteral("cursor")).has_value());
}

TEST_F(SidebarTest, AKeptDraftIsListedUnderOtherDraftsComesBackOnAClickAndIsDiscardedOnlyAfterAsking)
{
    mainItems = {sidebarItem("a", "Alpha", 0)};
    show();
    session->startNewConversation(std::optional<QString>());
    session->draftModel()->setDraftText(QStringLiteral("  \nPlan the offsite\nmore"));
    session->preserveDraft();
    settleSidebar();
    ASSERT_EQ(session->preservedDrafts().size(), 1);
    const QUuid kept = session->preservedDrafts().first().id;
    const QStringList shown = shownRows();
    ASSERT_TRUE(shown.contains("# Other Drafts"));
    EXPECT_EQ(shown.at(shown.indexOf("# Other Drafts") + 1), "Plan the offsite");

    // Its menu asks before discarding, with Cancel as the default.
    std::unique_ptr<QMenu> menu(sidebar->makeContextMenu(rows()->indexForPreservedDraft(kept), nullptr));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), "Discard Draft…");
    menu->actions().first()->trigger();
    QMessageBox *box = sidebar->openDialog();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Discard This Draft?");
    EXPECT_EQ(box->defaultButton()->text(), "Cancel");
    box->defaultButton()->click();
    settleSidebar();
    ASSERT_EQ(session->preservedDrafts().size(), 1);

    // A click brings it back as the window's draft.
    click(rows()->indexForPreservedDraft(kept));
    EXPECT_EQ(session->selection(), ConversationSelection::draft());
    ASSERT_TRUE(session->draftModel());
    EXPECT_EQ(session->draftModel()->draftText(), "  \nPlan the offsite\nmore");
    EXPECT_FALSE(shownRows().contains("# Other Drafts"));
}

// Against the demo platform: a message starts a run that streams, then waits
// for an approval.
TEST_F(SidebarTest, ARowSpinsWhileItsRunStreamsAndShowsTheHandWhileADecisionWaits)
{
    velko::test::DemoPlatform demo;
    demo.setStreamPace(std::chrono::milliseconds(40));
    vrax::Configuration configured = configuration();
    configured.baseURL = demo.url();
    configured.apiKey = demo.key();
    configured.maxRetries = 0;
    theClient = client(configured);
    show(identity(), ConversationSelection::session("demo-today"));
    const auto model = session->existingModel(ConversationSelection::session("demo-today"));
    ASSERT_TRUE(model);
    const auto rowLook = [&]() {
        settleSidebar();
        return rows()->look(*rows()->node(rowOf("demo-today")));
    };
    EXPECT_FALSE(rowLook().isWorking);

    model->setDraftText(QStringLiteral("Write to the team"));
    model->send();
    const auto advance = [&]() { clock.advance(std::chrono::milliseconds(50)); };
    ASSERT_TRUE(velkotest::spinUntil([&] { return rowLook().isWorking && !rowLook().isWaiting; },
                                     std::chrono::seconds(10), advance));
    EXPECT_TRUE(rows()->isSpinning(*rows()->node(rowOf("demo-today"))));

    ASSERT_TRUE(velkotest::spinUntil([&] { return rowLook().isWaiting; }, std::chrono::seconds(15), advance));
    EXPECT_FALSE(rows()->isSpinning(*rows()->node(rowOf("demo-today"))));
    EXPECT_EQ(rowLook().subtitle, "Waiting for a decision");
    EXPECT_TRUE(rowLook().showsSubtitle);
    closeSidebar();
}

TEST_F(SidebarTest, NeedsYouCountsTheDecisionsThatWait)
{
    velko::test::DemoPlatform demo;
    vrax::Configuration configured = configuration();
    configured.baseURL = demo.url();
    configured.apiKey = demo.key();
    configured.maxRetries = 0;
    theClient = client(configured);
    auto feed = velko::makeModel<velko::WorkspaceFeed>(theClient, nullptr);
    inbox = velko::makeModel<velko::WorkspaceInbox>(theClient, QStringLiteral("agent-ada"), nullptr, true, true,
                                                    std::nullopt, feed);
    inbox->start();
    show(identity(), ConversationSelection::company());
    const auto badge = [&]() {
        settleSidebar();
        const SidebarNode *needsYou = rows()->node(rows()->indexForKey("top:inbox"));
        return needsYou->showsCount ? needsYou->count : 0;
    };
    ASSERT_TRUE(spin([&] { return badge() == 1; }));
    EXPECT_EQ(rows()->indexForKey("top:inbox").data().toString(), "Needs You");
    closeSidebar();
}

TEST_F(SidebarTest, ADragCarriesTheSelectionAndAProjectTakesOnlyItsOwnWorkspacesConversations)
{
    projectItems = {sidebarProject("p1", "Spring Launch")};
    mainItems = {sidebarItem("a", "Alpha", 0), sidebarItem("b", "Beta", 0), sidebarItem("c", "Gamma", 0)};
    show(identity(), ConversationSelection::session("a"));
    click(rowOf("b"), Qt::ControlModifier);
    const auto payload = [&](const QList<QString> &ids, const QString &workspace) {
        QByteArray list;
        for (const QString &id : ids)
            list += (list.isEmpty() ? "\"" : ",\"") + id.toUtf8() + "\"";
        return R"({"workspaceId":")" + workspace.toUtf8() + R"(","ids":[)" + list + "]}";
    };
    EXPECT_EQ(sidebar->dragPayload("b"), payload({"a", "b"}, workspaceId));
    EXPECT_EQ(sidebar->dragPayload("c"), payload({"c"}, workspaceId));

    const QByteArray own = workspaceId.toUtf8();
    const QList<QByteArray> refused = {
        payload({"a"}, "another-company"),
        payload({"unknown"}, workspaceId),
        "not json",
        // Identifiers that are not all text: nothing of the item is taken.
        R"({"workspaceId":")" + own + R"(","ids":["a",7,"b"]})",
        R"({"workspaceId":")" + own + R"(","ids":["a",null]})",
        R"({"workspaceId":")" + own + R"(","ids":"a"})",
        R"({"workspaceId":7,"ids":["a"]})",
        R"({"ids":["a"]})",
        // One malformed item refuses the whole drop.
        "[" + payload({"a"}, workspaceId) + R"(,{"workspaceId":")" + own + R"(","ids":[["b"]]}])",
        "[" + payload({"a"}, workspaceId) + ",\"a\"]",
    };
    for (const QByteArray &dropped : refused)
        EXPECT_FALSE(sidebar->dropConversations(dropped, "p1")) << dropped.toStdString();
    settle();
    EXPECT_TRUE(putsTo("a").isEmpty());

    // Of several items, those of another workspace are left out.
    ASSERT_TRUE(sidebar->dropConversations(
        "[" + payload({"a", "b"}, workspaceId) + "," + payload({"c"}, "another-company") + "]", "p1"));
    ASSERT_TRUE(spin([&] { return undo.count() == 1; }));
    EXPECT_EQ(putsTo("a").last().body, R"({"metadata":{"project_id":"p1"}})");
    EXPECT_EQ(putsTo("b").size(), 1);
    EXPECT_TRUE(putsTo("c").isEmpty());
    EXPECT_EQ(undo.undoText(), "Move to Project");
    EXPECT_TRUE(sidebar->folds().isGroupExpanded("p1"));

    undo.undo();
    ASSERT_TRUE(spin([&] { return putsTo("a").size() == 2 && putsTo("b").size() == 2; }));
    EXPECT_EQ(putsTo("b").last().body, R"({"metadata":{"project_id":null}})");
}

TEST_F(SidebarTest, TheFilterBarNarrowsTheListAndItsResetDropsTheExtraSelection)
{
    mainItems = {sidebarItem("a", "Alpha", 0), sidebarItem("b", "Beta", 0), sidebarItem("c", "Gamma", 0)};
    show(identity(), ConversationSelection::session("a"));
    session->readState()->markSeen(*session->list()->summary("a"));
    session->readState()->markSeen(*session->list()->summary("b"));
    click(rowOf("c"), Qt::ControlModifier);
    ASSERT_EQ(sidebar->selectedConversationIds().size(), 2);

    // Chosen in the bar: the multiple selection goes, the shown conversation stays though it is read.
    sidebar->setFilter(velko::SidebarFilter::unread, true);
    settleSidebar();
    EXPECT_EQ(storedFilters, QList<velko::SidebarFilter>({velko::SidebarFilter::unread}));
    EXPECT_EQ(sidebar->selectedConversationIds(), QList<QString>({"a"}));
    EXPECT_TRUE(rowOf("a").isValid());
    EXPECT_FALSE(rowOf("b").isValid());
    EXPECT_TRUE(rowOf("c").isValid());
    ASSERT_TRUE(sidebar->filterResetButton()->isVisibleTo(sidebar));
    EXPECT_EQ(sidebar->filterResetButton()->text(), "Unread");

    QTest::mouseClick(sidebar->filterResetButton(), Qt::LeftButton);
    settleSidebar();
    EXPECT_EQ(sidebar->filter(), velko::SidebarFilter::all);
    EXPECT_FALSE(sidebar->filterResetButton()->isVisibleTo(sidebar));
    EXPECT_TRUE(rowOf("b").isValid());
}
