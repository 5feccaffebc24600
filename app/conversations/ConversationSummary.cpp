#include "app/conversations/ConversationSummary.h"

#include "app/conversations/KeyedText.h"
#include "app/conversations/MessageTextMarkers.h"
#include "app/foundation/text/DateText.h"
#include "sdk/schema/types/ListSessionsResponseItem.h"
#include "sdk/schema/types/PublicSessionViewStatus.h"
#include "sdk/schema/types/Session.h"

#include <QtCore/QHashFunctions>

namespace velko {

namespace {

constexpr const char *summaryTextContext = "ConversationSummary";

const KeyedText voiceCallTitle{
    QT_TRANSLATE_NOOP3("ConversationSummary", "conversation.voice_call_title",
                       "Title of a conversation that began as a voice call and has no other title"),
    "Voice Call"};
const SourceText newConversationTitle =
    QT_TRANSLATE_NOOP3("ConversationSummary", "New Conversation", "Title of a conversation with no messages yet");

// The stored title without the voice-call instruction, when anything is left.
std::optional<QString> cleanedTitle(const std::optional<QString> &title)
{
    if (!title)
        return std::nullopt;
    const QString cleaned = MessageTextMarkers::strippingVoiceCallPrefix(*title).trimmed();
    if (cleaned.isEmpty())
        return std::nullopt;
    return cleaned;
}

// A message without its trailing file block and voice-call instruction.
QString cleanedMessage(const QString &text)
{
    return MessageTextMarkers::strippingVoiceCallPrefix(MessageTextMarkers::splitAttachedFiles(text).body);
}

size_t hashDate(size_t seed, const std::optional<QDateTime> &date)
{
    return qHashMulti(seed, date.has_value(), date ? date->toMSecsSinceEpoch() : 0);
}

size_t hashText(size_t seed, const std::optional<QString> &text)
{
    return qHashMulti(seed, text.has_value(), text.value_or(QString()));
}

} // namespace

ConversationStatus ConversationStatus::fromWire(const QString &text)
{
    using S = vrax::PublicSessionViewStatus;
    if (text == S::active().rawValue())
        return Kind::active;
    if (text == S::closed().rawValue())
        return Kind::closed;
    if (text == S::expired().rawValue())
        return Kind::expired;
    return other(text);
}

size_t qHash(const ConversationStatus &status, size_t seed) noexcept
{
    return qHashMulti(seed, int(status.kind()), status.otherText());
}

std::optional<QString> ConversationSummary::titleFromMetadata(const std::optional<vrax::JSONObject> &metadata)
{
    if (!metadata)
        return std::nullopt;
    const vrax::JSONValue *title = metadata->find(QStringLiteral("title"));
    return title ? title->stringValue() : std::nullopt;
}

std::optional<QString> ConversationSummary::projectIdFromMetadata(const std::optional<vrax::JSONObject> &metadata)
{
    if (!metadata)
        return std::nullopt;
    const vrax::JSONValue *project = metadata->find(QStringLiteral("project_id"));
    std::optional<QString> id = project ? project->stringValue() : std::nullopt;
    if (id && id->isEmpty())
        return std::nullopt;
    return id;
}

ConversationSummary ConversationSummary::fromListItem(const vrax::ListSessionsResponseItem &item)
{
    ConversationSummary summary;
    summary.id = item.sessionId;
    summary.title = titleFromMetadata(item.metadata);
    if (item.firstUserMessage) {
        const auto split = MessageTextMarkers::splitAttachedFiles(*item.firstUserMessage);
        summary.firstUserMessage = MessageTextMarkers::strippingVoiceCallPrefix(split.body);
        summary.beganAsVoiceCall = MessageTextMarkers::isVoiceCall(*item.firstUserMessage);
        if (!split.fileNames.isEmpty())
            summary.firstAttachmentName = split.fileNames.first();
    }
    if (item.lastMessage)
        summary.preview = cleanedMessage(*item.lastMessage);
    summary.updatedAt = parseISO8601Date(item.updatedAt);
    summary.createdAt = parseISO8601Date(item.createdAt);
    summary.status = ConversationStatus::fromWire(item.status.rawValue());
    summary.expiresAt = parseISO8601Date(item.expiresAt);
    summary.messageCount = item.messageCount.value_or(0);
    summary.agentId = item.agentId;
    summary.agentName = item.agentName;
    summary.projectId = projectIdFromMetadata(item.metadata);
    return summary;
}

ConversationSummary ConversationSummary::fromCreatedSession(const vrax::Session &session,
                                                            const std::optional<QString> &agentName,
                                                            const QDateTime &now)
{
    ConversationSummary summary;
    summary.id = session.sessionId;
    summary.title = titleFromMetadata(session.metadata);
    summary.updatedAt = parseISO8601Date(session.updatedAt).value_or(now);
    summary.createdAt = parseISO8601Date(session.createdAt).value_or(now);
    summary.status = ConversationStatus::fromWire(session.status.rawValue());
    summary.expiresAt = parseISO8601Date(session.expiresAt);
    summary.agentId = session.agentId;
    summary.agentName = agentName;
    summary.projectId = projectIdFromMetadata(session.metadata);
    return summary;
}

void ConversationSummary::applyPinAndArchive(std::optional<bool> archived, const std::optional<QString> &archivedAtText,
                                             std::optional<bool> pinned, const std::optional<QString> &pinnedAtText)
{
    isArchived = archived.value_or(false);
    archivedAt = isArchived ? parseISO8601Date(archivedAtText) : std::nullopt;
    isPinned = pinned.value_or(false);
    pinnedAt = isPinned ? parseISO8601Date(pinnedAtText) : std::nullopt;
}

QString ConversationSummary::displayTitle() const
{
    if (auto stored = cleanedTitle(title))
        return *stored;
    if (firstUserMessage) {
        if (auto derived = shortTitle(*firstUserMessage))
            return *derived;
    }
    if (firstAttachmentName)
        return *firstAttachmentName;
    // A title that held nothing but the voice-call instruction.
    if (beganAsVoiceCall || (title && !title->trimmed().isEmpty()))
        return voiceCallTitle.text(summaryTextContext);
    return newConversationTitle.text(summaryTextContext);
}

std::optional<QString> ConversationSummary::editableTitle() const
{
    if (auto stored = cleanedTitle(title))
        return stored;
    if (firstUserMessage)
        return firstNonEmptyLine(*firstUserMessage);
    return std::nullopt;
}

size_t qHash(const ConversationSummary &s, size_t seed)
{
    seed =
        qHashMulti(seed, s.id, s.beganAsVoiceCall, s.status, s.messageCount, s.isPinned, s.isArchived, s.isPlaceholder);
    for (const auto *text :
         {&s.title, &s.firstUserMessage, &s.firstAttachmentName, &s.preview, &s.agentId, &s.agentName, &s.projectId})
        seed = hashText(seed, *text);
    for (const auto *date : {&s.updatedAt, &s.createdAt, &s.expiresAt, &s.pinnedAt, &s.archivedAt})
        seed = hashDate(seed, *date);
    return seed;
}

} // namespace velko
