#include "app/views/components/mascot/DropDynamics.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0;
}

std::uint32_t mix(std::uint32_t y)
{
    y ^= y >> 16;
    y *= 0x7FEB352DU;
    y ^= y >> 15;
    y *= 0x846CA68BU;
    y ^= y >> 16;
    return y;
}

double latticeValue(std::uint32_t seed, std::int64_t k)
{
    return 2.0 * mix(seed ^ std::uint32_t(k)) / 4294967295.0 - 1;
}

} // namespace

const DropDynamics &DropDynamics::neutral()
{
    static const DropDynamics value;
    return value;
}

std::optional<double> mascotActionLength(MascotAction action)
{
    switch (action) {
    case MascotAction::splash:
        return 2.45;
    case MascotAction::wave:
        return 1.1;
    case MascotAction::celebrate:
        return 2.2;
    case MascotAction::error:
        return 0.6;
    default:
        return std::nullopt;
    }
}

DropDynamics dropDynamics(MascotAction action, const std::optional<DropGenome> &genome,
                          const std::optional<Affect> &affect, double t)
{
    const double V = affect ? std::clamp(finiteOrZero(affect->valence), -1.0, 1.0) : 0;
    const double A = affect ? std::clamp(finiteOrZero(affect->arousal), 0.0, 1.0) : 0;
    if (!genome && V == 0 && A == 0)
        return DropDynamics::neutral();

    double T = 1, E = 1, W = 1, H = 1, P = 1, K = 0, C = 1, M = 1, J = 0;
    std::optional<DropGenome> g;
    if (genome) {
        g = genome->clamped();
        T = g->motion.tempo;
        E = g->affect.expressiveness;
        W = g->silhouette.width;
        H = g->silhouette.height;
        P = 0.6 + (1.4 - 0.6) * g->silhouette.tip;
        K = (2 * g->silhouette.weight - 1) * 0.14;
        C = 0.6 + (1.4 - 0.6) * g->motion.springiness;
        M = g->motion.amplitude;
        J = 4 * g->motion.jitter;
    }
    const std::optional<double> length = mascotActionLength(action);
    const bool oneShot = length.has_value();

    DropDynamics d;
    d.rate = T * (((1 + 0.15 * V) * (1 + 0.35 * A) - 1) * E + 1);
    double F = 1;
    if (g && oneShot)
        F = 1 - 0.6 * g->motion.settleBias * std::clamp(t * d.rate / *length, 0.0, 1.0);
    d.squashGain = (1 + 0.3 * A * E) * C * F;
    d.liftGain = F * (1 + 0.25 * A * E) * M;
    if (oneShot) {
        d.squashGain = std::max(d.squashGain, 0.6);
        d.liftGain = std::max(d.liftGain, 0.6);
    }
    d.squashBias = V * (V >= 0 ? -0.1 : -0.15) * E * (oneShot ? 0.4 : 1);
    d.width = W;
    d.height = H;
    d.tipScale = P;
    d.weightShift = K;
    if (J != 0 && g) {
        const std::uint32_t seed = dropGenomeFingerprint(*g);
        const double tau = t * d.rate;
        d.jitterX = J * (0.68 * valueNoise(seed, 2.7 * tau) + 0.32 * valueNoise(seed ^ 0x5BF03635U, 5.3 * tau + 11.7));
        const double tau2 = tau + 37.5;
        d.jitterY = 0.7 * J
                    * (0.68 * valueNoise(seed ^ 0x1A2B3C4DU, 2.7 * tau2)
                       + 0.32 * valueNoise(seed ^ 0x41DB0A78U, 5.3 * tau2 + 11.7));
    }
    d.sagBody = -0.9 * E * V;
    d.sagTip = -0.6 * E * V;
    d.pace = std::clamp((1 + 0.3 * V * E) * (1 + 0.6 * A * E), 0.4, 2.5);
    const double m = g ? V * E : V;
    d.eyeShape = m <= -0.35 ? -1 : m >= 0.5 ? 1 : 0;
    d.isBeaming = m > 0.4;
    d.isAtEase = m >= -0.35;
    return d;
}

QString dropGenomeFingerprintText(const DropGenome &genome)
{
    QStringList parts;
    parts << dropArchetypeString(genome.archetype);
    for (int i = 0; i < dropTraitCount; ++i)
        parts << QString::asprintf("%.4f", genome.trait(DropTrait(i)) + 0.0);
    parts << mascotActionString(genome.signaturePose);
    return parts.join(u'|');
}

std::uint32_t fnv1a32(const QString &text)
{
    std::uint32_t h = 0x811C9DC5U;
    for (QChar unit : text)
        h = (h ^ unit.unicode()) * 16777619U;
    return h;
}

std::uint32_t dropGenomeFingerprint(const DropGenome &genome)
{
    return fnv1a32(dropGenomeFingerprintText(genome));
}

double valueNoise(std::uint32_t seed, double x)
{
    const double floored = std::floor(x);
    const auto i = std::int64_t(floored);
    const double f = x - floored;
    const double a = latticeValue(seed, i);
    const double b = latticeValue(seed, i + 1);
    return a + f * f * (3 - 2 * f) * (b - a);
}

double keyframeValue(const QList<Keyframe> &keys, double x)
{
    for (qsizetype k = 1; k < keys.size(); ++k) {
        if (x <= keys[k].time) {
            const Keyframe &from = keys[k - 1];
            const double span = keys[k].time - from.time;
            const double progress = std::clamp((x - from.time) / (span == 0 ? 1 : span), 0.0, 1.0);
            return from.value + (keys[k].value - from.value) * progress;
        }
    }
    return keys.last().value;
}

DropOptions DropOptions::rest(const DropDynamics &dynamics, double t)
{
    DropOptions options;
    options.s = 0.06 * std::sin(2.2 * t);
    const double period = 3.7 / dynamics.pace;
    options.eyes = std::fmod(t, period) > period - 0.14 ? Eyes::closed : Eyes::open;
    options.tipLean = 0.6 * std::sin(1.1 * t);
    return options;
}

const QList<Confetti> &confettiPieces()
{
    static const QList<Confetti> pieces = [] {
        QList<Confetti> list;
        for (int i = 0; i < 10; ++i)
            list.append(Confetti{std::fmod(2.1 * i, 20.0) + 2, double((7 * i) % 16), i % 4});
        return list;
    }();
    return pieces;
}

} // namespace velko
