#include "app/auth/SignInExchange.h"

#include "sdk/core/RecordTable.h"

#include <QtCore/QByteArray>
#include <QtCore/QCryptographicHash>
#include <QtCore/QHash>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStringDecoder>

#include <array>

namespace velko {

namespace {

QString base64url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

int hexValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Strict percent decoding: a malformed escape or bytes that are not UTF-8
// give none.
std::optional<QString> percentDecoded(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'%') {
            bytes += QStringView(&c, 1).toUtf8();
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = hexValue(text[i + 1].unicode());
        const int lo = hexValue(text[i + 2].unicode());
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes += char(hi * 16 + lo);
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return out;
}

QString decodedField(QStringView field)
{
    QString spaced = field.toString();
    spaced.replace(u'+', u' ');
    if (auto decoded = percentDecoded(spaced))
        return *decoded;
    return field.toString();
}

// One "name=value&..." text into `params`; later names replace earlier ones.
void readParameters(QStringView text, QHash<QString, QString> &params)
{
    for (QStringView piece : text.split(u'&', Qt::SkipEmptyParts)) {
        // The first "=" that ends a non-empty field splits the piece; an "="
        // that would end an empty field is passed over.
        qsizetype start = 0;
        while (start < piece.size() && piece[start] == u'=')
            ++start;
        const qsizetype eq = piece.indexOf(u'=', start);
        if (start == piece.size() || eq < 0)
            continue;
        QStringView name = piece.mid(start, eq - start);
        QStringView value = piece.mid(eq + 1);
        if (value.isEmpty())
            continue;
        params.insert(decodedField(name), decodedField(value));
    }
}

struct AddressParts
{
    QStringView scheme, host, path;
    std::optional<QStringView> query, fragment;
};

// The generic syntax "scheme://authority/path?query#fragment", every part as
// written (no case folding, no decoding).
std::optional<AddressParts> splitAddress(QStringView text)
{
    AddressParts parts;
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    parts.scheme = text.left(colon);
    QStringView rest = text.mid(colon + 1);
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        parts.fragment = rest.mid(hash + 1);
        rest = rest.left(hash);
    }
    if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
        parts.query = rest.mid(q + 1);
        rest = rest.left(q);
    }
    if (!rest.startsWith(u"//"))
        return std::nullopt;
    rest = rest.mid(2);
    const qsizetype slash = rest.indexOf(u'/');
    QStringView authority = slash < 0 ? rest : rest.left(slash);
    parts.path = slash < 0 ? QStringView() : rest.mid(slash);
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.mid(at + 1);
    if (const qsizetype port = authority.lastIndexOf(u':'); port >= 0)
        authority = authority.left(port);
    parts.host = authority;
    return parts;
}

} // namespace

QString makeCodeVerifier()
{
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return base64url(QByteArray(reinterpret_cast<const char *>(words.data()), sizeof(words)));
}

QString codeChallenge(const QString &verifier)
{
    return base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

std::optional<SignInCallback> parseSignInCallback(const QString &address)
{
    const auto parts = splitAddress(address);
    if (!parts || parts->scheme != u"velko" || parts->host != u"auth")
        return std::nullopt;
    const bool login = parts->path == u"/login";
    if (!login && parts->path != u"/callback")
        return std::nullopt;

    QHash<QString, QString> params;
    if (parts->query)
        readParameters(*parts->query, params);
    if (parts->fragment)
        readParameters(*parts->fragment, params);
    const auto param = [&](const char16_t *name) -> std::optional<QString> {
        const auto it = params.constFind(QString::fromUtf16(name));
        if (it == params.cend())
            return std::nullopt;
        return *it;
    };

    if (login) {
        // The platform has sent both spellings of the waitlist gate.
        if (param(u"waitlisted") == QStringLiteral("1") || param(u"waitlist") == QStringLiteral("1"))
            return SignInCallback::waitlisted();
        if (param(u"locked") == QStringLiteral("1"))
            return SignInCallback::locked();
        return SignInCallback::failed(param(u"oauth_error"));
    }
    if (auto code = param(u"code"))
        return SignInCallback::withCode(*code);
    if (auto error = param(u"error")) {
        if (auto description = param(u"error_description"))
            return SignInCallback::failed(description);
        return SignInCallback::failed(error);
    }
    return SignInCallback::failed();
}

namespace {

using namespace vrax::codec;

constexpr FieldSpec exchangeFields[] = {
    {u"code", Required, &member<&OAuthAppExchange::code>, &Codec<QString>::value},
    {u"code_verifier", Required, &member<&OAuthAppExchange::codeVerifier>, &Codec<QString>::value},
};
constexpr RecordSpec exchangeSpec{"OAuthAppExchange", exchangeFields, std::size(exchangeFields), nullptr};

constexpr FieldSpec exchangeReplyFields[] = {
    {u"api_key", Required, &member<&OAuthAppExchangeReply::apiKey>, &Codec<QString>::value},
    {u"email", Optional, &member<&OAuthAppExchangeReply::email>, &Codec<std::optional<QString>>::value},
};
constexpr RecordSpec exchangeReplySpec{"OAuthAppExchangeReply", exchangeReplyFields, std::size(exchangeReplyFields),
                                       nullptr};

} // namespace

vrax::JSONValue encodeJSON(const OAuthAppExchange &value)
{
    return encodeRecord(&value, exchangeSpec);
}

void decodeJSON(const vrax::JSONValue &json, OAuthAppExchangeReply &out)
{
    decodeRecord(json, &out, exchangeReplySpec);
}

} // namespace velko
