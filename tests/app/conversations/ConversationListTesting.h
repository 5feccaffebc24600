// The conversation list as the loopback platform serves it: session items
// in JSON and a handler that pages the main list, the pinned section and the
// archive by "limit" and "cursor", as the platform does.
#pragma once

#include "tests/support/RecordedRequest.h"
#include "tests/support/ScriptedReply.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

namespace velko::test {

// A session item; `extra` members follow the required ones (",\"pinned\":true").
inline QByteArray sessionItemJSON(const QByteArray &id, const QByteArray &extra = {},
                                  const QByteArray &agent = "agent-1")
{
    return R"({"session_id":")" + id + R"(","tenant_id":"t1","agent_id":")" + agent
           + R"(","status":"active","updated_at":"2026-01-01T10:00:00Z")" + extra + "}";
}

inline QByteArray sessionPageJSON(const QList<QByteArray> &items, const QByteArray &tail)
{
    QByteArray joined;
    for (const QByteArray &item : items)
        joined += (joined.isEmpty() ? "" : ",") + item;
    return "{\"items\":[" + joined + "]" + tail + "}";
}

// Items 0..count-1 named prefix + number, with `extra` on each.
inline QList<QByteArray> sessionItems(const QByteArray &prefix, int count, const QByteArray &extra = {})
{
    QList<QByteArray> items;
    for (int i = 0; i < count; ++i)
        items.append(sessionItemJSON(prefix + QByteArray::number(i), extra));
    return items;
}

// Pages `items` by the request's "limit", with cursors "<name>-<offset>".
inline ScriptedReply sessionPage(const RecordedRequest &r, const QByteArray &name, const QList<QByteArray> &items)
{
    const qsizetype limit = r.queryItem(QStringLiteral("limit")).value_or(QStringLiteral("30")).toLongLong();
    qsizetype offset = 0;
    if (const auto cursor = r.queryItem(QStringLiteral("cursor")))
        offset = cursor->section(u'-', 1).toLongLong();
    const QList<QByteArray> page = items.mid(offset, limit);
    const qsizetype next = offset + page.size();
    const bool more = next < items.size();
    const QByteArray tail = more ? R"(,"cursor":")" + name + "-" + QByteArray::number(next) + R"(","has_more":true)"
                                 : R"(,"has_more":false)";
    return ScriptedReply::json(200, sessionPageJSON(page, tail));
}

// The three listings of GET /api/v1/sessions.
inline std::function<ScriptedReply(const RecordedRequest &)>
sessionListing(QList<QByteArray> main, QList<QByteArray> pinned = {}, QList<QByteArray> archive = {})
{
    return [main, pinned, archive](const RecordedRequest &r) {
        if (r.queryItem(QStringLiteral("pinned")) == QStringLiteral("true"))
            return sessionPage(r, "p", pinned);
        if (r.queryItem(QStringLiteral("archived")) == QStringLiteral("true"))
            return sessionPage(r, "a", archive);
        return sessionPage(r, "m", main);
    };
}

} // namespace velko::test
