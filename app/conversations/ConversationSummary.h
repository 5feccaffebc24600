#pragma once

// A conversation as it is shown outside its own window: sidebar rows and
// sections, search results, menus, window titles. A plain value built from
// the platform's session records; the list owners replace it whole on reload
// and change pin, archive and title fields in place.

#include "app/foundation/text/WireWord.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <cstddef>
#include <optional>

namespace vrax {
class JSONObject;
struct ListSessionsResponseItem;
struct Session;
} // namespace vrax

namespace velko {

enum class ConversationStatusKind { other, active, closed, expired };

// A conversation's status on the platform: three wire words compared exactly,
// any other text kept as `other`.
class ConversationStatus : public WireWord<ConversationStatus, ConversationStatusKind, ConversationStatusKind::active>
{
public:
    using WireWord::WireWord;
    static ConversationStatus fromWire(const QString &text);
};

size_t qHash(const ConversationStatus &status, size_t seed = 0) noexcept;

// The status and the two times of an open conversation.
struct ConversationLifetime
{
    ConversationStatus status;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> expiresAt;

    friend bool operator==(const ConversationLifetime &, const ConversationLifetime &) = default;
};

struct ConversationSummary
{
    QString id;
    std::optional<QString> title;            // from the metadata, raw
    std::optional<QString> firstUserMessage; // without markers
    bool beganAsVoiceCall = false;
    std::optional<QString> firstAttachmentName;
    std::optional<QString> preview; // the latest message, without markers
    std::optional<QDateTime> updatedAt;
    std::optional<QDateTime> createdAt;
    ConversationStatus status;
    std::optional<QDateTime> expiresAt;
    qint64 messageCount = 0;
    bool isPinned = false;
    std::optional<QDateTime> pinnedAt;
    std::optional<QString> agentId;
    std::optional<QString> agentName;
    std::optional<QString> projectId;
    bool isArchived = false;
    std::optional<QDateTime> archivedAt;
    bool isPlaceholder = false;

    // One row of the platform's conversation list. Its own pin and archive
    // members are left to the list owner (applyPinAndArchive).
    static ConversationSummary fromListItem(const vrax::ListSessionsResponseItem &item);
    // The conversation the platform returns when one is created; missing
    // times become `now`.
    static ConversationSummary fromCreatedSession(const vrax::Session &session, const std::optional<QString> &agentName,
                                                  const QDateTime &now = QDateTime::currentDateTimeUtc());

    // Pinned or archived only when the flag is present and true; the time
    // only while pinned or archived.
    void applyPinAndArchive(std::optional<bool> archived, const std::optional<QString> &archivedAt,
                            std::optional<bool> pinned, const std::optional<QString> &pinnedAt);

    // The title shown: the stored title, else a short title from the first
    // message, else the first attachment's name, else "Voice Call" or "New
    // Conversation".
    QString displayTitle() const;
    // The title offered for renaming: the stored title, else the first line
    // of the first message; none otherwise.
    std::optional<QString> editableTitle() const;

    // The metadata member "title" when it is a string (the empty one too).
    static std::optional<QString> titleFromMetadata(const std::optional<vrax::JSONObject> &metadata);
    // The metadata member "project_id" when it is a non-empty string.
    static std::optional<QString> projectIdFromMetadata(const std::optional<vrax::JSONObject> &metadata);

    friend bool operator==(const ConversationSummary &, const ConversationSummary &) = default;
};

size_t qHash(const ConversationSummary &summary, size_t seed = 0);

} // namespace velko
