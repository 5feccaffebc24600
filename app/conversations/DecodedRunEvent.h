#pragma once

#include "app/conversations/RunEvent.h"
#include "sdk/core/JSONValue.h"

#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

namespace vrax {
struct ServerEvent;
}

namespace velko {

// A run event with its sequence number. Decoding is a pure function that may
// run on any thread and never fails: whatever arrives becomes some event, at
// worst `Ignored`; a body that cannot be read counts as absent.
struct DecodedRunEvent
{
    RunEvent event;
    std::optional<qint64> seq; // the body's "seq"

    static DecodedRunEvent decode(const vrax::ServerEvent &serverEvent);

    friend bool operator==(const DecodedRunEvent &, const DecodedRunEvent &) = default;
};

// The events dropped unread (their bodies are never parsed).
const QSet<QString> &ignoredRunEventNames();

// The failure message in an error object: "error" as text, or the "message"
// of an "error" object, else "message", else "detail"; only texts count.
std::optional<QString> errorMessage(const vrax::JSONObject &object);

// The text elements of a list, in order; the empty list for anything else.
QList<QString> stringList(const std::optional<vrax::JSONValue> &value);

} // namespace velko
