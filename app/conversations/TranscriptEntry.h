#pragma once

// One saved line of a conversation as the transcript shows it: a message of
// the person, an agent's reply with its thinking, tool calls and files, a
// system note or a tool result. Built from the platform's history entries;
// entries kept only on this machine use the same type with the local fields.

#include "app/conversations/RunStatusValue.h"

#include "app/foundation/text/WireWord.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cstddef>
#include <optional>

namespace vrax {
class JSONValue;
struct ConversationEntry;
struct ConversationEntryToolCall;
} // namespace vrax

namespace velko {

enum class TranscriptRoleKind { other, user, assistant, system, toolResult };

struct TranscriptEntry
{
    // Who wrote the entry: four wire words compared exactly, any other kept.
    class Role : public WireWord<Role, TranscriptRoleKind, TranscriptRoleKind::user>
    {
    public:
        using WireWord::WireWord;
        static Role fromWire(const QString &text);
    };

    struct Attachment
    {
        QString id; // the platform file identifier
        QString filename;
        QString mimeType;
        std::optional<qint64> sizeBytes;

        friend bool operator==(const Attachment &, const Attachment &) = default;
    };

    // A question an agent asked the person, with the answer when there is one.
    struct Question
    {
        QString text;
        QList<QString> options;
        std::optional<QString> answer;

        friend bool operator==(const Question &, const Question &) = default;
    };

    struct ToolCall
    {
        QString id;
        QString name;
        bool succeeded = true;
        std::optional<QString> error;
        std::optional<qint64> durationMs;
        // Read from the call's input and output; always empty for a failed call.
        std::optional<Question> question;
        std::optional<QString> addressedAgentId;
        QList<QString> fileIds;
        std::optional<QString> delegatedRunId;

        // The raw input, output and status are not kept.
        static ToolCall fromPlatform(const vrax::ConversationEntryToolCall &call);

        friend bool operator==(const ToolCall &, const ToolCall &) = default;
    };

    QString id;
    Role role;
    QString text;
    QString runId;
    std::optional<QDateTime> timestamp;
    std::optional<QString> thinking; // never empty
    QList<ToolCall> toolCalls;
    QList<Attachment> attachments;
    bool isCompacted = false;
    bool isTaskResult = false;
    bool isLocal = false;
    std::optional<RunStatusValue> endedAs;
    std::optional<Question> localQuestion;

    static TranscriptEntry fromPlatform(const vrax::ConversationEntry &entry);

    // The text of a history entry's free-form content.
    static QString contentText(const vrax::JSONValue &content);
    // The questions of the entry's tool calls, in order.
    QList<Question> questions() const;
    // Keeps single line breaks of a task result visible in Markdown: two
    // spaces end every line followed by another non-blank line, outside code
    // fences.
    static QString preservingLineBreaks(const QString &text);

    friend bool operator==(const TranscriptEntry &, const TranscriptEntry &) = default;
};

size_t qHash(const TranscriptEntry::Role &role, size_t seed = 0) noexcept;
size_t qHash(const TranscriptEntry::Attachment &attachment, size_t seed = 0);
size_t qHash(const TranscriptEntry::Question &question, size_t seed = 0);
size_t qHash(const TranscriptEntry::ToolCall &call, size_t seed = 0);
size_t qHash(const TranscriptEntry &entry, size_t seed = 0);

} // namespace velko
