// What a tool call refers to: a question for the person, an addressed agent,
// a started run, a linked file.
#include "app/conversations/ToolCallReferences.h"

#include "app/conversations/TranscriptEntry.h"

#include <gtest/gtest.h>

using velko::TranscriptEntry;
namespace Refs = velko::ToolCallReferences;

namespace {

const QString runUUID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
const QString fileUUID = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");

} // namespace

TEST(ToolCallReferences, Questions)
{
    const struct
    {
        const char *tool;
        std::optional<QString> input;
        std::optional<QString> output;
        std::optional<TranscriptEntry::Question> question;
    } cases[] = {
        {"ask_user", R"({"question": "Go?"})", std::nullopt, TranscriptEntry::Question{"Go?", {}, std::nullopt}},
        {"ask_user", R"({"question": "Go?", "options": "yes"})", " \n ",
         TranscriptEntry::Question{"Go?", {}, std::nullopt}},
        {"ask_user", R"({"question": ""})", "x", std::nullopt},
        {"ask_user", R"({"question": 3})", "x", std::nullopt},
        {"ask_user", R"(["question"])", "x", std::nullopt},
        {"ask_user", "not json", "x", std::nullopt},
        {"ask_user", std::nullopt, "x", std::nullopt},
        {"Ask_user", R"({"question": "Go?"})", "x", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Refs::question(QString::fromUtf8(c.tool), c.input, c.output), c.question)
            << c.tool << " " << c.input.value_or("-").toStdString();
}

TEST(ToolCallReferences, DelegationsAndRuns)
{
    EXPECT_EQ(Refs::addressedAgentId("send_message", R"({"to_agent_id": "b2"})"), "b2");
    EXPECT_FALSE(Refs::addressedAgentId("send_message", R"({"agent_id": "b2"})"));
    EXPECT_FALSE(Refs::addressedAgentId("start_run", R"({"agent_id": ""})"));
    EXPECT_FALSE(Refs::addressedAgentId("start_run", std::nullopt));
    EXPECT_FALSE(Refs::addressedAgentId("other_tool", R"({"agent_id": "a"})"));

    const QString good = QStringLiteral(R"({"run_id":"%1"})").arg(runUUID);
    EXPECT_EQ(Refs::delegatedRunId("start_run", good), runUUID.toLower());
    EXPECT_FALSE(Refs::delegatedRunId("start_run", QStringLiteral(R"({"run_id": "%1"})").arg(runUUID)));
    EXPECT_FALSE(Refs::delegatedRunId("send_message", good));
    EXPECT_FALSE(Refs::delegatedRunId("start_run", QStringLiteral(R"({"run_id":"%1)").arg(runUUID.left(35))));
    EXPECT_FALSE(
        Refs::delegatedRunId("start_run", QStringLiteral(R"({"run_id":"not-a-uuid-at-all-but-36-chars-long!!"})")));
}

TEST(ToolCallReferences, FileLinks)
{
    const QString link = QStringLiteral("/api/v1/files/%1/content");
    EXPECT_EQ(Refs::fileId(QStringLiteral("https://h") + link.arg(fileUUID.toUpper()) + "?x=1"), fileUUID);
    EXPECT_FALSE(Refs::fileId(QStringLiteral("/api/v1/files/%1/meta").arg(fileUUID)));
    EXPECT_FALSE(Refs::fileId(link.arg(fileUUID.left(35))));
    EXPECT_FALSE(Refs::fileId(QStringLiteral("/API/v1/files/%1/content").arg(fileUUID)));
    // Only the first address of a link counts.
    EXPECT_FALSE(Refs::fileId(QStringLiteral("/api/v1/files/x ") + link.arg(fileUUID)));

    EXPECT_TRUE(Refs::fileIds(std::nullopt).isEmpty());
    EXPECT_TRUE(Refs::fileIds(QStringLiteral("nothing here")).isEmpty());
    const QString other = QStringLiteral("11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(Refs::fileIds(QStringLiteral("/api/v1/files/ bad, ") + link.arg(other) + " "
                            + link.arg(fileUUID.toUpper()) + " " + link.arg(fileUUID) + " " + link.arg(other)),
              (QList<QString>{other, fileUUID}));
    EXPECT_EQ(Refs::delegations().value("start_run").delegation, Refs::Delegation::run);
}
