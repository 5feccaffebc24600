#include "app/conversations/TranscriptEntry.h"
#include "app/conversations/MessageTextMarkers.h"
#include "app/conversations/ToolCallReferences.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONWriter.h"
#include "sdk/core/RecordCodec.h"
#include "sdk/schema/types/ConversationEntry.h"

#include <gtest/gtest.h>

using velko::TranscriptEntry;
namespace Refs = velko::ToolCallReferences;

namespace {

const QString entryRunUUID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
const QString entryFileUUID = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");

vrax::ConversationEntry entry(const QString &role, const QString &contentJSON, const QString &extra = {})
{
    return vrax::decodeValue<vrax::ConversationEntry>(
        (QStringLiteral(R"({"message_id": "m1", "role": "%1", "content": %2, "run_id": "r1",
            "timestamp": "2025-03-04T05:06:07.250Z")")
             .arg(role, contentJSON)
         + extra + u'}')
            .toUtf8());
}

QString entryJSONText(const QString &text)
{
    return QString::fromUtf8(vrax::writeJSON(vrax::JSONValue(text)));
}

} // namespace

TEST(TranscriptEntry, RoleWords)
{
    using K = TranscriptEntry::Role::Kind;
    const struct
    {
        const char *word;
        K kind;
    } cases[] = {{"user", K::user},         {"assistant", K::assistant},
                 {"system", K::system},     {"tool_result", K::toolResult},
                 {"Tool_Result", K::other}, {"tool", K::other}};
    for (const auto &c : cases)
        EXPECT_EQ(TranscriptEntry::Role::fromWire(QString::fromUtf8(c.word)).kind(), c.kind) << c.word;
    EXPECT_EQ(TranscriptEntry::Role::fromWire("Tool_Result").otherText(), "Tool_Result");
}

