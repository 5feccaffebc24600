#pragma once

// When the person last saw each conversation of one workspace on this
// machine, so the sidebar can mark activity they have not seen. Purely local:
// one record per workspace in the user defaults, under "read." followed by
// the workspace identifier, written at every change.
//
// There is one ReadState per workspace (and defaults store) in the process:
// two windows on the same company share it, so neither overwrites the
// other's marks. Get it with shared(); it lives as long as someone holds it.
//
//   auto read = ReadState::shared(identity.workspace.id, preferences);
//   read->isUnread(summary);     // updated after it was last seen
//   read->markSeen(summary);     // never moves a mark back
//   read->markUnread(summary);   // one second before its update
//
// Main thread only.

#include "app/conversations/ConversationSummary.h"
#include "app/foundation/runtime/Model.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <memory>

namespace velko {

class Preferences;

class ReadState : public Model
{
    Q_OBJECT

public:
    // The workspace's one read state in this process, made (and its record
    // loaded) on first use.
    static std::shared_ptr<ReadState> shared(const QString &workspaceId, const std::shared_ptr<Preferences> &defaults);

    // Loads the record under "read.<workspaceId>"; a missing or unreadable one
    // is replaced at once by a fresh record that starts now. Prefer shared().
    ReadState(const QString &workspaceId, std::shared_ptr<Preferences> defaults);
    ~ReadState() override;

    // Conversation identifier → when the person last saw it.
    const QHash<QString, QDateTime> &seenAt() const { return m_seenAt; }
    // When this machine began keeping read state for the workspace: the seen
    // time of every conversation without an entry.
    const QDateTime &since() const { return m_since; }
    const QString &key() const { return m_key; }

    // Updated after it was last seen (equal times count as seen); never for a
    // conversation without an update time.
    bool isUnread(const ConversationSummary &summary) const;
    // Seen up to its update time (now when it has none); a later mark stays.
    void markSeen(const ConversationSummary &summary);
    // Seen until one second before its update time (now when it has none).
    void markUnread(const ConversationSummary &summary);

    // The stored form: {"since": s, "seenAt": {"<id>": s, …}}, times as
    // seconds since 2001-01-01 00:00:00 UTC. None when the bytes are not such
    // a record.
    struct Stored
    {
        QDateTime since;
        QHash<QString, QDateTime> seenAt;
    };
    static std::optional<Stored> decode(const QByteArray &bytes);
    static QByteArray encode(const Stored &stored);

private:
    void save();

    QHash<QString, QDateTime> m_seenAt;
    QDateTime m_since;
    QString m_key;
    std::shared_ptr<Preferences> m_defaults;
};

} // namespace velko
