#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <optional>

namespace vrax {

// One event delivered by an event stream.
struct ServerEvent
{
    std::optional<QString> id;  // last "id" field, or "event_id" of a JSON payload
    QString event;              // never empty; "message" when the server named none
    QString data;               // data lines joined with '\n', or the text of a JSON line
    std::optional<qint64> retry; // reconnect hint in milliseconds, as sent

    friend bool operator==(const ServerEvent &, const ServerEvent &) = default;
};

size_t qHash(const ServerEvent &event, size_t seed = 0) noexcept;

} // namespace vrax
