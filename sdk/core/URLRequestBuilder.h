#pragma once

#include "sdk/core/ClientConfiguration.h"
#include "sdk/core/LibraryConstants.h"
#include "sdk/core/RequestSpec.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace vrax {

// The version written into the user agent.
inline constexpr char kLibraryVersion[] = "0.10.0";
inline constexpr char kLibraryProduct[] = "VRAX-Cpp";

// A concrete HTTP request, ready for the transport.
struct URLRequest
{
    QUrl url;
    QString method = QStringLiteral("GET");
    double timeout = 60; // seconds
    // In the order they were first set; names unique without regard to case.
    QList<QPair<QString, QString>> headers;
    std::optional<QByteArray> body;
    // The most body bytes HTTPTransport::perform() reads; a longer reply
    // fails (HTTPTransportError, tooLarge).
    qint64 replyByteLimit = maximumReplyBytes;
    // Whether a GET or HEAD follows a redirect (301, 302, 303, 307, 308; at
    // most a few hops, never from https to http). A hop to another origin
    // leaves out the credentials and the headers that only the platform may
    // see ("Authorization", "X-Active-Tenant", "Idempotency-Key"). Without it
    // a redirect is the reply: a platform call never carries its key to an
    // address the platform did not ask for.
    bool followsRedirects = false;

    // Replaces a field of the same name (compared without regard to case).
    void setHeader(const QString &name, const QString &value);
    std::optional<QString> header(const QString &name) const;
};

// Turns a call description into a request: the URL from the base address,
// the path and the query items; the headers from weakest to strongest
// (Accept, User-Agent, Authorization, configuration defaults, the call's own,
// Idempotency-Key, the body's Content-Type, the call options'); the body.
// Throws VRAXError (configuration) when the base address or the URL is
// unusable: also for a path that would reach another resource than it names
// (a "#", or a "." or ".." segment), and for a header field that cannot be
// sent as one field (a name that is no token, CR, LF or NUL in a value) or a
// method that is no token.
URLRequest makeURLRequest(const Configuration &configuration, const RequestSpec &spec,
                          const std::optional<QString> &idempotencyKey, const QString &accept);

// Percent-encodes one variable path segment, keeping only A-Z a-z 0-9 -._~.
QString pathSegment(const QString &text);
// One name or value of a form body: space as '+', keeps A-Z a-z 0-9 *-._
QString formEncode(const QString &text);
QString encodeQueryItems(const QList<QueryItem> &items);
QString formBody(const QList<QPair<QString, QString>> &pairs);
QString joinPath(const QString &basePath, const QString &requestPath);

QString userAgent(const Configuration &configuration);

} // namespace vrax
