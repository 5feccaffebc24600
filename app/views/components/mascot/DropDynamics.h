#pragma once

// The mascot's motion: the pose of one frame (DropOptions) and the per-agent,
// per-mood modifiers that make the same pose look different for different
// agents and moods (DropDynamics), with the small tools the poses use (value
// noise for the wobble, a keyframe curve, the resting pose, the confetti).
//
//   const velko::DropDynamics d = velko::dropDynamics(action, genome, affect, t);
//   velko::drawFrame(action, t * d.rate, palette, mark, d, sink);
//
// Pure functions on values; any thread.

#include "app/agents/mascot/DropAffectTracker.h"
#include "app/agents/mascot/DropGenome.h"

#include <QtCore/QList>

#include <cstdint>
#include <optional>

namespace velko {

struct DropDynamics;

struct DropArm
{
    double side = 1; // -1 left, 1 right
    double ang = 0;  // radians; 0 points outwards, positive raises the arm
    int len = 0;     // cells, before liftGain
};

struct DropLookDirection
{
    double dx = 0;
    double dy = 0;
};

// The pose of one frame, in grid cells (y grows downward).
struct DropOptions
{
    enum class Eyes { open, closed, x };

    double s = 0; // squash: positive widens and lowers, negative stretches
    double yOff = 0;
    double xOff = 0;
    Eyes eyes = Eyes::open;
    std::optional<DropLookDirection> look;
    int mouth = 0;
    double tip = 1;
    double tipLean = 0;
    QList<DropArm> arms;
    bool noBody = false;
    bool noShadow = false;

    // The resting pose at time t: a slow breath, a blink at the end of each
    // period of 3.7 s / pace, the tip swaying.
    static DropOptions rest(const DropDynamics &dynamics, double t);
};

// The modifiers of one frame.
struct DropDynamics
{
    double rate = 1;
    double width = 1;
    double height = 1;
    double tipScale = 1;
    double weightShift = 0;
    double squashGain = 1;
    double squashBias = 0;
    double liftGain = 1;
    double jitterX = 0;
    double jitterY = 0;
    double sagBody = 0;
    double sagTip = 0;
    double pace = 1;
    int eyeShape = 0; // -1 narrow, 0 normal, 1 tall
    bool isBeaming = false;
    bool isAtEase = true;

    // No genome and a neutral mood.
    static const DropDynamics &neutral();
};

// The length in pose time of a one-shot action; none for a continuous one.
std::optional<double> mascotActionLength(MascotAction action);

DropDynamics dropDynamics(MascotAction action, const std::optional<DropGenome> &genome,
                          const std::optional<Affect> &affect, double time);

// A 32-bit FNV-1a of the genome's text (archetype, twelve traits to four
// decimals, pose): the seed of its wobble.
std::uint32_t dropGenomeFingerprint(const DropGenome &genome);
// The text the fingerprint hashes.
QString dropGenomeFingerprintText(const DropGenome &genome);
std::uint32_t fnv1a32(const QString &text);

// Smooth value noise in [-1, 1].
double valueNoise(std::uint32_t seed, double x);

struct Keyframe
{
    double time;
    double value;
};
// Linear between the keys around x (ascending times, never empty); the last
// value beyond the last key.
double keyframeValue(const QList<Keyframe> &keys, double x);

struct Confetti
{
    double x;
    double phase;
    int kind; // 0 to 3
};
const QList<Confetti> &confettiPieces();

} // namespace velko
