#include "app/conversations/ConversationListModel.h"

#include "tests/support/app/ModelClientTest.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>

using velko::ConversationListModel;
using velko::ConversationSummary;
using namespace std::chrono_literals;

namespace {

QDateTime day(int d)
{
    return QDateTime(QDate(2026, 1, d), QTime(12, 0), Qt::UTC);
}

ConversationSummary row(const QString &id, std::optional<QDateTime> updatedAt, const QString &agent = "a1")
{
    ConversationSummary s;
    s.id = id;
    s.title = id;
    s.updatedAt = std::move(updatedAt);
    s.agentId = agent;
    return s;
}

QStringList listSectionIds(const QList<ConversationSummary> &rows)
{
    QStringList ids;
    for (const ConversationSummary &s : rows)
        ids.append(s.id);
    return ids;
}

class ConversationListSectionsTest : public velko::test::ModelClientTest
{
protected:
    void SetUp() override { list = velko::makeModel<ConversationListModel>(makeClient()); }
    void onTearDown() override { list.reset(); }
    std::shared_ptr<ConversationListModel> list;
};

} // namespace

TEST_F(ConversationListSectionsTest, SectionsSortLatestFirstAndKeepTheListOrderOnTies)
{
    ConversationSummary pinnedOld = row("pinnedOld", day(9));
    pinnedOld.isPinned = true;
    pinnedOld.pinnedAt = day(1);
    ConversationSummary pinnedNew = row("pinnedNew", day(2));
    pinnedNew.isPinned = true;
    pinnedNew.pinnedAt = day(3);
    ConversationSummary archivedPinned = row("archivedPinned", day(20));
    archivedPinned.isPinned = true;
    archivedPinned.isArchived = true;
    archivedPinned.archivedAt = day(4);
    ConversationSummary archived = row("archived", day(1));
    archived.isArchived = true;
    archived.archivedAt = day(5);
    ConversationSummary undated = row("undated", std::nullopt);
    ConversationSummary created = row("created", std::nullopt);
    created.createdAt = day(6);
    ConversationSummary noAgent = row("noAgent", day(15));
    noAgent.agentId.reset();
    list->setConversations({undated, row("tieA", day(7)), pinnedOld, archived, row("tieB", day(7)), created, pinnedNew,
                            archivedPinned, row("other", day(8), "a2"), noAgent});

    EXPECT_EQ(listSectionIds(list->pinnedConversations()), (QStringList{"pinnedNew", "pinnedOld"}));
    EXPECT_EQ(listSectionIds(list->recentConversations()),
              (QStringList{"noAgent", "other", "tieA", "tieB", "created", "undated"}));
    EXPECT_EQ(listSectionIds(list->archivedConversations()), (QStringList{"archived", "archivedPinned"}));
    EXPECT_EQ(list->firstConversation()->id, "pinnedNew");
    EXPECT_EQ(list->initialConversation()->id, "pinnedNew");

    // The agent filter hides conversations without an agent or with another one,
    // but not from the unfiltered readings.
    list->setAgentFilter(QStringLiteral("a1"));
    EXPECT_EQ(listSectionIds(list->recentConversations()), (QStringList{"tieA", "tieB", "created", "undated"}));
    EXPECT_TRUE(list->summary("noAgent"));
    EXPECT_TRUE(list->conversationIds().contains("other"));
    EXPECT_EQ(list->agentIds(), (QSet<QString>{"a1", "a2"}));
    EXPECT_EQ(list->initialConversation()->id, "pinnedNew");
}

TEST_F(ConversationListSectionsTest, TheInitialConversationIsNeverArchived)
{
    ConversationSummary archivedPinned = row("archivedPinned", day(20));
    archivedPinned.isPinned = true;
    archivedPinned.isArchived = true;
    list->setConversations({archivedPinned, row("first", day(3)), row("same", day(3))});
    EXPECT_EQ(list->initialConversation()->id, "first");
    list->setConversations({});
    EXPECT_FALSE(list->initialConversation());
    EXPECT_FALSE(list->firstConversation());
}

