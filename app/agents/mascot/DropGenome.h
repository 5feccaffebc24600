#pragma once

// The mascot's genome: what stays the same about one agent's mascot from frame
// to frame and from one launch to the next (its character family, build, way
// of moving, how it shows feelings and its signature pose). Derived from the
// agent's identity when its metadata holds none, read leniently when it does.
//
//   const auto identity = velko::agentUUID(agentId);
//   velko::DropGenomeReport report = velko::readDropGenome(metadata, identity);
//   draw(report.genome);
//
// Pure functions on values; any thread.

#include "sdk/core/JSONValue.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace velko {

// An agent's 16-byte identity (agentUUID in AgentFace.h makes it from an id).
using AgentIdentity = std::array<std::uint8_t, 16>;

// What the mascot can do. The string of each case is its name.
enum class MascotAction { idle, splash, hop, wave, think, work, scan, celebrate, error, sleep };
inline constexpr int mascotActionCount = 10;
QString mascotActionString(MascotAction action);
std::optional<MascotAction> mascotActionFromString(const QString &text);

// The eight character families; the position is the archetype's index.
enum class DropArchetype { analyst, builder, researcher, guardian, communicator, orchestrator, creative, operatorRole };
inline constexpr int dropArchetypeCount = 8;
// "operator" for operatorRole, the case name otherwise.
QString dropArchetypeString(DropArchetype archetype);
std::optional<DropArchetype> dropArchetypeFromString(const QString &text);

struct DropSilhouette
{
    double height = 1;
    double width = 1;
    double tip = 0.5;
    double weight = 0.5;
    friend bool operator==(const DropSilhouette &, const DropSilhouette &) = default;
};

struct DropMotion
{
    double tempo = 1;
    double springiness = 0.5;
    double amplitude = 1;
    double jitter = 0;
    double settleBias = 0.5;
    friend bool operator==(const DropMotion &, const DropMotion &) = default;
};

struct DropAffectTraits
{
    double expressiveness = 0.5;
    double baselineValence = 0;
    double reactivity = 0.5;
    friend bool operator==(const DropAffectTraits &, const DropAffectTraits &) = default;
};

// The twelve traits in their fixed order (the order of the derivation, the
// reader and the fingerprint).
enum class DropTrait {
    height,
    width,
    tip,
    weight,
    tempo,
    springiness,
    amplitude,
    jitter,
    settleBias,
    expressiveness,
    baselineValence,
    reactivity,
};
inline constexpr int dropTraitCount = 12;

struct DropTraitRange
{
    double lower;
    double upper;
};
DropTraitRange dropTraitRange(DropTrait trait);

struct DropGenome
{
    int v = 1;
    DropArchetype archetype = DropArchetype::analyst;
    DropSilhouette silhouette;
    DropMotion motion;
    DropAffectTraits affect;
    MascotAction signaturePose = MascotAction::idle;

    double trait(DropTrait trait) const;
    double &trait(DropTrait trait);

    // The archetype's centre genome: every trait at its centre, its default pose.
    static DropGenome centre(DropArchetype archetype);
    // The genome derived from a seed (the identity hash with stream 0xD20E).
    static DropGenome seeded(std::uint64_t seed);
    // The genome that is drawn: version 1, a trait that is not a finite number
    // replaced by the archetype's centre, every trait within its range.
    DropGenome clamped() const;

    friend bool operator==(const DropGenome &, const DropGenome &) = default;
};

// The stream values that keep the identity's uses apart.
namespace mascotStream {
inline constexpr std::uint64_t genome = 0xD20E;
inline constexpr std::uint64_t colours = 0xCAFE;
inline constexpr std::uint64_t avatarStyle = 0xDEFA;
} // namespace mascotStream

// FNV-1a over the identity from stream + the golden ratio; never 0.
std::uint64_t identityHash(const AgentIdentity &identity, std::uint64_t stream);

// The xorshift64 sequence of the derivations: each draw is a real in [0, 1].
class MascotDraws
{
public:
    explicit MascotDraws(std::uint64_t state) : m_state(state) {}
    double next();

private:
    std::uint64_t m_state;
};

struct DropGenomeReport
{
    DropGenome genome;
    // One English diagnostic per problem found, in the order found.
    QStringList issues;
    // True when no genome object was there and the whole genome was derived.
    bool fellBack = false;
};

// Reads a "drop_genome" value (absent when the member is missing). Never
// fails: a problem becomes an issue and a usable value.
DropGenomeReport readDropGenome(const std::optional<vrax::JSONValue> &value, const AgentIdentity &agent);
// Reads metadata.ui.drop_genome.
DropGenomeReport readDropGenomeFromMetadata(const std::optional<vrax::JSONValue> &metadata, const AgentIdentity &agent);

} // namespace velko
