#include "app/auth/AIConsent.h"

#include "app/auth/Identity.h"
#include "app/platform/Preferences.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/JSONWriter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QTimeZone>

#include <cmath>
#include <limits>

namespace velko {

namespace {

const QString consentKey = QStringLiteral("privacy.aiConsent");

// Dates are stored as seconds since 1 January 2001 UTC, fraction kept.
const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// The date `seconds` after the reference date, when it is a day of years
// 1 to 9999.
std::optional<QDateTime> consentDate(std::optional<double> seconds)
{
    // About 10,000 years either way: beyond, the milliseconds would not fit.
    if (!seconds || !std::isfinite(*seconds) || std::abs(*seconds) > 3.2e11)
        return std::nullopt;
    const QDateTime date = referenceDate().addMSecs(qint64(std::llround(*seconds * 1000)));
    if (!date.isValid() || date.date().year() < 1 || date.date().year() > 9999)
        return std::nullopt;
    return date;
}

using RecordMap = QList<std::pair<QString, AIConsentRecord>>;

// Every record, in stored order; an unreadable value reads as none at all.
RecordMap loadAll(const Preferences &store)
{
    const auto bytes = store.bytesValue(consentKey);
    if (!bytes)
        return {};
    RecordMap records;
    try {
        const vrax::JSONValue root = vrax::parseJSON(*bytes);
        const auto object = root.objectValue();
        if (!object)
            return {};
        for (const auto &entry : *object) {
            const auto member = entry.value.objectValue();
            if (!member)
                return {};
            const auto version = member->value(QStringLiteral("version"));
            const auto date = member->value(QStringLiteral("date"));
            const auto number = version ? version->exactInteger() : std::nullopt;
            const auto seconds = date ? date->doubleValue() : std::nullopt;
            // A version that does not fit, or a date outside the calendar,
            // is no record of consent (a cut-down version could read as the
            // one in force).
            if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
                return {};
            const auto when = consentDate(seconds);
            if (!when)
                return {};
            records.append({entry.key, AIConsentRecord{int(*number), *when}});
        }
    } catch (const std::exception &) {
        return {};
    }
    return records;
}

void saveAll(Preferences &store, const RecordMap &records)
{
    vrax::JSONObject object;
    for (const auto &[key, record] : records) {
        const double seconds = double(referenceDate().msecsTo(record.date)) / 1000.0;
        object.insert(key, vrax::JSONObject{{QStringLiteral("version"), vrax::JSONValue(qint64(record.version))},
                                            {QStringLiteral("date"), vrax::JSONValue::fromDouble(seconds)}});
    }
    try {
        store.setValue(consentKey, vrax::writeJSON(vrax::JSONValue(object)));
    } catch (const std::exception &) {
        // Nothing is written when the map does not encode.
    }
}

} // namespace

QString AIConsentScope::storageKey() const
{
    if (m_isPerson)
        return QStringLiteral("user:") + m_id;
    return QStringLiteral("key:") + m_id + u':' + m_prefix.value_or(QStringLiteral("unknown"));
}

std::optional<AIConsentRecord> UserDefaultsAIConsentStore::record(const AIConsentScope &scope) const
{
    const QString key = scope.storageKey();
    for (const auto &[k, record] : loadAll(m_store))
        if (k == key)
            return record;
    return std::nullopt;
}

void UserDefaultsAIConsentStore::save(const AIConsentRecord &record, const AIConsentScope &scope)
{
    RecordMap records = loadAll(m_store);
    const QString key = scope.storageKey();
    bool replaced = false;
    for (auto &[k, r] : records)
        if (k == key) {
            r = record;
            replaced = true;
        }
    if (!replaced)
        records.append({key, record});
    saveAll(m_store, records);
}

void UserDefaultsAIConsentStore::remove(const AIConsentScope &scope)
{
    RecordMap records = loadAll(m_store);
    const QString key = scope.storageKey();
    records.removeIf([&](const auto &entry) { return entry.first == key; });
    saveAll(m_store, records);
}

AIConsentStatus AIConsent::status(const AIConsentScope &scope) const
{
    const auto record = m_store.record(scope);
    if (!record || record->version < m_version)
        return {};
    return {record};
}

QString AIConsent::scopeDescription(const Identity *identity)
{
    if (!identity || identity->userId())
        return QCoreApplication::translate(
            "velko::AIConsent", "This permission applies to your account in all its companies on this computer.",
            "AI consent scope for a person");
    return QCoreApplication::translate("velko::AIConsent",
                                       "This permission applies to this key and company on this computer.",
                                       "AI consent scope for a key without a person");
}

} // namespace velko
