#pragma once

// The files of one conversation: those the person attached to messages,
// those agents' tool calls created (both from the transcript) and the
// artifacts the platform keeps for its runs, which this model loads.
//
//   files->reload();                                   // the artifacts, again
//   QList<ConversationFile> list = files->files(transcriptEntries);
//
// files() deduplicates by identifier (an artifact wins over an attached or
// created file, a later entry over an earlier one) and sorts newest first,
// undated last, equal dates by identifier.

#include "app/conversations/TranscriptEntry.h"
#include "app/foundation/runtime/Generation.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/LoadState.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace vrax {
class JSONValue;
}

namespace velko {

struct ConversationFile
{
    enum class Origin { attached, created, artifact };

    QString id;
    std::optional<QString> alternateId; // an artifact's non-empty storage reference
    Origin origin = Origin::attached;
    std::optional<QString> runId;
    std::optional<QString> knownName;
    std::optional<QString> knownMimeType;
    std::optional<qint64> knownSize;
    std::optional<QDateTime> date;

    friend bool operator==(const ConversationFile &, const ConversationFile &) = default;
};

size_t qHash(const ConversationFile &file, size_t seed = 0);

// The reply of GET /api/v1/sessions/{id}/artifacts: "artifacts" absent or
// null reads as none, "truncated" absent as false.
struct SessionArtifactsReply
{
    QList<ConversationFile> artifacts; // already converted
    bool truncated = false;
};

void decodeJSON(const vrax::JSONValue &json, SessionArtifactsReply &out);

class ConversationFiles : public Model
{
    Q_OBJECT

public:
    ConversationFiles(std::optional<QString> sessionId, vrax::VRAXClient client);

    const LoadState<QList<ConversationFile>> &artifacts() const { return m_artifacts; }
    bool artifactsTruncated() const { return m_artifactsTruncated; }

    // Set by the owner once, when its draft became a conversation; starts no load.
    std::optional<QString> sessionId;
    std::function<void()> onSessionEnded;

    void reload();
    // Cancels the running load (the owner's teardown).
    void cancel();
    QList<ConversationFile> files(const QList<TranscriptEntry> &entries) const;

private:
    static vrax::Task<> load(WeakModel<ConversationFiles> self, vrax::VRAXClient client, QString sessionId,
                             Generation::Ticket ticket);

    LoadState<QList<ConversationFile>> m_artifacts;
    bool m_artifactsTruncated = false;
    vrax::VRAXClient m_client;
    Generation m_generation;
    vrax::TaskHandle<> m_task;
};

} // namespace velko
