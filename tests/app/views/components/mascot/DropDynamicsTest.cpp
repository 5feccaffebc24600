// Mascot motion: dynamics from genome, mood and action; the fingerprint and
// noise behind the wobble; keyframes; the resting blink; confetti.
#include "app/views/components/mascot/DropDynamics.h"

#include <gtest/gtest.h>

using namespace velko;

namespace {

DropGenome zeroGenome()
{
    return DropGenome::seeded(identityHash(AgentIdentity{}, mascotStream::genome));
}

} // namespace

TEST(DropDynamics, NeutralWithoutGenomeOrMood)
{
    for (int a = 0; a < mascotActionCount; ++a) {
        for (double t : {0.0, 1.3, 100.0}) {
            const DropDynamics d = dropDynamics(MascotAction(a), std::nullopt, Affect{0, 0}, t);
            EXPECT_DOUBLE_EQ(d.rate, 1);
            EXPECT_DOUBLE_EQ(d.squashGain, 1);
            EXPECT_DOUBLE_EQ(d.liftGain, 1);
            EXPECT_DOUBLE_EQ(d.squashBias, 0);
            EXPECT_DOUBLE_EQ(d.pace, 1);
            EXPECT_EQ(d.eyeShape, 0);
            EXPECT_TRUE(d.isAtEase);
            EXPECT_FALSE(d.isBeaming);
        }
    }
}

TEST(DropDynamics, MoodWithoutGenome)
{
    const DropDynamics happy = dropDynamics(MascotAction::idle, std::nullopt, Affect{1, 1}, 0);
    EXPECT_DOUBLE_EQ(happy.rate, 1.15 * 1.35);
    EXPECT_DOUBLE_EQ(happy.squashGain, 1.3);
    EXPECT_DOUBLE_EQ(happy.liftGain, 1.25);
    EXPECT_DOUBLE_EQ(happy.squashBias, -0.1);
    EXPECT_DOUBLE_EQ(happy.pace, 1.3 * 1.6);
    EXPECT_EQ(happy.eyeShape, 1);
    EXPECT_TRUE(happy.isBeaming);
    EXPECT_DOUBLE_EQ(dropDynamics(MascotAction::wave, std::nullopt, Affect{1, 1}, 0).squashBias, -0.04);

    const DropDynamics sad = dropDynamics(MascotAction::idle, std::nullopt, Affect{-1, 0}, 0);
    EXPECT_DOUBLE_EQ(sad.squashBias, 0.15);
    EXPECT_DOUBLE_EQ(sad.sagBody, 0.9);
    EXPECT_DOUBLE_EQ(sad.sagTip, 0.6);
    EXPECT_EQ(sad.eyeShape, -1);
    EXPECT_FALSE(sad.isAtEase);

    // Moods out of range count at their bounds; non-finite as neutral.
    const DropDynamics wild = dropDynamics(MascotAction::idle, std::nullopt, Affect{7, std::nan("")}, 0);
    EXPECT_DOUBLE_EQ(wild.rate, 1.15);
}

TEST(DropDynamics, OneShotGesturesSettleAndKeepAFloor)
{
    DropGenome genome = zeroGenome();
    genome.motion.settleBias = 1;
    genome.motion.springiness = 0;
    const DropDynamics start = dropDynamics(MascotAction::splash, genome, std::nullopt, 0);
    const double spring = 0.6;
    EXPECT_DOUBLE_EQ(start.squashGain, spring);

    genome.motion.springiness = 1;
    const double fullSpring = 0.6 + (1.4 - 0.6);
    EXPECT_DOUBLE_EQ(dropDynamics(MascotAction::splash, genome, std::nullopt, 0).squashGain, fullSpring);
    const DropDynamics end = dropDynamics(MascotAction::splash, genome, std::nullopt, 10);
    EXPECT_DOUBLE_EQ(end.squashGain, std::max(fullSpring * 0.4, 0.6));
    EXPECT_DOUBLE_EQ(end.liftGain, std::max(0.4 * genome.motion.amplitude, 0.6));
    // A continuous action does not settle and has no floor.
    genome.motion.springiness = 0;
    EXPECT_DOUBLE_EQ(dropDynamics(MascotAction::idle, genome, std::nullopt, 10).squashGain, 0.6);
    genome.motion.amplitude = 0.5;
    EXPECT_DOUBLE_EQ(dropDynamics(MascotAction::idle, genome, std::nullopt, 10).liftGain, 0.5);
    EXPECT_DOUBLE_EQ(dropDynamics(MascotAction::wave, genome, std::nullopt, 10).liftGain, 0.6);
}

