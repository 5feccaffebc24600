// The mascot genome: derived from the identity, clamped, and read leniently
// from the agent's metadata with one issue per problem.
#include "app/agents/mascot/DropGenome.h"

#include "sdk/core/JSONReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velko;

namespace {

const AgentIdentity zero{};

vrax::JSONValue json(const char *text)
{
    return vrax::parseJSON(QByteArray(text));
}

DropGenome zeroSeeded()
{
    return DropGenome::seeded(identityHash(zero, mascotStream::genome));
}

} // namespace

TEST(DropGenome, SeededFromTheAllZeroIdentity)
{
    EXPECT_EQ(identityHash(zero, mascotStream::genome), 0xF1213E5A63511EE3ULL);
    const DropGenome g = zeroSeeded();
    EXPECT_EQ(g.archetype, DropArchetype::operatorRole);
    const double expected[] = {1.007, 1.004, 0.299, 0.675, 0.877, 0.235, 0.643, 0.0, 0.592, 0.204, 0.045, 0.294};
    for (int i = 0; i < dropTraitCount; ++i)
        EXPECT_DOUBLE_EQ(g.trait(DropTrait(i)), expected[i]) << "trait " << i;
    EXPECT_EQ(g.signaturePose, MascotAction::work);
    EXPECT_EQ(g.v, 1);
    EXPECT_EQ(zeroSeeded(), g) << "the same identity always gives the same genome";
}

TEST(DropGenome, ClampedFillsNonNumbersAndKeepsRanges)
{
    DropGenome g = DropGenome::centre(DropArchetype::creative);
    g.v = 7;
    g.motion.tempo = std::numeric_limits<double>::quiet_NaN();
    g.silhouette.height = 5;
    g.motion.jitter = -1;
    const DropGenome c = g.clamped();
    EXPECT_EQ(c.v, 1);
    EXPECT_DOUBLE_EQ(c.motion.tempo, 1.15);
    EXPECT_DOUBLE_EQ(c.silhouette.height, 1.2);
    EXPECT_DOUBLE_EQ(c.motion.jitter, 0.0);
    EXPECT_EQ(c.signaturePose, MascotAction::celebrate);
}

TEST(DropGenome, WithoutAReadableObjectTheSeededGenomeStands)
{
    const char *values[] = {"\"creative\"", "[1,2]", "null", "{}", "{\"v\": 1}"};
    for (const char *text : values) {
        const DropGenomeReport report = readDropGenome(json(text), zero);
        EXPECT_TRUE(report.fellBack) << text;
        EXPECT_TRUE(report.issues.isEmpty()) << text;
        EXPECT_EQ(report.genome, zeroSeeded()) << text;
    }
    EXPECT_TRUE(readDropGenome(std::nullopt, zero).fellBack);
    for (const char *metadata : {"{}", "{\"ui\": 3}", "{\"ui\": {}}"}) {
        const DropGenomeReport report = readDropGenomeFromMetadata(json(metadata), zero);
        EXPECT_TRUE(report.fellBack) << metadata;
        EXPECT_EQ(report.genome, zeroSeeded()) << metadata;
    }
}

TEST(DropGenome, ArchetypeAloneGivesItsCentresAndFifteenIssues)
{
    const DropGenomeReport report = readDropGenome(json(R"({"archetype": "creative"})"), zero);
    EXPECT_FALSE(report.fellBack);
    EXPECT_EQ(report.genome, DropGenome::centre(DropArchetype::creative));
    const QStringList expected = {
        "silhouette: missing or not an object",
        "motion: missing or not an object",
        "affect: missing or not an object",
        "silhouette.height: missing — using the archetype centre",
        "silhouette.width: missing — using the archetype centre",
        "silhouette.tip: missing — using the archetype centre",
        "silhouette.weight: missing — using the archetype centre",
        "motion.tempo: missing — using the archetype centre",
        "motion.springiness: missing — using the archetype centre",
        "motion.amplitude: missing — using the archetype centre",
        "motion.jitter: missing — using the archetype centre",
        "motion.settle_bias: missing — using the archetype centre",
        "affect.expressiveness: missing — using the archetype centre",
        "affect.baseline_valence: missing — using the archetype centre",
        "affect.reactivity: missing — using the archetype centre",
    };
    EXPECT_EQ(report.issues, expected);
}

TEST(DropGenome, UnknownOrMissingArchetypeTakesTheSeededDefaults)
{
    const DropGenomeReport wizard = readDropGenome(json(R"({"archetype": "wizard", "silhouette": {}})"), zero);
    ASSERT_FALSE(wizard.issues.isEmpty());
    EXPECT_EQ(wizard.issues.first(), QStringLiteral("archetype: \"wizard\" is not one of the eight"));
    EXPECT_EQ(wizard.genome, zeroSeeded());

    const DropGenomeReport missing = readDropGenome(json(R"({"motion": {"tempo": 1.3}})"), zero);
    EXPECT_EQ(missing.issues.first(), QStringLiteral("archetype: null is not one of the eight"));
    EXPECT_EQ(missing.genome.archetype, DropArchetype::operatorRole);
    EXPECT_DOUBLE_EQ(missing.genome.motion.tempo, 1.3);
    EXPECT_DOUBLE_EQ(missing.genome.silhouette.height, 1.007);
}

