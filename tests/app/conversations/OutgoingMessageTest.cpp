// Messages in the outbox: their identity and idempotency key, equality over
// every field, and where a failed delivery leaves them.
#include "app/conversations/OutgoingMessage.h"
#include "sdk/core/Formats.h"

#include <gtest/gtest.h>

using velko::AppError;
using velko::ErrorRecovery;
using velko::OutgoingMessage;
using OutgoingState = OutgoingMessage::State;

TEST(OutgoingMessage, EntersTheOutboxSendingUnderItsOwnKey)
{
    const velko::TranscriptEntry::Attachment file{QStringLiteral("f1"), QStringLiteral("a.pdf"),
                                                  QStringLiteral("application/pdf"), 12};
    const auto message = OutgoingMessage::make(QStringLiteral("Hi"), {file});
    EXPECT_EQ(message.requestKey.size(), 36);
    EXPECT_EQ(message.requestKey, vrax::uuidString(message.id));
    EXPECT_TRUE(vrax::isCanonicalUUIDString(message.requestKey)) << "upper-case hexadecimal";
    EXPECT_EQ(message.state, OutgoingState(OutgoingState::Sending{}));
    EXPECT_EQ(message.automaticRetries, 0);
    EXPECT_FALSE(message.encodedMessageBody);
    EXPECT_FALSE(message.failedWhileCreatingSession || message.requiresFreshRetryPreflight);
    EXPECT_EQ(message.attachments, QList<velko::TranscriptEntry::Attachment>{file});
    EXPECT_NE(OutgoingMessage::make(QStringLiteral("Hi")).id, OutgoingMessage::make(QStringLiteral("Hi")).id);
}

TEST(OutgoingMessage, EqualityCoversEveryField)
{
    const auto message = OutgoingMessage::make(QStringLiteral("Hi"));
    auto preflight = message;
    preflight.requiresFreshRetryPreflight = true;
    EXPECT_NE(message, preflight);

    auto bodyA = message, bodyB = message;
    EXPECT_EQ(bodyA, bodyB) << "both bodies absent";
    bodyB.encodedMessageBody = QByteArray();
    EXPECT_NE(bodyA, bodyB) << "absent differs from an empty body";
    bodyA.encodedMessageBody = QByteArray();
    EXPECT_EQ(bodyA, bodyB);
}

TEST(OutgoingMessage, FailuresRetryThreeTimesThenFail)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const AppError timeout(AppError::Kind::timeout, ErrorRecovery::retry());
    const AppError offline(AppError::Kind::offline, ErrorRecovery::retry());
    const AppError unavailable(AppError::Kind::serverUnavailable, ErrorRecovery::retry());
    const AppError rateLimited(AppError::Kind::rateLimited, ErrorRecovery::retryAfter(30));
    const AppError conflict(AppError::Kind::conflict, ErrorRecovery::none());

    auto message = OutgoingMessage::make(QStringLiteral("Hi"));
    message.recordFailure(offline, false, now);
    EXPECT_EQ(message.state, OutgoingState(OutgoingState::WaitingForConnection{}));
    EXPECT_EQ(message.automaticRetries, 0);

    const struct
    {
        const AppError &error;
        bool online;
        OutgoingState state;
    } steps[] = {
        {offline, true, OutgoingState::Retrying{now.addSecs(2)}},
        {unavailable, true, OutgoingState::Retrying{now.addSecs(4)}},
        {rateLimited, true, OutgoingState::Retrying{now.addSecs(30)}},
        {timeout, true, OutgoingState::Failed{timeout}},
    };
    for (const auto &step : steps) {
        message.recordFailure(step.error, step.online, now);
        EXPECT_EQ(message.state, step.state) << message.automaticRetries;
    }
    EXPECT_EQ(message.automaticRetries, 3);

    auto other = OutgoingMessage::make(QStringLiteral("Hi"));
    other.recordFailure(conflict, true, now);
    EXPECT_EQ(other.state, OutgoingState(OutgoingState::Failed{conflict}));
    EXPECT_EQ(other.automaticRetries, 0);
}
