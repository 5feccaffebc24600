#include "app/conversations/ConversationSummary.h"
#include "app/conversations/MessageTextMarkers.h"
#include "app/foundation/text/DateText.h"

#include "sdk/core/JSONWriter.h"
#include "sdk/core/RecordCodec.h"
#include "sdk/schema/types/ListSessionsResponseItem.h"
#include "sdk/schema/types/Session.h"

#include <gtest/gtest.h>

using velko::ConversationStatus;
using velko::ConversationSummary;
namespace Markers = velko::MessageTextMarkers;

namespace {

vrax::ListSessionsResponseItem listItem(const QString &extra = {})
{
    return vrax::decodeValue<vrax::ListSessionsResponseItem>(
        (QStringLiteral(R"({"session_id": "s1", "tenant_id": "t", "agent_id": "a1", "status": "active")") + extra
         + u'}')
            .toUtf8());
}

QString jsonText(const QString &text)
{
    return QString::fromUtf8(vrax::writeJSON(vrax::JSONValue(text)));
}

QDateTime utc(int y, int mo, int d, int h = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, 0), Qt::UTC);
}

} // namespace

TEST(ConversationStatus, WireWords)
{
    using K = ConversationStatus::Kind;
    const struct
    {
        const char *word;
        K kind;
    } cases[] = {{"active", K::active}, {"closed", K::closed}, {"expired", K::expired},
                 {"Active", K::other},  {"", K::other},        {" closed", K::other}};
    for (const auto &c : cases) {
        const auto status = ConversationStatus::fromWire(QString::fromUtf8(c.word));
        EXPECT_EQ(status.kind(), c.kind) << c.word;
        EXPECT_EQ(status.otherText(), c.kind == K::other ? QString::fromUtf8(c.word) : QString());
    }
    EXPECT_NE(ConversationStatus::other("a"), ConversationStatus::other("b"));
}

TEST(ConversationSummary, FromListItem)
{
    const QString first = Markers::voiceCallPrefix + "\nHello there\n" + Markers::attachedFilesHeader
                          + "\n- plan.pdf (file_id: 0f8fad5b-d9cb-469f-a165-70867728950e)";
    const ConversationSummary s = ConversationSummary::fromListItem(listItem(QStringLiteral(R"(,
        "metadata": {"title": 5, "project_id": "p1"}, "created_at": "2025-01-01T00:00:00Z",
        "updated_at": "2025-01-02T00:00:00Z", "expires_at": "never", "agent_name": "Ada",
        "first_user_message": %1, "last_message": "Latest\n[Voice message \u2014 the text above is its transcript; the audio is for the user to replay and needs no tool]:",
        "message_count": 7, "pinned": true, "archived": true)")
                                                                                 .arg(jsonText(first))));
    EXPECT_EQ(s.id, "s1");
    EXPECT_FALSE(s.title);
    EXPECT_EQ(s.firstUserMessage, "Hello there");
    EXPECT_TRUE(s.beganAsVoiceCall);
    EXPECT_EQ(s.firstAttachmentName, "plan.pdf");
    EXPECT_EQ(s.preview, "Latest");
    EXPECT_EQ(s.createdAt, utc(2025, 1, 1));
    EXPECT_EQ(s.updatedAt, utc(2025, 1, 2));
    EXPECT_FALSE(s.expiresAt);
    EXPECT_EQ(s.status, ConversationStatus(ConversationStatus::Kind::active));
    EXPECT_EQ(s.messageCount, 7);
    EXPECT_EQ(s.agentId, "a1");
    EXPECT_EQ(s.agentName, "Ada");
    EXPECT_EQ(s.projectId, "p1");
    EXPECT_FALSE(s.isPinned);
    EXPECT_FALSE(s.isArchived);
    EXPECT_FALSE(s.isPlaceholder);
    EXPECT_EQ(s.displayTitle(), "Hello there");

    const ConversationSummary bare =
        ConversationSummary::fromListItem(listItem(QStringLiteral(R"(, "metadata": {"title": "", "project_id": ""})")));
    EXPECT_EQ(bare.title, "");
    EXPECT_FALSE(bare.projectId);
    EXPECT_EQ(bare.messageCount, 0);
    EXPECT_FALSE(bare.firstUserMessage);
    EXPECT_FALSE(bare.beganAsVoiceCall);
    EXPECT_FALSE(bare.preview);
    EXPECT_EQ(bare.displayTitle(), "New Conversation");
    EXPECT_FALSE(bare.editableTitle());
}

