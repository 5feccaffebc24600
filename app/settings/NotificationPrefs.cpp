#include "app/settings/NotificationPrefs.h"

#include "app/foundation/text/DateText.h"

#include <QtCore/QUrl>

namespace velko {

namespace {

std::optional<QString> notificationString(const vrax::JSONObject &object, const QString &key)
{
    const vrax::JSONValue *member = object.find(key);
    if (member == nullptr || member->kind() != vrax::JSONValue::Kind::String)
        return std::nullopt;
    return member->asString();
}

const vrax::JSONObject *notificationObject(const vrax::JSONObject &object, const QString &key)
{
    const vrax::JSONValue *member = object.find(key);
    if (member == nullptr || member->kind() != vrax::JSONValue::Kind::Object)
        return nullptr;
    return &member->asObject();
}

QSet<QString> notificationStringSet(const vrax::JSONValue *value)
{
    QSet<QString> strings;
    if (value == nullptr || value->kind() != vrax::JSONValue::Kind::Array)
        return strings;
    for (const vrax::JSONValue &element : value->asArray()) {
        if (element.kind() == vrax::JSONValue::Kind::String)
            strings.insert(element.asString());
    }
    return strings;
}

bool nonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

} // namespace

NotificationPrefs NotificationPrefs::fromDocument(const vrax::JSONObject &document)
{
    NotificationPrefs prefs;
    prefs.raw = document;
    if (const vrax::JSONObject *channels = notificationObject(document, QStringLiteral("priority_channels"))) {
        for (const auto &entry : *channels)
            prefs.channels.insert(entry.key, notificationStringSet(&entry.value));
    }
    prefs.mutedTypes = notificationStringSet(document.find(QStringLiteral("muted_types")));

    const vrax::JSONObject *quiet = notificationObject(document, QStringLiteral("quiet_hours"));
    if (quiet == nullptr || quiet->isEmpty())
        return prefs;
    const std::optional<QString> startLocal = notificationString(*quiet, QStringLiteral("start_local"));
    const std::optional<QString> endLocal = notificationString(*quiet, QStringLiteral("end_local"));
    if (nonEmpty(startLocal) && nonEmpty(endLocal)) {
        prefs.quietStart = startLocal;
        prefs.quietEnd = endLocal;
        const std::optional<QString> zone = notificationString(*quiet, QStringLiteral("timezone"));
        prefs.timeZone = nonEmpty(zone) ? *zone : QStringLiteral("UTC");
    } else {
        // Without both local times the platform's UTC times are shown as UTC.
        prefs.quietStart = notificationString(*quiet, QStringLiteral("start_utc"));
        prefs.quietEnd = notificationString(*quiet, QStringLiteral("end_utc"));
    }
    return prefs;
}

std::optional<DeliveryTarget> DeliveryTarget::parse(const vrax::JSONValue &record, int &deviceCount)
{
    if (record.kind() != vrax::JSONValue::Kind::Object)
        return std::nullopt;
    const vrax::JSONObject &fields = record.asObject();
    const std::optional<QString> id = notificationString(fields, QStringLiteral("id"));
    const vrax::JSONObject *config = notificationObject(fields, QStringLiteral("config"));
    if (!id || config == nullptr)
        return std::nullopt;
    std::optional<QString> kind = notificationString(*config, QStringLiteral("kind"));
    if (!kind)
        kind = notificationString(fields, QStringLiteral("channel"));
    if (!kind)
        return std::nullopt;

    DeliveryTarget target;
    if (*kind == u"email") {
        target.kind = Email{notificationString(*config, QStringLiteral("address")).value_or(QString())};
    } else if (*kind == u"webhook") {
        QString host;
        if (const std::optional<QString> url = notificationString(*config, QStringLiteral("url"))) {
            const QUrl address(*url, QUrl::StrictMode);
            if (address.isValid())
                host = address.host(QUrl::FullyEncoded);
        }
        target.kind =
            Webhook{host, notificationString(*config, QStringLiteral("format")).value_or(QStringLiteral("generic"))};
    } else {
        if (*kind == u"push" || *kind == u"web_push") {
            const vrax::JSONValue *enabled = fields.find(QStringLiteral("enabled"));
            const bool disabled = enabled != nullptr && enabled->boolValue() == false;
            if (!disabled && !nonEmpty(notificationString(fields, QStringLiteral("last_error"))))
                ++deviceCount;
        }
        return std::nullopt;
    }
    target.id = *id;
    target.label = notificationString(fields, QStringLiteral("label")).value_or(QString());
    if (const vrax::JSONValue *enabled = fields.find(QStringLiteral("enabled")); enabled != nullptr)
        target.isEnabled = enabled->boolValue().value_or(true);
    target.lastDeliveredAt = parseISO8601Date(notificationString(fields, QStringLiteral("last_delivered_at")));
    if (const std::optional<QString> error = notificationString(fields, QStringLiteral("last_error")); nonEmpty(error))
        target.lastError = error;
    return target;
}

} // namespace velko
