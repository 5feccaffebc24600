#include "app/conversations/ReadState.h"

#include "app/platform/Preferences.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/JSONWriter.h"
#include "sdk/core/async/Clock.h"

#include <QtCore/QPair>

#include <cmath>

namespace velko {

namespace {

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC, the stored times'
// reference date.
constexpr double referenceDateOffset = 978307200.0;

double referenceSeconds(const QDateTime &time)
{
    return double(time.toMSecsSinceEpoch()) / 1000.0 - referenceDateOffset;
}

std::optional<QDateTime> fromReferenceSeconds(const vrax::JSONValue &value)
{
    if (value.kind() != vrax::JSONValue::Kind::Number)
        return std::nullopt;
    const double seconds = value.asDouble();
    if (!std::isfinite(seconds))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + referenceDateOffset) * 1000.0)), Qt::UTC);
}

QDateTime now()
{
    return vrax::Clock::current().wallNow();
}

using ReadStateKey = QPair<const Preferences *, QString>;

QHash<ReadStateKey, std::weak_ptr<ReadState>> &readStates()
{
    static QHash<ReadStateKey, std::weak_ptr<ReadState>> states;
    return states;
}

} // namespace

std::shared_ptr<ReadState> ReadState::shared(const QString &workspaceId, const std::shared_ptr<Preferences> &defaults)
{
    auto &states = readStates();
    const ReadStateKey key(defaults.get(), workspaceId);
    if (auto existing = states.value(key).lock())
        return existing;
    // Entries of states that went away are dropped as new ones come.
    for (auto it = states.begin(); it != states.end();)
        it = it->expired() ? states.erase(it) : std::next(it);
    auto state = makeModel<ReadState>(workspaceId, defaults);
    states.insert(key, state);
    return state;
}

ReadState::ReadState(const QString &workspaceId, std::shared_ptr<Preferences> defaults)
    : m_key(QStringLiteral("read.") + workspaceId), m_defaults(std::move(defaults))
{
    std::optional<Stored> stored;
    if (m_defaults) {
        if (const auto bytes = m_defaults->bytesValue(m_key))
            stored = decode(*bytes);
    }
    if (stored) {
        m_since = stored->since;
        m_seenAt = std::move(stored->seenAt);
        return;
    }
    m_since = now();
    save();
}

ReadState::~ReadState() = default;

bool ReadState::isUnread(const ConversationSummary &summary) const
{
    if (!summary.updatedAt)
        return false;
    const auto seen = m_seenAt.constFind(summary.id);
    return *summary.updatedAt > (seen == m_seenAt.cend() ? m_since : *seen);
}

void ReadState::markSeen(const ConversationSummary &summary)
{
    const QDateTime candidate = summary.updatedAt.value_or(now());
    const auto stored = m_seenAt.constFind(summary.id);
    if (stored != m_seenAt.cend() && *stored >= candidate)
        return;
    m_seenAt.insert(summary.id, candidate);
    save();
    notifyChanged();
}

void ReadState::markUnread(const ConversationSummary &summary)
{
    m_seenAt.insert(summary.id, summary.updatedAt.value_or(now()).addSecs(-1));
    save();
    notifyChanged();
}

void ReadState::save()
{
    if (!m_defaults)
        return;
    const QByteArray bytes = encode(Stored{m_since, m_seenAt});
    if (!bytes.isEmpty())
        m_defaults->setValue(m_key, bytes);
}

std::optional<ReadState::Stored> ReadState::decode(const QByteArray &bytes)
{
    vrax::JSONValue json;
    try {
        json = vrax::parseJSON(bytes);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (json.kind() != vrax::JSONValue::Kind::Object)
        return std::nullopt;
    const vrax::JSONObject &object = json.asObject();
    const vrax::JSONValue *since = object.find(QStringLiteral("since"));
    const vrax::JSONValue *seenAt = object.find(QStringLiteral("seenAt"));
    if (!since || !seenAt || seenAt->kind() != vrax::JSONValue::Kind::Object)
        return std::nullopt;
    Stored stored;
    const auto sinceTime = fromReferenceSeconds(*since);
    if (!sinceTime)
        return std::nullopt;
    stored.since = *sinceTime;
    const vrax::JSONObject &entries = seenAt->asObject();
    stored.seenAt.reserve(entries.size());
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const auto time = fromReferenceSeconds(it.value());
        if (!time)
            return std::nullopt;
        stored.seenAt.insert(it.key(), *time);
    }
    return stored;
}

QByteArray ReadState::encode(const Stored &stored)
{
    vrax::JSONObject entries;
    entries.reserve(stored.seenAt.size());
    for (auto it = stored.seenAt.cbegin(); it != stored.seenAt.cend(); ++it)
        entries.insert(it.key(), vrax::JSONValue::fromDouble(referenceSeconds(it.value())));
    const vrax::JSONObject object{
        {QStringLiteral("since"), vrax::JSONValue::fromDouble(referenceSeconds(stored.since))},
        {QStringLiteral("seenAt"), vrax::JSONValue(entries)}};
    try {
        return vrax::writeJSON(vrax::JSONValue(object));
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace velko
