// A finished mission's review: phases, objective outcomes, failures and lessons.
#include "app/conversations/MissionReview.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/RecordCodec.h"
#include "tests/support/Decoding.h"

#include <gtest/gtest.h>

using velko::MissionReview;

namespace {

} // namespace

namespace {

const char *const fullReview = R"({
    "mission_id": "m1", "outcome": "partial", "created_at": "last tuesday",
    "phases": [{"phase": "planning", "duration_ms": 1200}],
    "objective_outcomes": [
      {"objective_id": "o1", "final_status": "completed", "strikes_used": 0, "verified": true,
       "duration_ms": 500, "cost_usd": 0.1},
      {"objective_id": "o2", "final_status": "aborted", "strikes_used": 3, "verified": false,
       "abort_reason": "budget"}
    ],
    "failure_analysis": {"failed_objective_ids": ["o2"],
                         "root_causes": [{"objective_id": "o2", "category": "budget", "details": "Ran out",
                                          "code": "B1"}]},
    "lessons": [{"pattern": "Big objectives", "recommendation": "Split them"}]
})";

} // namespace

TEST(MissionReview, DecodesFullReview)
{
    const auto review = velkotest::decodeOrNone<MissionReview>(fullReview);
    ASSERT_TRUE(review);
    EXPECT_EQ(review->missionId, "m1");
    EXPECT_EQ(review->rawOutcome, "partial");
    EXPECT_EQ(review->createdAt, "last tuesday");
    EXPECT_EQ(review->phases, (QList<MissionReview::Phase>{{"planning", 1200}}));
    ASSERT_EQ(review->objectiveOutcomes.size(), 2);
    EXPECT_EQ(review->objectiveOutcomes[0],
              (MissionReview::ObjectiveOutcome{"o1", "completed", 0, std::nullopt, 500, 0.1, true}));
    EXPECT_EQ(review->objectiveOutcomes[1],
              (MissionReview::ObjectiveOutcome{"o2", "aborted", 3, "budget", std::nullopt, std::nullopt, false}));
    ASSERT_TRUE(review->failureAnalysis);
    EXPECT_EQ(review->failureAnalysis->failedObjectiveIds, QList<QString>{"o2"});
    EXPECT_EQ(review->failureAnalysis->rootCauses,
              (QList<MissionReview::RootCause>{{"o2", "budget", "Ran out", "B1"}}));
    EXPECT_EQ(review->lessons, (QList<MissionReview::Lesson>{{"Big objectives", "Split them"}}));
}

TEST(MissionReview, OneBadPartFailsTheWholeReview)
{
    const QByteArray full(fullReview);
    const struct
    {
        const char *from;
        const char *to;
        bool decodes;
    } cases[] = {
        {R"("duration_ms": 1200)", R"("duration_mz": 1200)", false}, // phase duration missing
        {R"("verified": true,)", "", false},                         // objective without "verified"
        {R"("details": "Ran out",)", "", false},                     // cause without "details"
        {R"("duration_ms": 500,)", "", true},                        // objective duration optional
        {R"("root_causes")", R"("other_causes")", false},            // analysis without causes
        {R"("strikes_used": 0)", R"("strikes_used": null)", false},
        {R"("mission_id": "m1")", R"("mission_id": 1)", false},
        {R"("created_at": "last tuesday",)", "", true},
    };
    for (const auto &c : cases) {
        QByteArray json = full;
        ASSERT_TRUE(json.contains(c.from)) << c.from;
        json.replace(c.from, c.to);
        EXPECT_EQ(velkotest::decodeOrNone<MissionReview>(json.constData()).has_value(), c.decodes) << c.from;
    }

    QByteArray nullAnalysis = full;
    const qsizetype start = nullAnalysis.indexOf(R"("failure_analysis")");
    const qsizetype end = nullAnalysis.indexOf(R"("lessons")");
    nullAnalysis.replace(start, end - start, R"("failure_analysis": null, )");
    const auto review = velkotest::decodeOrNone<MissionReview>(nullAnalysis.constData());
    ASSERT_TRUE(review);
    EXPECT_FALSE(review->failureAnalysis);
}