TEST(ConversationSummary, FromCreatedSession)
{
    const QDateTime now = utc(2025, 6, 1, 12);
    const auto session = vrax::decodeValue<vrax::Session>(QByteArray(R"({"session_id": "s2", "tenant_id": "t",
        "agent_id": "a2", "status": "pending", "metadata": {"title": "Trip"}, "expires_at": "2025-07-01T00:00:00Z"})"));
    const ConversationSummary s = ConversationSummary::fromCreatedSession(session, QStringLiteral("Bo"), now);
    EXPECT_EQ(s.id, "s2");
    EXPECT_EQ(s.title, "Trip");
    EXPECT_EQ(s.createdAt, now);
    EXPECT_EQ(s.updatedAt, now);
    EXPECT_EQ(s.expiresAt, utc(2025, 7, 1));
    EXPECT_EQ(s.status, ConversationStatus::other("pending"));
    EXPECT_EQ(s.agentName, "Bo");
    EXPECT_EQ(s.messageCount, 0);
    EXPECT_FALSE(s.firstUserMessage);
    EXPECT_EQ(ConversationSummary::fromCreatedSession(session, std::nullopt, now).agentName, std::nullopt);
}

TEST(ConversationSummary, PinAndArchive)
{
    ConversationSummary s;
    s.applyPinAndArchive(false, QStringLiteral("2025-01-01T00:00:00Z"), true, QStringLiteral("2025-01-03T00:00:00Z"));
    EXPECT_FALSE(s.isArchived);
    EXPECT_FALSE(s.archivedAt);
    EXPECT_TRUE(s.isPinned);
    EXPECT_EQ(s.pinnedAt, utc(2025, 1, 3));

    s.applyPinAndArchive(true, QStringLiteral("garbage"), std::nullopt, QStringLiteral("2025-01-03T00:00:00Z"));
    EXPECT_TRUE(s.isArchived);
    EXPECT_FALSE(s.archivedAt);
    EXPECT_FALSE(s.isPinned);
    EXPECT_FALSE(s.pinnedAt);
}

TEST(ConversationSummary, TitleShownAndEditable)
{
    const QString longLine = QStringLiteral(
        "Please draft a detailed quarterly report for the board covering revenue costs and hiring plans");
    const struct
    {
        std::optional<QString> title;
        std::optional<QString> firstMessage;
        std::optional<QString> attachment;
        bool voiceCall;
        QString shown;
        std::optional<QString> editable;
    } cases[] = {
        {"  Trip plans \n", "Hi", std::nullopt, false, "Trip plans", "Trip plans"},
        {Markers::voiceCallPrefix + " Weather", std::nullopt, std::nullopt, false, "Weather", "Weather"},
        {Markers::voiceCallPrefix + "  \n", std::nullopt, std::nullopt, false, "Voice Call", std::nullopt},
        {"   ", std::nullopt, std::nullopt, false, "New Conversation", std::nullopt},
        {"", std::nullopt, std::nullopt, false, "New Conversation", std::nullopt},
        {std::nullopt, "\n  First line  \nsecond", std::nullopt, false, "First line", "First line"},
        {std::nullopt, longLine, std::nullopt, false, *velko::shortTitle(longLine), longLine},
        {std::nullopt, "", "plan.pdf", false, "plan.pdf", std::nullopt},
        {std::nullopt, "", std::nullopt, true, "Voice Call", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, false, "New Conversation", std::nullopt},
    };
    for (const auto &c : cases) {
        ConversationSummary s;
        s.title = c.title;
        s.firstUserMessage = c.firstMessage;
        s.firstAttachmentName = c.attachment;
        s.beganAsVoiceCall = c.voiceCall;
        EXPECT_EQ(s.displayTitle(), c.shown) << c.title.value_or("-").toStdString();
        EXPECT_EQ(s.editableTitle(), c.editable) << c.title.value_or("-").toStdString();
    }
}

TEST(ConversationSummary, AttachmentOnlyFirstMessageShowsFileName)
{
    const QString first = Markers::attachedFilesHeader + "\n- data.csv (file_id: 0f8fad5b-d9cb-469f-a165-70867728950e)";
    const ConversationSummary s = ConversationSummary::fromListItem(
        listItem(QStringLiteral(R"(, "first_user_message": %1)").arg(jsonText(first))));
    EXPECT_EQ(s.firstUserMessage, "");
    EXPECT_EQ(s.firstAttachmentName, "data.csv");
    EXPECT_EQ(s.displayTitle(), "data.csv");
}

TEST(ConversationSummary, EqualityAndHashCoverEveryField)
{
    const ConversationSummary base = ConversationSummary::fromListItem(listItem());
    ConversationSummary changed = base;
    changed.isPlaceholder = true;
    EXPECT_NE(base, changed);
    changed = base;
    changed.pinnedAt = utc(2025, 1, 1);
    EXPECT_NE(base, changed);
    EXPECT_NE(qHash(base), qHash(changed));
    EXPECT_EQ(qHash(base), qHash(ConversationSummary::fromListItem(listItem())));
}
