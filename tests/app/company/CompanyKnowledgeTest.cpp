#include "app/company/CompanyKnowledge.h"

#include "tests/support/ClientFixture.h"
#include "tests/support/SpinUntil.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

using namespace velko;
using namespace std::chrono_literals;
using velko::test::ScriptedReply;

namespace {

const QLocale knowledgeEnglish(QLocale::English, QLocale::UnitedStates);

QByteArray knowledgeReply(const QStringList &names)
{
    QByteArray items;
    for (const QString &name : names)
        items += (items.isEmpty() ? "" : ",")
                 + QStringLiteral(R"({"id":"%1","tenant_id":"t","name":"%1"})").arg(name).toUtf8();
    return R"({"items":[)" + items + R"(],"total":)" + QByteArray::number(names.size()) + "}";
}

QStringList knowledgeNames(const std::optional<QList<vrax::KnowledgeBase>> &bases)
{
    QStringList names;
    for (const auto &base : bases.value_or(QList<vrax::KnowledgeBase>()))
        names.append(base.name);
    return names;
}

class CompanyKnowledgeTest : public velko::test::ClientFixture
{
protected:
    // A client that reports a failed reply at once rather than retrying it.
    vrax::VRAXClient knowledgeClient() const
    {
        vrax::Configuration c = configuration();
        c.maxRetries = 0;
        return client(c);
    }
    void waitUntil(const std::function<bool()> &done)
    {
        ASSERT_TRUE(velkotest::spinUntil(done, std::chrono::seconds(5)));
    }
};

TEST_F(CompanyKnowledgeTest, LoadsSortedByNameAndKeepsTheListThroughAFailedReload)
{
    server.on("GET", "/api/v1/knowledge-bases",
              {ScriptedReply::json(200, knowledgeReply({"b2", "B10", "a"})),
               ScriptedReply::json(500, R"({"code": "INTERNAL"})")});
    auto knowledge = makeModel<CompanyKnowledge>(knowledgeClient());
    EXPECT_TRUE(knowledge->bases().isIdle());
    knowledge->load();
    EXPECT_TRUE(knowledge->bases().isLoading());
    waitUntil([&] { return knowledge->bases().isLoaded(); });
    EXPECT_EQ(knowledgeNames(knowledge->bases().carriedValue()), QStringList({"a", "b2", "B10"}));

    knowledge->load();
    EXPECT_EQ(knowledgeNames(knowledge->bases().carriedValue()), QStringList({"a", "b2", "B10"}))
        << "a reload shows the list it has";
    waitUntil([&] { return knowledge->bases().isFailed(); });
    ASSERT_TRUE(knowledge->bases().error());
    EXPECT_EQ(knowledge->bases().error()->status, 500);
    EXPECT_EQ(knowledgeNames(knowledge->bases().carriedValue()), QStringList({"a", "b2", "B10"}));
}

TEST_F(CompanyKnowledgeTest, RepliesAfterStopOrANewerLoadChangeNothing)
{
    server.on("GET", "/api/v1/knowledge-bases",
              {ScriptedReply::json(200, knowledgeReply({"old"})).after(300ms),
               ScriptedReply::json(200, knowledgeReply({"new"}))});
    auto knowledge = makeModel<CompanyKnowledge>(client());
    knowledge->load();
    ASSERT_TRUE(server.waitForRequests(1));
    knowledge->load();
    waitUntil([&] { return knowledge->bases().isLoaded(); });
    EXPECT_EQ(knowledgeNames(knowledge->bases().carriedValue()), QStringList({"new"}));

    server.on("GET", "/api/v1/knowledge-bases", ScriptedReply::json(200, knowledgeReply({"late"})).after(200ms));
    knowledge->load();
    knowledge->stop();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 400)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(knowledge->bases().isLoading()) << "a stop leaves the state as it was";
    EXPECT_EQ(knowledgeNames(knowledge->bases().carriedValue()), QStringList({"new"}));
}

TEST(CompanyKnowledgeTextTest, WordsDocumentsAndTheAgentsThatUseABase)
{
    const auto agent = [](const char *id, std::optional<QString> name) {
        return vrax::KnowledgeBaseAttachedAgent{id, name};
    };
    struct Row
    {
        const char *name;
        std::optional<QList<vrax::KnowledgeBaseAttachedAgent>> attached;
        std::optional<qint64> count;
        QString text;
    };
    const Row rows[] = {
        {"more than named", QList{agent("1", "Ada"), agent("2", "Lin")}, 5, "Used by Ada, Lin and 3 more"},
        {"all named", QList{agent("1", "Ada"), agent("2", "Lin")}, std::nullopt, "Used by Ada and Lin"},
        {"lead", QList{agent("lead", "Max"), agent("2", "Lin")}, std::nullopt, "Used by Chief of Staff and Lin"},
        {"nameless", QList{agent("1", std::nullopt), agent("2", ""), agent("3", std::nullopt)}, std::nullopt,
         "Used by 3 agents"},
        {"only a count", std::nullopt, 4, "Used by 4 agents"},
        {"nobody", QList<vrax::KnowledgeBaseAttachedAgent>(), 0, "Not used by any agent"},
        {"nothing known", std::nullopt, std::nullopt, "Not used by any agent"},
        {"four named", QList{agent("1", "A"), agent("2", "B"), agent("3", "C"), agent("4", "D")}, std::nullopt,
         "Used by A, B, C and 1 more"},
        {"one nameless", QList{agent("1", std::nullopt)}, std::nullopt, "Used by 1 agent"},
        {"only a count of one", std::nullopt, 1, "Used by 1 agent"},
    };
    for (const Row &row : rows) {
        vrax::KnowledgeBase base;
        base.attachedAgents = row.attached;
        base.attachedAgentCount = row.count;
        EXPECT_EQ(CompanyKnowledge::usedByText(base, QStringLiteral("lead"), knowledgeEnglish), row.text) << row.name;
    }
    struct DocumentsRow
    {
        qint64 count;
        const char *text;
    };
    for (const DocumentsRow &row : {DocumentsRow{0, "0 documents"}, DocumentsRow{1, "1 document"},
                                    DocumentsRow{2, "2 documents"}, DocumentsRow{1200, "1,200 documents"}})
        EXPECT_EQ(CompanyKnowledge::documentsText(row.count, knowledgeEnglish), row.text) << row.count;
}

} // namespace
