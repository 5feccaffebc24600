#include "app/files/ConversationFiles.h"

#include "app/foundation/service/RequestHelper.h"
#include "app/foundation/text/DateText.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/RecordCodec.h"
#include "sdk/schema/types/Artifact.h"

#include <QtCore/QHash>

#include <algorithm>

namespace velko {

size_t qHash(const ConversationFile &file, size_t seed)
{
    return qHashMulti(seed, file.id, file.alternateId.value_or(QString()), int(file.origin),
                      file.runId.value_or(QString()), file.knownName.value_or(QString()),
                      file.knownMimeType.value_or(QString()), file.knownSize.value_or(-1),
                      file.date ? file.date->toMSecsSinceEpoch() : 0);
}

void decodeJSON(const vrax::JSONValue &json, SessionArtifactsReply &out)
{
    if (!json.objectValue())
        throw vrax::DecodingError(vrax::DecodingError::Kind::TypeMismatch, QStringLiteral("Expected an object"));
    out = SessionArtifactsReply();
    if (const auto truncated = json[QStringLiteral("truncated")]; truncated && !truncated->isNull()) {
        const auto flag = truncated->boolValue();
        if (!flag)
            throw vrax::DecodingError(vrax::DecodingError::Kind::TypeMismatch, {QStringLiteral("truncated")},
                                      QStringLiteral("Expected a Boolean"));
        out.truncated = *flag;
    }
    const auto artifacts = json[QStringLiteral("artifacts")];
    if (!artifacts || artifacts->isNull())
        return;
    const auto list = vrax::decodeValue<QList<vrax::Artifact>>(*artifacts);
    for (const vrax::Artifact &artifact : list) {
        ConversationFile file;
        file.id = artifact.artifactId;
        if (artifact.storageRef && !artifact.storageRef->isEmpty())
            file.alternateId = artifact.storageRef;
        file.origin = ConversationFile::Origin::artifact;
        file.runId = artifact.runId;
        file.knownName = artifact.name;
        file.knownMimeType = artifact.mimeType;
        file.knownSize = artifact.sizeBytes;
        file.date = parseISO8601Date(artifact.createdAt);
        out.artifacts.append(file);
    }
}

ConversationFiles::ConversationFiles(std::optional<QString> sessionId, vrax::VRAXClient client)
    : sessionId(std::move(sessionId)), m_client(std::move(client))
{
    if (!this->sessionId)
        m_artifacts = LoadState<QList<ConversationFile>>::loaded({});
}

void ConversationFiles::reload()
{
    if (!sessionId)
        return;
    m_task.cancel();
    const Generation::Ticket ticket = m_generation.advance();
    m_artifacts = m_artifacts.reloading();
    notifyChanged();
    m_task = spawnWeak(this, &ConversationFiles::load, m_client, *sessionId, ticket);
}

void ConversationFiles::cancel()
{
    m_task.cancel();
}

vrax::Task<> ConversationFiles::load(WeakModel<ConversationFiles> self, vrax::VRAXClient client, QString sessionId,
                                     Generation::Ticket ticket)
{
    vrax::RequestSpec spec;
    spec.path =
        QStringLiteral("/api/v1/sessions/") + vrax::VRAXClient::pathSegment(sessionId) + QStringLiteral("/artifacts");
    std::optional<SessionArtifactsReply> reply;
    std::optional<AppError> failure;
    try {
        reply = co_await sendDecoding<SessionArtifactsReply>(client, spec);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto model = self.lock();
    if (!model || !model->m_generation.isCurrent(ticket))
        co_return;
    if (reply) {
        ChangeBatch batch(model.get());
        model->setIfChanged(model->m_artifactsTruncated, reply->truncated);
        model->m_artifacts = LoadState<QList<ConversationFile>>::loaded(reply->artifacts);
        model->notifyChanged();
        co_return;
    }
    if (failure->kind == AppError::Kind::sessionEnded && model->onSessionEnded)
        model->onSessionEnded();
    model->m_artifacts = model->m_artifacts.failing(*failure);
    model->notifyChanged();
}

QList<ConversationFile> ConversationFiles::files(const QList<TranscriptEntry> &entries) const
{
    QHash<QString, ConversationFile> table;
    for (const TranscriptEntry &entry : entries) {
        const std::optional<QString> runId = entry.runId.isEmpty() ? std::nullopt : std::optional<QString>(entry.runId);
        for (const TranscriptEntry::Attachment &attachment : entry.attachments) {
            ConversationFile file;
            file.id = attachment.id;
            file.origin = ConversationFile::Origin::attached;
            file.runId = runId;
            file.knownName = attachment.filename;
            file.knownMimeType = attachment.mimeType;
            file.knownSize = attachment.sizeBytes;
            file.date = entry.timestamp;
            table.insert(file.id, file);
        }
        for (const TranscriptEntry::ToolCall &call : entry.toolCalls) {
            for (const QString &id : call.fileIds) {
                ConversationFile file;
                file.id = id;
                file.origin = ConversationFile::Origin::created;
                file.runId = runId;
                file.date = entry.timestamp;
                table.insert(file.id, file);
            }
        }
    }
    if (const auto artifacts = m_artifacts.carriedValue())
        for (const ConversationFile &file : *artifacts)
            table.insert(file.id, file);

    QList<ConversationFile> list = table.values();
    std::sort(list.begin(), list.end(), [](const ConversationFile &a, const ConversationFile &b) {
        if (a.date.has_value() != b.date.has_value())
            return a.date.has_value();
        if (a.date && *a.date != *b.date)
            return *a.date > *b.date;
        return a.id < b.id;
    });
    return list;
}

} // namespace velko