TEST(DropDynamics, WobbleOnlyWithJitter)
{
    DropGenome genome = zeroGenome();
    ASSERT_EQ(genome.motion.jitter, 0);
    for (double t : {0.0, 0.7, 3.3}) {
        const DropDynamics d = dropDynamics(MascotAction::idle, genome, std::nullopt, t);
        EXPECT_EQ(d.jitterX, 0);
        EXPECT_EQ(d.jitterY, 0);
    }
    genome.motion.jitter = 0.15;
    bool moved = false;
    for (double t : {0.1, 0.7, 3.3}) {
        const DropDynamics d = dropDynamics(MascotAction::idle, genome, std::nullopt, t);
        EXPECT_LE(std::abs(d.jitterX), 0.6);
        EXPECT_LE(std::abs(d.jitterY), 0.42);
        moved = moved || d.jitterX != 0;
    }
    EXPECT_TRUE(moved);
}

TEST(DropDynamics, FingerprintNoiseKeyframes)
{
    EXPECT_EQ(fnv1a32(QStringLiteral("abc")), 0x1A47E90BU);
    EXPECT_EQ(dropGenomeFingerprintText(zeroGenome()),
              QStringLiteral(
                  "operator|1.0070|1.0040|0.2990|0.6750|0.8770|0.2350|0.6430|0.0000|0.5920|0.2040|0.0450|0.2940|work"));
    EXPECT_EQ(dropGenomeFingerprint(zeroGenome()), 0xBC75B0E8U);
    DropGenome negativeZero = zeroGenome();
    negativeZero.motion.jitter = -0.0;
    EXPECT_EQ(dropGenomeFingerprint(negativeZero), 0xBC75B0E8U);

    EXPECT_DOUBLE_EQ(valueNoise(0, 0), -1);
    const double a = valueNoise(9, 3), b = valueNoise(9, 4);
    EXPECT_DOUBLE_EQ(valueNoise(9, 3.5), (a + b) / 2);
    for (double x : {-5.3, 0.2, 17.9})
        EXPECT_LE(std::abs(valueNoise(42, x)), 1);

    const QList<Keyframe> keys = {{0, 0}, {1, 10}};
    EXPECT_DOUBLE_EQ(keyframeValue(keys, -1), 0);
    EXPECT_DOUBLE_EQ(keyframeValue(keys, 0.5), 5);
    EXPECT_DOUBLE_EQ(keyframeValue(keys, 3), 10);
    EXPECT_DOUBLE_EQ(keyframeValue({{0, 4}}, 0), 4);
    EXPECT_DOUBLE_EQ(keyframeValue({{0, 1}, {0, 3}, {1, 5}}, 0), 1) << "two keys at one time do not divide by zero";
    EXPECT_DOUBLE_EQ(keyframeValue({{0, 1}, {0, 3}, {1, 5}}, 0.5), 4);
}

TEST(DropDynamics, RestingPoseBlinks)
{
    DropDynamics d;
    const auto eyes = [&d](double t) { return DropOptions::rest(d, t).eyes; };
    EXPECT_EQ(eyes(3.5), DropOptions::Eyes::open);
    EXPECT_EQ(eyes(3.6), DropOptions::Eyes::closed);
    EXPECT_EQ(eyes(3.6 + 3.7), DropOptions::Eyes::closed);
    EXPECT_EQ(eyes(3.75), DropOptions::Eyes::open);
    d.pace = 2;
    EXPECT_EQ(eyes(1.8), DropOptions::Eyes::closed);
    EXPECT_EQ(eyes(1.8 + 1.85), DropOptions::Eyes::closed);
    EXPECT_EQ(eyes(1.6), DropOptions::Eyes::open);
}

TEST(DropDynamics, ConfettiPieces)
{
    const QList<Confetti> &pieces = confettiPieces();
    ASSERT_EQ(pieces.size(), 10);
    const double xs[] = {2.0, 4.1, 6.2, 8.3, 10.4, 12.5, 14.6, 16.7, 18.8, 20.9};
    const int phases[] = {0, 7, 14, 5, 12, 3, 10, 1, 8, 15};
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(pieces[i].x, xs[i], 1e-9);
        EXPECT_EQ(pieces[i].phase, phases[i]);
        EXPECT_EQ(pieces[i].kind, i % 4);
    }
}
