#pragma once

// What the client library publishes beside its client and endpoint groups.

#include <QtCore/QStringList>

namespace vrax {

// The library's own version; the user agent carries the same one.
inline constexpr char sdkVersion[] = "0.10.0";
// The version of the platform interface the library describes.
inline constexpr char apiVersion[] = "0.4.0";
// The platform's API origin when nothing else names one.
inline constexpr char defaultBaseURL[] = "https://api.velko.ai";

// The API-key scopes the library knows, in the platform's order. The "*"
// that a key may carry for every scope is not one of them.
const QStringList &knownScopes();

} // namespace vrax
