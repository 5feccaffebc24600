#pragma once

// Reading the address a service's web sign-in comes back on
// ("velko://mcp/oauth/callback?state=…&code=…"): it must be that address and
// carry the state the platform issued for this connection; then it holds
// either the service's authorisation code or its refusal.
//
//   MCPOAuthCallback callback = MCPOAuthCallback::read(address, expectedState);  // throws AppError
//   if (callback.isCode()) complete(callback.code()); else explain(callback.error());
//
// Both failures carry the code "mcp_oauth_state_mismatch". The state is checked
// before the error and the code, so a refusal with a wrong state is a mismatch.

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace velko {

class MCPOAuthCallback
{
public:
    enum class Kind { code, refused };

    static MCPOAuthCallback code(QString value) { return MCPOAuthCallback(Kind::code, std::move(value), {}); }
    static MCPOAuthCallback refused(QString error, std::optional<QString> description = std::nullopt)
    {
        return MCPOAuthCallback(Kind::refused, std::move(error), std::move(description));
    }

    // Throws AppError (unexpectedResponse, retry, code "mcp_oauth_state_mismatch").
    static MCPOAuthCallback read(const QString &address, const QString &expectedState);

    Kind kind() const { return m_kind; }
    bool isCode() const { return m_kind == Kind::code; }
    // The code, or the refusal's error.
    const QString &value() const { return m_value; }
    const std::optional<QString> &description() const { return m_description; }

    friend bool operator==(const MCPOAuthCallback &, const MCPOAuthCallback &) = default;

private:
    MCPOAuthCallback(Kind kind, QString value, std::optional<QString> description)
        : m_kind(kind), m_value(std::move(value)), m_description(std::move(description))
    {
    }
    Kind m_kind;
    QString m_value;
    std::optional<QString> m_description;
};

// The decoded value of the first query item named exactly `name`; none when
// there is none or the first one is empty. Later items are never consulted.
std::optional<QString> firstQueryValue(const QString &name, const QUrl &address);

// What the person reads about a service's refusal.
QString refusalExplanation(const QString &error, const std::optional<QString> &description, const QString &serviceName);

} // namespace velko
