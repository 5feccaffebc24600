#include "app/agents/mascot/DropAffectTracker.h"

#include "app/platform/Log.h"

#include "sdk/core/JSONReader.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

std::optional<AffectSample> sampleIn(const vrax::JSONValue &value)
{
    if (value.kind() != vrax::JSONValue::Kind::Object)
        return std::nullopt;
    const vrax::JSONObject &object = value.asObject();
    const auto axis = [&object](const char *key) -> std::optional<double> {
        const vrax::JSONValue *member = object.find(QString::fromLatin1(key));
        if (!member || member->kind() != vrax::JSONValue::Kind::Number || !std::isfinite(member->asDouble()))
            return std::nullopt;
        return member->asDouble();
    };
    const std::optional<double> valence = axis("valence");
    const std::optional<double> arousal = axis("arousal");
    if (!valence && !arousal)
        return std::nullopt;
    AffectSample sample;
    sample.valence = std::clamp(valence.value_or(0), -1.0, 1.0);
    sample.arousal = std::clamp(arousal.value_or(0), 0.0, 1.0);
    const vrax::JSONValue *reason = object.find(QStringLiteral("reason"));
    if (reason && reason->kind() == vrax::JSONValue::Kind::String)
        sample.reason = reason->asString();
    return sample;
}

} // namespace

Affect Affect::easing(const Affect &current, double targetValence, double targetArousal,
                      const std::optional<DropGenome> &genome)
{
    double r = 0.5;
    if (genome && std::isfinite(genome->affect.reactivity))
        r = std::clamp(genome->affect.reactivity, 0.0, 1.0);
    const double k = 0.15 + 0.35 * r;
    const double v = std::clamp(finiteOr(current.valence, 0), -1.0, 1.0);
    const double a = std::clamp(finiteOr(current.arousal, 0), 0.0, 1.0);
    const double tv = std::clamp(finiteOr(targetValence, 0), -1.0, 1.0);
    const double ta = std::clamp(finiteOr(targetArousal, 0), 0.0, 1.0);
    return Affect{v + k * (tv - v), a + k * (ta - a)};
}

std::optional<AffectSample> AffectSample::fromJSON(const QByteArray &data)
{
    vrax::JSONValue root;
    try {
        root = vrax::parseJSON(data);
    } catch (...) {
        return std::nullopt;
    }
    if (root.kind() != vrax::JSONValue::Kind::Object && root.kind() != vrax::JSONValue::Kind::Array)
        return std::nullopt;
    if (std::optional<AffectSample> sample = sampleIn(root))
        return sample;
    if (root.kind() == vrax::JSONValue::Kind::Object) {
        if (const vrax::JSONValue *payload = root.asObject().find(QStringLiteral("payload")))
            return sampleIn(*payload);
    }
    return std::nullopt;
}

DropAffectTracker::DropAffectTracker() = default;

bool DropAffectTracker::ingest(const QByteArray &data)
{
    const std::optional<AffectSample> sample = AffectSample::fromJSON(data);
    if (!sample) {
        qCDebug(Log::streams) << "affect event carried no usable axis — ignoring";
        return false;
    }
    ChangeBatch batch(this);
    m_affect.set(Affect::easing(m_affect, sample->valence, sample->arousal, m_genome.get()));
    m_lastReason.set(sample->reason);
    m_sampleCount.set(m_sampleCount.get() + 1);
    return true;
}

void DropAffectTracker::bind(const std::optional<DropGenome> &genome)
{
    if (m_genome.get() == genome)
        return;
    ChangeBatch batch(this);
    m_genome.set(genome);
    reset();
}

void DropAffectTracker::reset()
{
    double baseline = 0;
    if (m_genome.get() && std::isfinite(m_genome.get()->affect.baselineValence))
        baseline = std::clamp(m_genome.get()->affect.baselineValence, -1.0, 1.0);
    ChangeBatch batch(this);
    m_affect.set(Affect{baseline, 0});
    m_lastReason.set(std::nullopt);
    m_sampleCount.set(0);
}

} // namespace velko