TEST_F(ConversationListSectionsTest, SearchTextFiltersByTitlePreviewAndFirstMessageLocaleAware)
{
    ConversationSummary cafe = row("cafe", day(1));
    cafe.title = QStringLiteral("Le Café");
    ConversationSummary preview = row("preview", day(2));
    preview.title = QStringLiteral("Plans");
    preview.preview = QStringLiteral("> quoted\n## Heading\n1. the cafe budget is due");
    ConversationSummary first = row("first", day(3));
    first.title = QStringLiteral("Other");
    first.firstUserMessage = QStringLiteral("Ask about CAFÉ hours");
    list->setConversations({cafe, preview, first, row("none", day(4))});

    QSignalSpy changed(list.get(), &velko::Model::changed);
    list->setSearchText(QStringLiteral("   "));
    EXPECT_FALSE(list->isSearching());
    EXPECT_EQ(list->visibleConversations().size(), 4);
    EXPECT_FALSE(list->searchSnippet(preview));
    list->setSearchText(QStringLiteral("   "));
    EXPECT_EQ(changed.count(), 1);

    list->setSearchText(QStringLiteral(" cafe "));
    EXPECT_TRUE(list->isSearching());
    EXPECT_EQ(listSectionIds(list->visibleConversations()), (QStringList{"cafe", "preview", "first"}));
    EXPECT_FALSE(list->searchSnippet(cafe)) << "the title shows the text";
    EXPECT_EQ(list->searchSnippet(preview), QStringLiteral("quoted Heading the cafe budget is due"));
    EXPECT_EQ(list->searchSnippet(first), QStringLiteral("Ask about CAFÉ hours"));
}

TEST_F(ConversationListSectionsTest, ASnippetStartsAtAWordWithinItsLead)
{
    const struct
    {
        const char16_t *text;
        const char16_t *query;
        std::optional<QString> snippet;
    } cases[] = {
        // 20 characters or fewer before the match: the whole text.
        {u"- [x] twelve chars: match", u"match", QStringLiteral("twelve chars: match")},
        // More than 20 before the match: from the first blank within the 20 before it.
        {u"> quote\n### Notes on the plan\n12) and then the budget review", u"budget",
         QStringLiteral("\u2026plan and then the budget review")},
        {u"> a\n### Notes\n12) then the budget", u"budget", QStringLiteral("a Notes then the budget")},
        // No blank in the lead: cut at 20 characters back.
        {u"abcdefghijklmnopqrstuvwxyzMATCH", u"match", QStringLiteral("\u2026ghijklmnopqrstuvwxyzMATCH")},
        // Inline Markdown goes before the search.
        {u"see **the** [final](x/y) word", u"final word", QStringLiteral("see the final word")},
        // Characters are counted as seen: each family emoji is one, so 20 stand before the match.
        {u"x \U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F468\u200D\U0001F469\u200D\U0001F467"
         u"\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F468\u200D\U0001F469\u200D\U0001F467"
         u"12345678901234hit",
         u"hit",
         QString::fromUtf16(u"x \U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F468\u200D\U0001F469\u200D"
                            u"\U0001F467\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F468\u200D\U0001F469"
                            u"\u200D\U0001F467"
                            u"12345678901234hit")},
        {u"nothing here", u"absent", std::nullopt},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(ConversationListModel::snippet(text, QString::fromUtf16(c.query), 20), c.snippet)
            << text.toStdString();
    }
}

TEST_F(ConversationListSectionsTest, LocalChangesKeepTheStateAndTouchOnlyTheirConversation)
{
    ConversationSummary archived = row("archived", day(1));
    archived.isArchived = true;
    archived.archivedAt = day(2);
    list->setConversations({row("a", day(1)), row("dup", day(2)), row("dup", day(3)), archived});
    EXPECT_TRUE(list->state().isLoaded()) << "idle becomes loaded";
    clock.setWallTime(day(10));

    list->noteActivity("a", std::nullopt, std::nullopt);
    EXPECT_EQ(list->summary("a")->updatedAt, clock.wallNow());
    EXPECT_EQ(list->summary("a")->messageCount, 1);
    EXPECT_EQ(list->recentConversations().first().id, "a");
    list->noteActivity("a", QStringLiteral("latest"), QStringLiteral("hello"));
    list->noteActivity("a", std::nullopt, QStringLiteral("ignored"));
    EXPECT_EQ(list->summary("a")->preview, QStringLiteral("latest"));
    EXPECT_EQ(list->summary("a")->firstUserMessage, QStringLiteral("hello"));
    list->noteActivity("missing", QStringLiteral("x"), std::nullopt);
    EXPECT_FALSE(list->summary("missing"));

    list->unarchiveLocally("archived");
    EXPECT_FALSE(list->summary("archived")->isArchived);
    EXPECT_FALSE(list->summary("archived")->archivedAt);

    QSignalSpy changed(list.get(), &velko::Model::changed);
    list->updateStatus("a", velko::ConversationStatus(velko::ConversationStatusKind::active));
    EXPECT_EQ(changed.count(), 0);
    list->updateStatus("a", velko::ConversationStatus(velko::ConversationStatusKind::closed));
    EXPECT_EQ(changed.count(), 1);

    list->remove("dup");
    EXPECT_EQ(list->conversationIds(), (QSet<QString>{"a", "archived"}));
}
