#include "app/agents/MCPOAuthCallback.h"

#include "app/foundation/service/AppError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QUrlQuery>

namespace velko {

namespace {

constexpr auto mcpStateMismatchCode = "mcp_oauth_state_mismatch";

[[noreturn]] void throwCallbackMismatch(const char *detail)
{
    throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(), QString::fromLatin1(detail),
                   std::nullopt, std::nullopt, QString::fromLatin1(mcpStateMismatchCode));
}

} // namespace

std::optional<QString> firstQueryValue(const QString &name, const QUrl &address)
{
    const QUrlQuery query(address);
    for (const auto &item : query.queryItems(QUrl::FullyDecoded)) {
        if (item.first != name)
            continue;
        if (item.second.isEmpty())
            return std::nullopt;
        return item.second;
    }
    return std::nullopt;
}

MCPOAuthCallback MCPOAuthCallback::read(const QString &address, const QString &expectedState)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        throwCallbackMismatch("OAuth callback at an unexpected address");
    if (url.scheme().toLower() != u"velko" || url.host().toLower() != u"mcp" || url.path() != u"/oauth/callback")
        throwCallbackMismatch("OAuth callback at an unexpected address");
    const auto state = firstQueryValue(QStringLiteral("state"), url);
    if (!state || *state != expectedState)
        throwCallbackMismatch("OAuth callback state does not match the started connection");
    if (const auto error = firstQueryValue(QStringLiteral("error"), url))
        return refused(*error, firstQueryValue(QStringLiteral("error_description"), url));
    if (const auto code = firstQueryValue(QStringLiteral("code"), url))
        return MCPOAuthCallback::code(*code);
    return refused(QStringLiteral("missing_code"));
}

QString refusalExplanation(const QString &error, const std::optional<QString> &description, const QString &serviceName)
{
    if (error == u"access_denied")
        //: MCP connect: vendor OAuth access_denied; the argument is the service name
        return QCoreApplication::translate("MCPOAuthCallback", "Access wasn't allowed on %1's sign-in page.")
            .arg(serviceName);
    if (error == u"issuer_mismatch")
        //: MCP connect: OAuth issuer_mismatch (RFC 9207)
        return QCoreApplication::translate(
            "MCPOAuthCallback",
            "The sign-in came back from a different server than the one it started with, so it was stopped.");
    if (error == u"missing_code")
        //: MCP connect: OAuth missing_code; the argument is the service name
        return QCoreApplication::translate("MCPOAuthCallback", "%1 didn't return a sign-in code.").arg(serviceName);
    if (description)
        return *description; // the service's own words
    //: MCP connect: other vendor OAuth error without description; the argument is the service name
    return QCoreApplication::translate("MCPOAuthCallback", "%1's sign-in page reported a problem.").arg(serviceName);
}

} // namespace velko
