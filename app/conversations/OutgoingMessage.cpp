#include "app/conversations/OutgoingMessage.h"

#include "sdk/core/Formats.h"

namespace velko {

OutgoingMessage OutgoingMessage::make(QString text, QList<TranscriptEntry::Attachment> attachments)
{
    OutgoingMessage message;
    message.id = QUuid::createUuid();
    message.text = std::move(text);
    message.attachments = std::move(attachments);
    message.requestKey = vrax::uuidString(message.id);
    return message;
}

void OutgoingMessage::recordFailure(const AppError &error, bool machineIsOnline, const QDateTime &now)
{
    using K = AppError::Kind;
    if (error.kind == K::offline && !machineIsOnline) {
        state = State::WaitingForConnection{};
        return;
    }
    const bool transient = error.kind == K::offline || error.kind == K::timeout || error.kind == K::serverUnavailable
                           || error.kind == K::rateLimited;
    if (!transient || automaticRetries >= maxAutomaticRetries) {
        state = State::Failed{error};
        return;
    }
    qint64 waitSeconds = qint64(2) << automaticRetries; // 2, 4, 8
    if (error.kind == K::rateLimited && error.recovery.kind() == ErrorRecovery::Kind::retryAfter)
        waitSeconds = error.recovery.seconds();
    ++automaticRetries;
    state = State::Retrying{now.addSecs(waitSeconds)};
}

} // namespace velko
