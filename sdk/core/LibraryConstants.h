#pragma once

// What the client library publishes beside its client and endpoint groups.

#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

namespace vrax {

// The library's own version; the user agent carries the same one.
inline constexpr char sdkVersion[] = "0.10.0";
// The version of the platform interface the library describes.
inline constexpr char apiVersion[] = "0.4.0";
// The platform's API origin when nothing else names one.
inline constexpr char defaultBaseURL[] = "https://api.velko.ai";

// What the library reads at most of what a server sends, far above any real
// reply, so that a broken or hostile server cannot fill the memory. Going past
// a limit ends the call with a clear error rather than a truncated reply.
//
// A reply read whole (a JSON reply, an error body, a rejected stream's body).
inline constexpr qint64 maximumReplyBytes = qint64(64) << 20;
// The body of a call that returns raw bytes read whole (a file's content).
inline constexpr qint64 maximumDataReplyBytes = qint64(256) << 20;
// One line of an event stream, and the data that one event gathers over its
// lines.
inline constexpr qint64 maximumEventStreamLineBytes = qint64(8) << 20;
inline constexpr qint64 maximumEventStreamEventBytes = qint64(16) << 20;

// The API-key scopes the library knows, in the platform's order. The "*"
// that a key may carry for every scope is not one of them.
const QStringList &knownScopes();

} // namespace vrax
