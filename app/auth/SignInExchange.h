#pragma once

// The web sign-in's proof key (RFC 7636, S256), the address on which the
// browser returns to the application, and the code exchange that follows.

#include <QtCore/QString>

#include <optional>

namespace vrax {
class JSONValue;
}

namespace velko {

// The address the web sign-in returns to ("return_to").
inline constexpr QStringView signInCallbackAddress = u"velko://auth/callback";

// 32 random bytes from the system's secure source, in base64url without
// padding (43 characters).
QString makeCodeVerifier();
// The base64url (unpadded) SHA-256 digest of the verifier's UTF-8 bytes.
QString codeChallenge(const QString &verifier);

// The outcome of a callback address.
struct SignInCallback
{
    enum class Kind { Code, Failed, Waitlisted, Locked };
    Kind kind = Kind::Failed;
    QString code;                   // Code
    std::optional<QString> message; // Failed: what the address says, if anything

    static SignInCallback withCode(QString code) { return {Kind::Code, std::move(code), std::nullopt}; }
    static SignInCallback failed(std::optional<QString> message = std::nullopt)
    {
        return {Kind::Failed, QString(), std::move(message)};
    }
    static SignInCallback waitlisted() { return {Kind::Waitlisted, QString(), std::nullopt}; }
    static SignInCallback locked() { return {Kind::Locked, QString(), std::nullopt}; }

    friend bool operator==(const SignInCallback &, const SignInCallback &) = default;
};

// Reads "velko://auth/callback" (with "code", or "error" and
// "error_description") and "velko://auth/login" (with "waitlisted" or "waitlist", "locked" or
// "oauth_error"); parameters come from the query and then the fragment, the
// fragment winning. The scheme, host and path are compared exactly as
// written. Any other address is no callback: none.
std::optional<SignInCallback> parseSignInCallback(const QString &address);

// The body of POST /api/v1/auth/oauth/exchange.
struct OAuthAppExchange
{
    QString code;
    QString codeVerifier;

    friend bool operator==(const OAuthAppExchange &, const OAuthAppExchange &) = default;
};
vrax::JSONValue encodeJSON(const OAuthAppExchange &value);

// Its reply: the person's API key.
struct OAuthAppExchangeReply
{
    QString apiKey;
    std::optional<QString> email;

    friend bool operator==(const OAuthAppExchangeReply &, const OAuthAppExchangeReply &) = default;
};
// Throws vrax::DecodingError.
void decodeJSON(const vrax::JSONValue &json, OAuthAppExchangeReply &out);

} // namespace velko
