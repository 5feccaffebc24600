#include "app/conversations/QueuedFollowUp.h"

#include "sdk/core/Formats.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/JSONWriter.h"
#include "sdk/schema/types/SendSessionMessageRequest.h"

namespace velko {

QByteArray QueuedFollowUp::encodeMessageBody(const QString &text, const QList<TranscriptEntry::Attachment> &attachments)
{
    vrax::SendSessionMessageRequest request;
    request.content = text;
    if (!attachments.isEmpty()) {
        QList<QString> ids;
        ids.reserve(attachments.size());
        for (const auto &a : attachments)
            ids.append(a.id);
        request.fileIds = std::move(ids);
    }
    return vrax::writeJSON(vrax::encodeJSON(request));
}

QueuedFollowUp QueuedFollowUp::make(const QString &text, const QList<TranscriptEntry::Attachment> &attachments,
                                    const std::optional<QString> &agentID, const QDateTime &now)
{
    QueuedFollowUp m;
    m.encodedMessageBody = encodeMessageBody(text, attachments);
    m.id = QUuid::createUuid();
    m.text = text;
    m.attachments = attachments;
    m.createdAt = now;
    m.agentID = agentID;
    m.requestKey = vrax::uuidString(m.id);
    m.state = State::queued();
    return m;
}

AppError QueuedFollowUp::bodyMissingError()
{
    return AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::none(), std::nullopt, std::nullopt, std::nullopt,
                    QStringLiteral("QUEUED_MESSAGE_BODY_MISSING"));
}

} // namespace velko