TEST(TranscriptEntry, ContentText)
{
    const struct
    {
        const char *json;
        const char *text;
    } cases[] = {
        {R"("plain")", "plain"},
        {"42", ""},
        {"true", ""},
        {"null", ""},
        {R"(["a", {"text": "b"}, {"other": 1}, 3])", "a\nb"},
        {"[]", ""},
        {R"({"text": 5, "content": "c"})", "c"},
        {R"({"text": "t", "content": "c"})", "t"},
        {R"({"content": 1})", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TranscriptEntry::contentText(vrax::parseJSON(QByteArray(c.json))), QString::fromUtf8(c.text))
            << c.json;
}

TEST(TranscriptEntry, BuiltFromHistoryEntry)
{
    const QString content = QStringLiteral("Word\n") + velko::MessageTextMarkers::attachedFilesHeader
                            + QStringLiteral("\n- a.txt (file_id: %1)").arg(entryFileUUID);

    const TranscriptEntry user = TranscriptEntry::fromPlatform(entry("user", entryJSONText(content), R"(,
        "thinking": "", "compacted": true, "from_todo": true,
        "attachments": [{"file_id": "f1", "filename": "a.txt", "mime_type": "text/plain", "size_bytes": 12}])"));
    EXPECT_EQ(user.id, "m1");
    EXPECT_EQ(user.role, TranscriptEntry::Role(TranscriptEntry::Role::Kind::user));
    EXPECT_EQ(user.text, "Word");
    EXPECT_EQ(user.runId, "r1");
    EXPECT_EQ(user.timestamp, QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 250), Qt::UTC));
    EXPECT_FALSE(user.thinking);
    EXPECT_TRUE(user.isCompacted);
    EXPECT_FALSE(user.isTaskResult);
    EXPECT_FALSE(user.isLocal);
    EXPECT_EQ(user.attachments, (QList<TranscriptEntry::Attachment>{{"f1", "a.txt", "text/plain", 12}}));

    const TranscriptEntry reply = TranscriptEntry::fromPlatform(
        entry("assistant", entryJSONText(content), R"(, "thinking": " hmm ", "from_todo": true)"));
    EXPECT_EQ(reply.text, content);
    EXPECT_EQ(reply.thinking, " hmm ");
    EXPECT_TRUE(reply.isTaskResult);
    EXPECT_FALSE(reply.isCompacted);
    EXPECT_TRUE(reply.toolCalls.isEmpty());

    // A block that does not list exactly the message's files is the person's own text.
    EXPECT_EQ(TranscriptEntry::fromPlatform(entry("user", entryJSONText(content))).text, content);
    EXPECT_EQ(TranscriptEntry::fromPlatform(entry("user", entryJSONText(content), R"(,
        "attachments": [{"file_id": "f2", "filename": "b.txt", "mime_type": "text/plain", "size_bytes": 1}])"))
                  .text,
              content);

    const QString voice = velko::MessageTextMarkers::voiceCallPrefix + QStringLiteral("\nHi");
    EXPECT_EQ(TranscriptEntry::fromPlatform(entry("user", entryJSONText(voice))).text, "Hi");
    EXPECT_EQ(TranscriptEntry::fromPlatform(entry("system", entryJSONText(voice))).text, voice);

    vrax::ConversationEntry undated = entry("user", "\"x\"");
    undated.timestamp = QStringLiteral("2025-03-04 05:06");
    EXPECT_FALSE(TranscriptEntry::fromPlatform(undated).timestamp);
}

TEST(TranscriptEntry, ToolCallsAndTheirReferences)
{
    const QString ask = entryJSONText(R"({"question": "Which one?", "options": ["A", 2, "B"]})");
    const QString startOutput = entryJSONText(QStringLiteral(R"({"run_id":"%1","status":"queued"})").arg(entryRunUUID));
    const QString files =
        entryJSONText(QStringLiteral("Saved /api/v1/files/%1/content and https://x/api/v1/files/%2/content")
                          .arg(entryFileUUID, entryFileUUID.toUpper()));
    const TranscriptEntry reply = TranscriptEntry::fromPlatform(entry("assistant", "\"done\"",
                                                                      QStringLiteral(R"(,
        "tool_calls": [
          {"id": "c1", "name": "ask_user", "status": "done", "input": %1, "output": " B \n", "duration_ms": 40},
          {"id": "c2", "name": "start_run", "status": "running", "input": "{\"agent_id\": \"ag7\"}", "output": %2},
          {"id": "c3", "name": "write_file", "status": "done", "output": %3},
          {"id": "c4", "name": "ask_user", "status": "error", "input": %1, "output": %3, "error": "boom"}
        ])")
                                                                          .arg(ask, startOutput, files)));
    ASSERT_EQ(reply.toolCalls.size(), 4);

    const auto &asked = reply.toolCalls[0];
    EXPECT_TRUE(asked.succeeded);
    EXPECT_EQ(asked.durationMs, 40);
    EXPECT_EQ(asked.question, (TranscriptEntry::Question{"Which one?", {"A", "B"}, "B"}));

    const auto &started = reply.toolCalls[1];
    EXPECT_TRUE(started.succeeded);
    EXPECT_EQ(started.addressedAgentId, "ag7");
    EXPECT_EQ(started.delegatedRunId, entryRunUUID.toLower());

    EXPECT_EQ(reply.toolCalls[2].fileIds, QList<QString>{entryFileUUID});

    const auto &failed = reply.toolCalls[3];
    EXPECT_FALSE(failed.succeeded);
    EXPECT_EQ(failed.error, "boom");
    EXPECT_FALSE(failed.question);
    EXPECT_TRUE(failed.fileIds.isEmpty());

    EXPECT_EQ(reply.questions(), (QList<TranscriptEntry::Question>{*asked.question}));
}

TEST(TranscriptEntry, PreservingLineBreaks)
{
    const struct
    {
        const char *text;
        const char *preserved;
    } cases[] = {
        {"one\ntwo\nthree", "one  \ntwo  \nthree"},
        {"one\n\ntwo", "one\n\ntwo"},
        {"one  \ntwo", "one  \ntwo"},
        {"a\n```\ncode\nmore\n```\nb\nc", "a  \n```\ncode\nmore\n```\nb  \nc"},
        {"~~~\nx\n```\ny\n~~~\nz\nw", "~~~\nx\n```\ny\n~~~\nz  \nw"},
        {"line\n   \nnext", "line\n   \nnext"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TranscriptEntry::preservingLineBreaks(QString::fromUtf8(c.text)), QString::fromUtf8(c.preserved))
            << c.text;
}
