// The mascot's mood: signals read from run events, eased at the genome's rate,
// reset to the genome's baseline when another genome is bound.
#include "app/agents/mascot/DropAffectTracker.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace velko;

namespace {

DropGenome genomeWith(double reactivity, double baselineValence = 0)
{
    DropGenome genome = DropGenome::centre(DropArchetype::builder);
    genome.affect.reactivity = reactivity;
    genome.affect.baselineValence = baselineValence;
    return genome;
}

} // namespace

TEST(AffectSample, ReadsTopLevelOrPayload)
{
    const struct
    {
        const char *data;
        bool usable;
        double valence, arousal;
        const char *reason;
    } cases[] = {
        {R"({"valence": 0.8, "arousal": 0.4, "reason": "found it"})", true, 0.8, 0.4, "found it"},
        {R"({"type": "run.affect", "payload": {"valence": -1}})", true, -1, 0, nullptr},
        {R"({"valence": 0.5, "payload": {"valence": -0.5, "arousal": 1, "reason": "x"}})", true, 0.5, 0, nullptr},
        {R"({"reason": "because", "payload": {"arousal": 0.2}})", true, 0, 0.2, nullptr},
        {R"({"valence": 3, "arousal": -2})", true, 1, 0, nullptr},
        {R"({"arousal": 7, "reason": 5})", true, 0, 1, nullptr},
        {R"({"reason": "thinking"})", false, 0, 0, nullptr},
        {R"({"valence": true})", false, 0, 0, nullptr},
        {R"({"valence": "0.5"})", false, 0, 0, nullptr},
        {R"([{"valence": 1}])", false, 0, 0, nullptr},
        {R"(0.5)", false, 0, 0, nullptr},
        {R"({"valence": )", false, 0, 0, nullptr},
    };
    for (const auto &c : cases) {
        const std::optional<AffectSample> sample = AffectSample::fromJSON(QByteArray(c.data));
        ASSERT_EQ(sample.has_value(), c.usable) << c.data;
        if (!sample)
            continue;
        EXPECT_DOUBLE_EQ(sample->valence, c.valence) << c.data;
        EXPECT_DOUBLE_EQ(sample->arousal, c.arousal) << c.data;
        EXPECT_EQ(sample->reason, c.reason ? std::optional<QString>(QString::fromUtf8(c.reason)) : std::nullopt)
            << c.data;
    }
}

TEST(Affect, EasingRateFollowsReactivity)
{
    const struct
    {
        std::optional<DropGenome> genome;
        double rate;
    } cases[] = {
        {std::nullopt, 0.325},
        {genomeWith(1), 0.5},
        {genomeWith(0), 0.15},
        {genomeWith(4), 0.5},
        {genomeWith(std::numeric_limits<double>::quiet_NaN()), 0.325},
    };
    for (const auto &c : cases) {
        const Affect next = Affect::easing(Affect{}, 1, 1, c.genome);
        EXPECT_DOUBLE_EQ(next.valence, c.rate);
        EXPECT_DOUBLE_EQ(next.arousal, c.rate);
    }
    // A current mood outside its range counts from the nearest bound.
    const Affect fromOutside = Affect::easing(Affect{5, std::numeric_limits<double>::infinity()}, 1, 0, std::nullopt);
    EXPECT_DOUBLE_EQ(fromOutside.valence, 1);
    EXPECT_DOUBLE_EQ(fromOutside.arousal, 0);
}

TEST(DropAffectTracker, IngestEasesRemembersTheReasonAndCounts)
{
    auto tracker = makeModel<DropAffectTracker>();
    QSignalSpy affectSpy(tracker.get(), &DropAffectTracker::affectChanged);
    EXPECT_TRUE(tracker->ingest(R"({"valence": 0.8, "arousal": 0.4, "reason": "found it"})"));
    EXPECT_DOUBLE_EQ(tracker->affect().valence, 0.26);
    EXPECT_DOUBLE_EQ(tracker->affect().arousal, 0.13);
    EXPECT_EQ(tracker->lastReason(), QStringLiteral("found it"));
    EXPECT_EQ(tracker->sampleCount(), 1);
    EXPECT_EQ(affectSpy.count(), 1);

    // A signal without a reason clears it; a signal at the current mood
    // still counts but does not tell of a mood change.
    QSignalSpy countSpy(tracker.get(), &DropAffectTracker::sampleCountChanged);
    const Affect before = tracker->affect();
    EXPECT_TRUE(tracker->ingest(QByteArray("{\"valence\": ") + QByteArray::number(before.valence, 'g', 17)
                                + ", \"arousal\": " + QByteArray::number(before.arousal, 'g', 17) + "}"));
    EXPECT_EQ(tracker->affect(), before);
    EXPECT_EQ(affectSpy.count(), 1);
    EXPECT_EQ(tracker->lastReason(), std::nullopt);
    EXPECT_EQ(tracker->sampleCount(), 2);
    EXPECT_EQ(countSpy.count(), 1);

    // Unusable data changes nothing.
    EXPECT_FALSE(tracker->ingest(R"({"reason": "thinking"})"));
    EXPECT_FALSE(tracker->ingest("not json"));
    EXPECT_EQ(tracker->sampleCount(), 2);
    EXPECT_EQ(tracker->affect(), before);
}

TEST(DropAffectTracker, BindingResetsToTheGenomesBaselineOnce)
{
    auto tracker = makeModel<DropAffectTracker>();
    tracker->ingest(R"({"valence": 1, "reason": "yay"})");
    QSignalSpy genomeSpy(tracker.get(), &DropAffectTracker::genomeChanged);

    const DropGenome genome = genomeWith(0.5, 0.18);
    tracker->bind(genome);
    EXPECT_EQ(tracker->affect(), (Affect{0.18, 0}));
    EXPECT_EQ(tracker->sampleCount(), 0);
    EXPECT_EQ(tracker->lastReason(), std::nullopt);

    tracker->ingest(R"({"valence": -1})");
    tracker->bind(genome);
    EXPECT_EQ(tracker->sampleCount(), 1) << "the same genome again does not reset";
    EXPECT_EQ(genomeSpy.count(), 1);

    tracker->bind(std::nullopt);
    EXPECT_EQ(tracker->affect(), (Affect{0, 0}));
    EXPECT_EQ(tracker->sampleCount(), 0);
}
