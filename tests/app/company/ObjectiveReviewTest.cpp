#include "app/company/ObjectiveReview.h"

#include <gtest/gtest.h>

using namespace velko;

namespace {

TEST(ObjectiveReviewTest, ReadsTheInboxReviewsLeniently)
{
    const auto reviews = ObjectiveReview::parseInboxReviews(R"({"reviews": [
        {"objective_id": "o1", "mission_id": "", "summary": "", "revisions": 2.9,
         "waiting_since": "2026-01-05T10:00:00Z", "unsourced_links": true},
        {"objective_id": 7}, "x", {"title": "no id"},
        {"objective_id": "", "title": "t", "summary": "s", "revisions": "2",
         "waiting_since": "2026-01-05T10:00:00.250Z"},
        {"objective_id": "o3", "waiting_since": "yesterday"}]})");
    ASSERT_EQ(reviews.size(), 3);
    EXPECT_EQ(reviews[0].missionId, QString());
    EXPECT_FALSE(reviews[0].summary);
    EXPECT_EQ(reviews[0].title, "");
    EXPECT_EQ(reviews[0].revisions, 2);
    EXPECT_EQ(reviews[0].unsourcedLinks, 1);
    EXPECT_EQ(reviews[0].waitingSince, QDateTime(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(reviews[1].objectiveId, "");
    EXPECT_EQ(reviews[1].revisions, 0);
    EXPECT_EQ(reviews[1].waitingSince, QDateTime(QDate(2026, 1, 5), QTime(10, 0, 0, 250), Qt::UTC));
    EXPECT_FALSE(reviews[2].waitingSince);

    for (const char *body : {"{}", R"({"reviews": {}})", "not json", "[]"})
        EXPECT_TRUE(ObjectiveReview::parseInboxReviews(body).isEmpty()) << body;
}

TEST(ObjectiveReviewTest, DecisionsRoundTripTheirWireTexts)
{
    using D = ObjectiveReview::Decision;
    for (D decision : {D::accept, D::revise, D::reject})
        EXPECT_EQ(ObjectiveReview::decisionFromWire(ObjectiveReview::wireText(decision)), decision);
    EXPECT_EQ(ObjectiveReview::wireText(D::revise), "revise");
    EXPECT_FALSE(ObjectiveReview::decisionFromWire("Accept"));
    EXPECT_FALSE(ObjectiveReview::decisionFromWire("send_back"));
}

} // namespace