TEST(DropGenome, NumbersOutOfRangeOrOfTheWrongKind)
{
    const struct
    {
        const char *silhouette;
        double height;
        const char *issue; // the height issue, or none
    } cases[] = {
        {R"({"height": 2})", 1.2, "silhouette.height: 2.0 outside [0.85, 1.2]"},
        {R"({"height": 0.85})", 0.85, nullptr},
        {R"({"height": 0.1})", 0.85, "silhouette.height: 0.1 outside [0.85, 1.2]"},
        {R"({"height": "tall"})", 1.06, "silhouette.height: \"tall\" is not a finite number"},
        {R"({"height": true})", 1.06, "silhouette.height: true is not a finite number"},
        {R"({"height": null})", 1.06, "silhouette.height: null is not a finite number"},
    };
    for (const auto &c : cases) {
        const QByteArray text = QByteArray(R"({"archetype": "creative", "silhouette": )") + c.silhouette + "}";
        const DropGenomeReport report = readDropGenome(vrax::parseJSON(text), zero);
        EXPECT_DOUBLE_EQ(report.genome.silhouette.height, c.height) << c.silhouette;
        const QStringList heightIssues = report.issues.filter(QStringLiteral("silhouette.height"));
        if (c.issue)
            EXPECT_EQ(heightIssues, QStringList{QString::fromUtf8(c.issue)}) << c.silhouette;
        else
            EXPECT_TRUE(heightIssues.isEmpty()) << c.silhouette;
    }
    const DropGenomeReport low =
        readDropGenome(json(R"({"archetype": "guardian", "affect": {"baseline_valence": -1}})"), zero);
    EXPECT_TRUE(low.issues.contains(QStringLiteral("affect.baseline_valence: -1.0 outside [-0.3, 0.3]")));
    EXPECT_DOUBLE_EQ(low.genome.affect.baselineValence, -0.3);
}

TEST(DropGenome, LegacyCamelCaseKeys)
{
    const DropGenomeReport legacy =
        readDropGenome(json(R"({"archetype": "builder", "motion": {"settleBias": 0.4}})"), zero);
    EXPECT_TRUE(legacy.issues.contains(
        QStringLiteral("motion: legacy camelCase key \"settleBias\" — expected \"settle_bias\"")));
    EXPECT_DOUBLE_EQ(legacy.genome.motion.settleBias, 0.4);

    const DropGenomeReport both =
        readDropGenome(json(R"({"archetype": "builder", "motion": {"settle_bias": 0.2, "settleBias": 0.4}})"), zero);
    EXPECT_TRUE(both.issues.contains(
        QStringLiteral("motion: both \"settle_bias\" and \"settleBias\" present — reading \"settle_bias\"")));
    EXPECT_DOUBLE_EQ(both.genome.motion.settleBias, 0.2);

    const DropGenomeReport pose = readDropGenome(json(R"({"archetype": "builder", "signaturePose": "hop"})"), zero);
    EXPECT_TRUE(
        pose.issues.contains(QStringLiteral(": legacy camelCase key \"signaturePose\" — expected \"signature_pose\"")));
    EXPECT_EQ(pose.genome.signaturePose, MascotAction::hop);
    EXPECT_FALSE(pose.fellBack) << "a genome object of the pose alone is still read";

    const DropGenomeReport valence =
        readDropGenome(json(R"({"archetype": "builder", "affect": {"baselineValence": 0.2}})"), zero);
    EXPECT_DOUBLE_EQ(valence.genome.affect.baselineValence, 0.2);
}

TEST(DropGenome, SignaturePose)
{
    const DropGenomeReport dance = readDropGenome(json(R"({"archetype": "analyst", "signature_pose": "dance"})"), zero);
    EXPECT_TRUE(dance.issues.contains(QStringLiteral("signature_pose: \"dance\" is not a MascotAction")));
    EXPECT_EQ(dance.genome.signaturePose, MascotAction::scan);

    const DropGenomeReport sleep = readDropGenome(json(R"({"archetype": "analyst", "signature_pose": "sleep"})"), zero);
    EXPECT_EQ(sleep.genome.signaturePose, MascotAction::sleep);
    EXPECT_TRUE(sleep.issues.filter(QStringLiteral("signature_pose")).isEmpty());
}

TEST(DropGenome, FullGenomeReadsWithoutIssues)
{
    const DropGenomeReport report = readDropGenomeFromMetadata(json(R"({"ui": {"drop_genome": {
        "v": 9, "archetype": "researcher",
        "silhouette": {"height": 1.1, "width": 0.9, "tip": 0.4, "weight": 0.5},
        "motion": {"tempo": 1.25, "springiness": 0.5, "amplitude": 1, "jitter": 0.1, "settle_bias": 0.3},
        "affect": {"expressiveness": 0.7, "baseline_valence": 0.18, "reactivity": 1},
        "signature_pose": "think"}}})"),
                                                               zero);
    EXPECT_TRUE(report.issues.isEmpty()) << report.issues.join(u'\n').toStdString();
    EXPECT_FALSE(report.fellBack);
    EXPECT_EQ(report.genome.v, 1);
    EXPECT_EQ(report.genome.archetype, DropArchetype::researcher);
    EXPECT_DOUBLE_EQ(report.genome.motion.tempo, 1.25);
    EXPECT_DOUBLE_EQ(report.genome.affect.baselineValence, 0.18);
    EXPECT_EQ(report.genome.signaturePose, MascotAction::think);
}
