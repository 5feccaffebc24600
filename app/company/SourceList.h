#pragma once

// The links behind an agent's result, sorted by how the agent used them:
// in the result but never read, cited, cited but only seen in search
// results, read but not cited, and found but never opened. Only http(s)
// links are listed; within the four lists a link occurs once, in the first
// list that holds it.
//
//   const SourceList sources = SourceList::parseRunSources(reply.body);
//   const SourceList objective = co_await SourceList::loadObjectiveSources(client, missionId, objectiveId);
//
// Plain values; the readers are pure. loadObjectiveSources runs in the
// caller's task on the main thread and fails only with AppError.

#include "sdk/core/JSONValue.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

namespace velko {

struct SourceList
{
    QList<QUrl> unsourced;
    QList<QUrl> cited;
    QSet<QUrl> citedNotOpened;
    QList<QUrl> readNotCited;
    QList<QUrl> foundNotOpened;

    // Never fails: unreadable input gives empty lists.
    static SourceList parseRunSources(const QByteArray &body);
    static SourceList fromObjectiveSources(const vrax::JSONObject &sources);
    // The sources of one objective of a mission; fails with "Objective not in
    // its mission" (notFound, 404) when the mission does not hold it.
    static vrax::Task<SourceList> loadObjectiveSources(vrax::VRAXClient client, QString missionId, QString objectiveId);
    // The host and at most 30 characters of the path: "example.com/news/2025/…".
    static QString linkLabel(const QUrl &link);
    // The http(s) links among `texts`, trimmed of spaces and tabs, each once
    // across every call sharing `seen`.
    static QList<QUrl> acceptLinks(const QStringList &texts, QSet<QString> &seen);

    friend bool operator==(const SourceList &, const SourceList &) = default;
};

} // namespace velko
