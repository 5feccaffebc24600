#pragma once

// The company's notification preferences as the platform keeps them, one JSON
// document read and written whole, and the places notifications are delivered
// to. The typed fields are what the pane shows; `raw` keeps the whole document
// so that settings this client does not know survive an edit made here.

#include "sdk/core/JSONValue.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>
#include <variant>

namespace velko {

struct NotificationPrefs
{
    QHash<QString, QSet<QString>> channels; // priority -> channels its messages go to
    QSet<QString> mutedTypes;               // event types not sent outside the application
    std::optional<QString> quietStart;      // "22:00"
    std::optional<QString> quietEnd;
    QString timeZone = QStringLiteral("UTC"); // the zone the quiet hours are read in
    vrax::JSONObject raw;                     // the whole document, unknown keys included

    // Never fails: what does not read gives empty or absent fields.
    static NotificationPrefs fromDocument(const vrax::JSONObject &document);

    bool hasQuietHours() const { return quietStart && quietEnd && !quietStart->isEmpty() && !quietEnd->isEmpty(); }

    friend bool operator==(const NotificationPrefs &, const NotificationPrefs &) = default;
};

struct DeliveryTarget
{
    struct Email
    {
        QString address;
        friend bool operator==(const Email &, const Email &) = default;
    };
    struct Webhook
    {
        QString host; // only the host of the address is kept
        QString format;
        friend bool operator==(const Webhook &, const Webhook &) = default;
    };
    using Kind = std::variant<Email, Webhook>;

    QString id;
    QString label;
    Kind kind;
    bool isEnabled = true;
    std::optional<QDateTime> lastDeliveredAt;
    std::optional<QString> lastError;

    // One element of the platform's "targets" list: an e-mail or webhook
    // target, or none. A push or web-push registration that is enabled and
    // reports no error is counted into `deviceCount` instead.
    static std::optional<DeliveryTarget> parse(const vrax::JSONValue &record, int &deviceCount);

    friend bool operator==(const DeliveryTarget &, const DeliveryTarget &) = default;
};

} // namespace velko
