#include "app/conversations/TranscriptEntry.h"

#include "app/conversations/MessageTextMarkers.h"
#include "app/conversations/ToolCallReferences.h"
#include "app/foundation/text/DateText.h"
#include "app/foundation/text/TextTrimming.h"
#include "sdk/core/HashOptional.h"
#include "sdk/schema/types/ConversationEntry.h"
#include "sdk/schema/types/PublicSessionViewMessageRole.h"

#include <QtCore/QHashFunctions>

namespace velko {

TranscriptEntry::Role TranscriptEntry::Role::fromWire(const QString &text)
{
    using R = vrax::PublicSessionViewMessageRole;
    if (text == R::user().rawValue())
        return Kind::user;
    if (text == R::assistant().rawValue())
        return Kind::assistant;
    if (text == R::system().rawValue())
        return Kind::system;
    if (text == R::toolResult().rawValue())
        return Kind::toolResult;
    return other(text);
}

TranscriptEntry::ToolCall TranscriptEntry::ToolCall::fromPlatform(const vrax::ConversationEntryToolCall &call)
{
    ToolCall result;
    result.id = call.id;
    result.name = call.name;
    result.error = call.error;
    result.durationMs = call.durationMs;
    result.succeeded = call.status.rawValue() != u"error";
    // A failed call's texts are error output, not references.
    if (result.succeeded) {
        result.question = ToolCallReferences::question(call.name, call.input, call.output);
        result.addressedAgentId = ToolCallReferences::addressedAgentId(call.name, call.input);
        result.fileIds = ToolCallReferences::fileIds(call.output);
        result.delegatedRunId = ToolCallReferences::delegatedRunId(call.name, call.output);
    }
    return result;
}

QString TranscriptEntry::contentText(const vrax::JSONValue &content)
{
    using Kind = vrax::JSONValue::Kind;
    const auto textMember = [](const vrax::JSONObject &object, const QString &key) -> std::optional<QString> {
        const vrax::JSONValue *member = object.find(key);
        if (member && member->kind() == Kind::String)
            return member->asString();
        return std::nullopt;
    };
    switch (content.kind()) {
    case Kind::String:
        return content.asString();
    case Kind::Array: {
        QStringList pieces;
        for (const vrax::JSONValue &element : content.asArray()) {
            if (element.kind() == Kind::String)
                pieces.append(element.asString());
            else if (element.kind() == Kind::Object) {
                if (auto text = textMember(element.asObject(), QStringLiteral("text")))
                    pieces.append(*text);
            }
        }
        return pieces.join(u'\n');
    }
    case Kind::Object:
        if (auto text = textMember(content.asObject(), QStringLiteral("text")))
            return *text;
        return textMember(content.asObject(), QStringLiteral("content")).value_or(QString());
    default:
        return QString();
    }
}

TranscriptEntry TranscriptEntry::fromPlatform(const vrax::ConversationEntry &entry)
{
    TranscriptEntry result;
    result.id = entry.messageId;
    result.role = Role::fromWire(entry.role.rawValue());
    result.text = contentText(entry.content);
    result.runId = entry.runId;
    result.timestamp = parseISO8601Date(entry.timestamp);
    if (entry.thinking && !entry.thinking->isEmpty())
        result.thinking = entry.thinking;
    if (entry.toolCalls) {
        result.toolCalls.reserve(entry.toolCalls->size());
        for (const auto &call : *entry.toolCalls)
            result.toolCalls.append(ToolCall::fromPlatform(call));
    }
    if (entry.attachments) {
        result.attachments.reserve(entry.attachments->size());
        for (const auto &file : *entry.attachments)
            result.attachments.append({file.fileId, file.filename, file.mimeType, file.sizeBytes});
    }
    if (result.role.is(Role::Kind::user)) {
        // The file block is the application's own only when it lists exactly
        // the files the message carries: text the person wrote that merely
        // looks like one (pasted, imported) stays visible.
        const MessageTextMarkers::AttachedFiles split = MessageTextMarkers::splitAttachedFiles(result.text);
        QStringList listed = split.fileNames;
        QStringList carried;
        for (const Attachment &attachment : result.attachments)
            carried.append(attachment.filename);
        listed.sort();
        carried.sort();
        const bool ownBlock = !carried.isEmpty() && listed == carried;
        result.text = MessageTextMarkers::strippingVoiceCallPrefix(ownBlock ? split.body : result.text);
    }
    result.isCompacted = entry.compacted.value_or(false);
    result.isTaskResult = entry.fromTodo.value_or(false) && result.role.is(Role::Kind::assistant);
    return result;
}

QList<TranscriptEntry::Question> TranscriptEntry::questions() const
{
    QList<Question> result;
    for (const ToolCall &call : toolCalls)
        if (call.question)
            result.append(*call.question);
    return result;
}

QString TranscriptEntry::preservingLineBreaks(const QString &text)
{
    QStringList lines = text.split(u'\n');
    std::optional<QString> fence;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = trimmedOfHorizontalSpace(lines[i]);
        if (fence) {
            if (trimmed.startsWith(*fence))
                fence.reset();
            continue;
        }
        if (trimmed.startsWith(QLatin1String("```")) || trimmed.startsWith(QLatin1String("~~~"))) {
            fence = trimmed.left(3);
            continue;
        }
        const QString next = i + 1 < lines.size() ? trimmedOfHorizontalSpace(lines[i + 1]) : QString();
        if (!trimmed.isEmpty() && !next.isEmpty() && !lines[i].endsWith(QLatin1String("  ")))
            lines[i] += QLatin1String("  ");
    }
    return lines.join(u'\n');
}

size_t qHash(const TranscriptEntry::Role &role, size_t seed) noexcept
{
    return qHashMulti(seed, int(role.kind()), role.otherText());
}

size_t qHash(const TranscriptEntry::Attachment &a, size_t seed)
{
    return vrax::hashOptional(qHashMulti(seed, a.id, a.filename, a.mimeType), a.sizeBytes);
}

size_t qHash(const TranscriptEntry::Question &q, size_t seed)
{
    return vrax::hashOptional(qHashMulti(seed, q.text, q.options), q.answer);
}

size_t qHash(const TranscriptEntry::ToolCall &c, size_t seed)
{
    seed = qHashMulti(seed, c.id, c.name, c.succeeded, c.fileIds);
    seed = vrax::hashOptional(seed, c.error);
    seed = vrax::hashOptional(seed, c.durationMs);
    seed = vrax::hashOptional(seed, c.question);
    seed = vrax::hashOptional(seed, c.addressedAgentId);
    return vrax::hashOptional(seed, c.delegatedRunId);
}

size_t qHash(const TranscriptEntry &e, size_t seed)
{
    seed = qHashMulti(seed, e.id, e.role, e.text, e.runId, e.toolCalls, e.attachments, e.isCompacted, e.isTaskResult,
                      e.isLocal);
    seed = qHashMulti(seed, e.timestamp.has_value(), e.timestamp ? e.timestamp->toMSecsSinceEpoch() : 0);
    seed = vrax::hashOptional(seed, e.thinking);
    seed = vrax::hashOptional(seed, e.endedAs);
    return vrax::hashOptional(seed, e.localQuestion);
}

} // namespace velko
