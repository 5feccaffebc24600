#include "sdk/core/URLRequestBuilder.h"

#include "sdk/core/VRAXError.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace vrax {

namespace {

// A path that QUrl would send with a different meaning: a "#" starts a
// fragment (the query would follow it and never reach the platform), and a
// "." or ".." segment (QUrl reads "%2E" as a dot, so these too) moves the
// request to another resource, for instance an identifier ".." that went
// through pathSegment.
bool changesMeaning(QStringView path)
{
    if (path.contains(u'#'))
        return true;
    for (QStringView segment : path.tokenize(u'/')) {
        if (segment.size() > 6)
            continue;
        const QString dots = segment.toString().replace(QLatin1String("%2e"), QLatin1String("."), Qt::CaseInsensitive);
        if (dots == QLatin1String(".") || dots == QLatin1String(".."))
            return true;
    }
    return false;
}

bool isTokenCharacter(QChar c)
{
    if (c.unicode() > 0x7E)
        return false;
    const char ch = char(c.unicode());
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')
           || QByteArrayView("!#$%&'*+-.^_`|~").contains(ch);
}

bool isToken(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), isTokenCharacter);
}

// A header field that would be sent as something else: a name that is no
// token (a colon or a space in it), or a value holding CR, LF or NUL, which
// would end the field and let the rest pass as headers of its own.
bool isSendableField(const QString &name, const QString &value)
{
    if (!isToken(name))
        return false;
    return !std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c == u'\r' || c == u'\n' || c == u'\0'; });
}

// The text of a base address as its owner wrote it, without the user info
// (a name and password before "@"), which may be a secret. QUrl keeps no text
// for an address it cannot take apart except in its error description, where
// it follows `source was "` and ends before the first component it names.
QString addressAsWritten(const QUrl &url)
{
    if (url.isValid())
        return url.toString(QUrl::RemoveUserInfo);
    const QString error = url.errorString();
    static const QLatin1String marker("source was \"");
    const qsizetype from = error.indexOf(marker);
    if (from < 0)
        return QString();
    QString text = error.mid(from + marker.size());
    static const QRegularExpression components(
        QStringLiteral("\"(?:; (?:scheme|userinfo|host|port|path|query|fragment) = \"|$)"));
    const QRegularExpressionMatch end = components.match(text);
    if (end.hasMatch())
        text.truncate(end.capturedStart());
    // The authority follows "//" and ends at the first "/", "?" or "#"; its
    // user info ends at its last "@".
    const qsizetype authority = text.indexOf(QLatin1String("//"));
    if (authority >= 0) {
        const qsizetype start = authority + 2;
        qsizetype stop = start;
        while (stop < text.size() && text[stop] != u'/' && text[stop] != u'?' && text[stop] != u'#')
            ++stop;
        const qsizetype at = text.lastIndexOf(u'@', stop - 1);
        if (at >= start)
            text.remove(start, at + 1 - start);
    }
    return text;
}

} // namespace

void URLRequest::setHeader(const QString &name, const QString &value)
{
    for (auto &field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
            field = {name, value};
            return;
        }
    }
    headers.append({name, value});
}

std::optional<QString> URLRequest::header(const QString &name) const
{
    for (const auto &field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return std::nullopt;
}

QString pathSegment(const QString &text)
{
    // toPercentEncoding keeps exactly the unreserved characters and writes
    // upper-case hexadecimal digits.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

QString formEncode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ') {
            out += '+';
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-'
                   || c == '.' || c == '_') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return QString::fromLatin1(out);
}

QString encodeQueryItems(const QList<QueryItem> &items)
{
    QString query;
    for (const QueryItem &item : items) {
        if (!query.isEmpty())
            query += u'&';
        query += pathSegment(item.name);
        query += u'=';
        query += pathSegment(item.value.value_or(QString()));
    }
    return query;
}

QString formBody(const QList<QPair<QString, QString>> &pairs)
{
    QString body;
    for (const auto &pair : pairs) {
        if (!body.isEmpty())
            body += u'&';
        body += formEncode(pair.first);
        body += u'=';
        body += formEncode(pair.second);
    }
    return body;
}

