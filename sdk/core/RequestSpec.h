#pragma once

#include "sdk/core/Multipart.h"
#include "sdk/core/StreamOptions.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>
#include <variant>

namespace vrax {

// One item of a URL query; an absent value is sent as "name=".
struct QueryItem
{
    QString name;
    std::optional<QString> value;

    friend bool operator==(const QueryItem &, const QueryItem &) = default;
};

using HeaderFields = QMap<QString, QString>;

// Per-call settings; the default value suits most calls.
struct RequestOptions
{
    std::optional<double> timeout;         // seconds; absent: the configuration's
    std::optional<qint64> maxRetries;      // absent: the configuration's
    HeaderFields headers;                  // set last, over every other header
    std::optional<QString> idempotencyKey; // used only for idempotent calls
    QList<QueryItem> query;                // sent after the description's items
    std::optional<QUrl> baseURL;           // replaces the configuration's
    StreamOptions stream;                  // settings of a stream made from the call
};

// The body of a call.
class RequestBody
{
public:
    struct Json
    {
        QByteArray data;
    };
    struct Raw
    {
        QByteArray data;
        QString contentType;
    };
    struct Multipart
    {
        QList<MultipartPart> parts;
    };
    struct Form
    {
        QList<QPair<QString, QString>> pairs;
    };

    static RequestBody json(QByteArray data) { return RequestBody(Json{std::move(data)}); }
    static RequestBody raw(QByteArray data, QString contentType)
    {
        return RequestBody(Raw{std::move(data), std::move(contentType)});
    }
    static RequestBody multipart(QList<MultipartPart> parts) { return RequestBody(Multipart{std::move(parts)}); }
    static RequestBody form(QList<QPair<QString, QString>> pairs) { return RequestBody(Form{std::move(pairs)}); }

    const Json *asJson() const { return std::get_if<Json>(&m_value); }
    const Raw *asRaw() const { return std::get_if<Raw>(&m_value); }
    const Multipart *asMultipart() const { return std::get_if<Multipart>(&m_value); }
    const Form *asForm() const { return std::get_if<Form>(&m_value); }

private:
    template <typename T>
    explicit RequestBody(T value) : m_value(std::move(value))
    {
    }
    std::variant<Json, Raw, Multipart, Form> m_value;
};

// One platform call written down as a value; nothing is sent when it is made.
struct RequestSpec
{
    QString method = QStringLiteral("GET"); // upper case, sent unchanged
    QString path;                           // percent-encoded; anything from '?' on is dropped
    QList<QueryItem> query;
    HeaderFields headers;
    std::optional<RequestBody> body;
    bool idempotent = false; // one Idempotency-Key for every attempt; may retry
    RequestOptions options;
};

} // namespace vrax
