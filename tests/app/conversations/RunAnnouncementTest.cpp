// The spoken announcements when a run starts to wait or its reply ends.
#include "app/conversations/RunAnnouncement.h"
#include "tests/support/doubles/AccessibilityAnnouncerDouble.h"

#include <gtest/gtest.h>

using velko::PendingDecision;
using velko::RunAnnouncement;
using velko::RunOutcome;

TEST(RunAnnouncement, WhatTheWindowSpeaks)
{
    QObject conversation, other;
    const PendingDecision approval(PendingDecision::Approval{});
    const PendingDecision question(PendingDecision::Question{QStringLiteral("Which?"), {}});
    using S = RunAnnouncement::State;
    const QString r1 = QStringLiteral("r1");
    const std::optional<RunOutcome> noOutcome;
    const struct
    {
        const char *what;
        S before;
        S after;
        std::optional<RunOutcome> outcome;
        std::optional<RunAnnouncement> spoken;
    } cases[] = {
        {"a new approval",
         {&conversation, r1, {}},
         {&conversation, r1, approval},
         noOutcome,
         RunAnnouncement{"Ada needs your approval", true}},
        {"approval becomes a question",
         {&conversation, r1, approval},
         {&conversation, r1, question},
         noOutcome,
         RunAnnouncement{"Ada asks you a question", true}},
        {"the same approval again",
         {&conversation, r1, approval},
         {&conversation, r1, approval},
         noOutcome,
         std::nullopt},
        {"the same approval in a new run",
         {&conversation, r1, approval},
         {&conversation, "r2", approval},
         noOutcome,
         RunAnnouncement{"Ada needs your approval", true}},
        {"integration",
         {&conversation, r1, {}},
         {&conversation, r1, PendingDecision(PendingDecision::Integration{})},
         noOutcome,
         RunAnnouncement{"Ada needs a service connected", true}},
        {"paused",
         {&conversation, r1, {}},
         {&conversation, r1, PendingDecision(PendingDecision::Paused{})},
         noOutcome,
         RunAnnouncement{"The run is paused", true}},
        {"reply ended",
         {&conversation, r1, {}},
         {&conversation, {}, {}},
         noOutcome,
         RunAnnouncement{"Ada replied", false}},
        {"reply ended with an outcome",
         {&conversation, r1, approval},
         {&conversation, {}, {}},
         RunOutcome(RunOutcome::Stopped{}),
         RunAnnouncement{"Stopped", false}},
        {"run started", {&conversation, {}, {}}, {&conversation, r1, {}}, noOutcome, std::nullopt},
        {"decision answered", {&conversation, r1, approval}, {&conversation, r1, {}}, noOutcome, std::nullopt},
        {"another conversation", {&conversation, r1, {}}, {&other, r1, approval}, noOutcome, std::nullopt},
        {"another conversation ends", {&conversation, r1, {}}, {&other, {}, {}}, noOutcome, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunAnnouncement::forChange(c.before, c.after, QStringLiteral("Ada"), c.outcome), c.spoken) << c.what;

    velko::test::AccessibilityAnnouncerDouble announcer;
    RunAnnouncement{QStringLiteral("Ada replied"), false}.post(announcer);
    RunAnnouncement{QStringLiteral("Ada needs your approval"), true}.post(announcer);
    ASSERT_EQ(announcer.spoken.size(), 2);
    EXPECT_EQ(announcer.spoken[0].second, velko::AccessibilityAnnouncer::Priority::normal);
    EXPECT_EQ(announcer.spoken[1].second, velko::AccessibilityAnnouncer::Priority::high);
}