QString joinPath(const QString &basePath, const QString &requestPath)
{
    QString path = requestPath;
    const qsizetype question = path.indexOf(u'?');
    if (question >= 0)
        path.truncate(question);
    QString base = basePath;
    if (base.endsWith(u'/'))
        base.chop(1);
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    return base + path;
}

QString userAgent(const Configuration &configuration)
{
    QString agent = QString::fromLatin1(kLibraryProduct) + u'/' + QString::fromLatin1(kLibraryVersion);
    if (configuration.userAgentSuffix)
        agent += u' ' + *configuration.userAgentSuffix;
    return agent;
}

URLRequest makeURLRequest(const Configuration &configuration, const RequestSpec &spec,
                          const std::optional<QString> &idempotencyKey, const QString &accept)
{
    const QUrl base = spec.options.baseURL.value_or(configuration.baseURL);
    if (!base.isValid() || base.isEmpty())
        throw VRAXError::configuration(QStringLiteral("invalid base URL: ") + addressAsWritten(base));

    QList<QueryItem> items = spec.query;
    items += spec.options.query;

    // Assemble the encoded text and parse it strictly, so that a path holding
    // characters that must be encoded is rejected instead of silently fixed.
    QString text = base.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded);
    text += joinPath(base.path(QUrl::FullyEncoded), spec.path);
    if (!items.isEmpty())
        text += u'?' + encodeQueryItems(items);
    const QUrl url(text, QUrl::StrictMode);
    const QStringView requestPath =
        QStringView(spec.path).first(spec.path.contains(u'?') ? spec.path.indexOf(u'?') : spec.path.size());
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || changesMeaning(requestPath))
        throw VRAXError::configuration(QStringLiteral("could not build URL for ") + spec.path);

    // The method opens the request line: a space or line break in it would
    // rewrite that line.
    if (!isToken(spec.method))
        throw VRAXError::configuration(QStringLiteral("invalid method ") + spec.method);

    URLRequest request;
    request.url = url;
    request.method = spec.method;
    request.timeout = spec.options.timeout.value_or(configuration.timeout);

    request.setHeader(QStringLiteral("Accept"), accept);
    request.setHeader(QStringLiteral("User-Agent"), userAgent(configuration));
    if (!configuration.apiKey.isEmpty())
        request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + configuration.apiKey);
    for (auto it = configuration.defaultHeaders.cbegin(); it != configuration.defaultHeaders.cend(); ++it)
        request.setHeader(it.key(), it.value());
    for (auto it = spec.headers.cbegin(); it != spec.headers.cend(); ++it)
        request.setHeader(it.key(), it.value());
    if (idempotencyKey)
        request.setHeader(QStringLiteral("Idempotency-Key"), *idempotencyKey);

    if (spec.body) {
        const RequestBody &body = *spec.body;
        if (const auto *json = body.asJson()) {
            request.body = json->data;
            request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        } else if (const auto *raw = body.asRaw()) {
            request.body = raw->data;
            request.setHeader(QStringLiteral("Content-Type"), raw->contentType);
        } else if (const auto *multipart = body.asMultipart()) {
            const QString boundary = makeMultipartBoundary();
            request.body = encodeMultipart(multipart->parts, boundary);
            request.setHeader(QStringLiteral("Content-Type"),
                              QStringLiteral("multipart/form-data; boundary=") + boundary);
        } else if (const auto *form = body.asForm()) {
            request.body = formBody(form->pairs).toUtf8();
            request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
        }
    }

    for (auto it = spec.options.headers.cbegin(); it != spec.options.headers.cend(); ++it)
        request.setHeader(it.key(), it.value());

    // The value is not named: it may be a key.
    for (const auto &field : std::as_const(request.headers)) {
        if (!isSendableField(field.first, field.second))
            throw VRAXError::configuration(QStringLiteral("invalid header field ") + field.first);
    }
    return request;
}

} // namespace vrax
