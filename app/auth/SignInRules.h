#pragma once

// The small rules the sign-in controller shares: the device label of a web
// sign-in, the cut of a text to a UTF-16 length, the keys sign-out logs out,
// when a failed Head Agent write needs a fresh idempotency key, the two
// replies of the Head Agent set-up, and the error that marks a stale result.

#include "app/platform/CredentialStore.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <exception>
#include <optional>

namespace vrax {
class JSONValue;
}

namespace velko {

class AppError;

// The longest run of whole characters (grapheme clusters) from the start
// whose UTF-16 length is at most `limit`.
QString truncatedToUTF16Length(const QString &text, qsizetype limit);

// "Velko for Linux · " and the computer's host name (absent: "Computer"), cut
// to 80 UTF-16 units. A list of the company's keys that leaves out the
// sign-in keys of this application goes by that beginning (and by
// "Velko for Mac · ", the Mac client's).
QString signInDeviceLabel(const std::optional<QString> &computerName);
QString signInDeviceLabel();

// The keys sign-out revokes: none without a session key; otherwise the
// session key and every company key whose prefix the person did not paste.
QSet<QString> keysToLogOut(const QHash<CredentialSlot, QString> &stored, const QSet<QString> &pastedPrefixes);

// A 4xx other than 429 whose code is not "IDEMPOTENCY_KEY_REUSED": the
// platform will never take this write under its key.
bool isFinalRejection(const AppError &error);

// The agent creation's reply ("agent_id", required).
struct CreatedAgentReply
{
    QString agentId;
};
void decodeJSON(const vrax::JSONValue &json, CreatedAgentReply &out);

// The company update's reply ("head_agent_id"; absent or null: none).
struct PromotedTenantReply
{
    std::optional<QString> headAgentId;
};
void decodeJSON(const vrax::JSONValue &json, PromotedTenantReply &out);

// A sign-in step whose generation moved on: the result is dropped silently.
class SignInSuperseded : public std::exception
{
public:
    const char *what() const noexcept override { return "the sign-in was superseded"; }
};

} // namespace velko
