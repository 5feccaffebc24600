// The streamed reply: chunks published together on a 50 ms beat.
#include "app/conversations/LiveText.h"
#include "tests/support/ManualClockTest.h"

#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>

using namespace std::chrono_literals;
using velko::LiveText;
using TextChunk = velko::RunEvent::ChunkKind;

namespace {

class LiveTextTest : public velkotest::ManualClockTest
{
protected:
    std::shared_ptr<LiveText> text = velko::makeModel<LiveText>();
    QSignalSpy contentChanges{text.get(), &LiveText::contentChanged};
    QSignalSpy thinkingChanges{text.get(), &LiveText::thinkingChanged};
};

} // namespace

TEST_F(LiveTextTest, ChunksOfABurstArePublishedTogether)
{
    text->append(QStringLiteral("Hel"), TextChunk::content);
    clock.advance(20ms);
    text->append(QStringLiteral("lo"), TextChunk::content);
    clock.advance(29ms);
    text->append(QStringLiteral(", you"), TextChunk::content);
    EXPECT_EQ(text->content(), QString());
    EXPECT_EQ(contentChanges.count(), 0);

    clock.advance(1ms);
    EXPECT_EQ(text->content(), QStringLiteral("Hello, you")) << "50 ms after the first chunk, not postponed";
    EXPECT_EQ(contentChanges.count(), 1);
    EXPECT_EQ(thinkingChanges.count(), 0);
    EXPECT_FALSE(text->isPublishScheduled());

    text->append(QStringLiteral("!"), TextChunk::content);
    EXPECT_TRUE(text->isPublishScheduled()) << "the next chunk starts the next beat";
    clock.advance(50ms);
    EXPECT_EQ(text->content(), QStringLiteral("Hello, you!"));
    EXPECT_EQ(contentChanges.count(), 2);
}

TEST_F(LiveTextTest, ThinkingAloneAndToolChunks)
{
    text->append(QStringLiteral("tool args"), TextChunk::toolCall);
    text->append(QStringLiteral("x"), TextChunk::other);
    EXPECT_FALSE(text->isPublishScheduled()) << "tool chunks are not text";
    text->append(QStringLiteral("Let me see"), TextChunk::thinking);
    clock.advance(50ms);
    EXPECT_EQ(text->thinking(), QStringLiteral("Let me see"));
    EXPECT_EQ(thinkingChanges.count(), 1);
    EXPECT_EQ(contentChanges.count(), 0);
    EXPECT_EQ(text->content(), QString());

    text->flush();
    EXPECT_EQ(thinkingChanges.count() + contentChanges.count(), 1) << "flushing nothing changes nothing";
}

TEST_F(LiveTextTest, ResetKeepsPendingDiscardDropsIt)
{
    text->setContent(QStringLiteral("old answer"));
    text->append(QStringLiteral("new"), TextChunk::content);
    text->reset();
    EXPECT_EQ(text->content(), QString());
    clock.advance(50ms);
    EXPECT_EQ(text->content(), QStringLiteral("new")) << "reset leaves pending text pending";

    text->append(QStringLiteral(" lost"), TextChunk::content);
    text->append(QStringLiteral("lost too"), TextChunk::thinking);
    text->discardPending();
    EXPECT_FALSE(text->isPublishScheduled());
    clock.advance(100ms);
    EXPECT_EQ(text->content(), QStringLiteral("new"));
    EXPECT_EQ(text->thinking(), QString());

    text->append(QStringLiteral("!"), TextChunk::content);
    text->finish();
    EXPECT_EQ(text->content(), QStringLiteral("new!")) << "the end of a run publishes at once";
    EXPECT_FALSE(text->isPublishScheduled());
}

TEST_F(LiveTextTest, APendingPublishDoesNotOutliveTheBuffer)
{
    text->append(QStringLiteral("x"), TextChunk::content);
    EXPECT_EQ(clock.pendingCount(), 1);
    text.reset();
    velkotest::drainEvents();
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(50ms); // nothing left to fire into
}

TEST_F(LiveTextTest, AWholeAnswerShowsOnlyWhenNothingStreamed)
{
    using velko::RunEvent;
    const auto partial = velko::RunFailure::make(QStringLiteral("MAX_TOKENS_EXCEEDED"), std::nullopt,
                                                 vrax::JSONObject{{QStringLiteral("partial_response"), "Half"}});
    const struct
    {
        const char *what;
        RunEvent event;
        QString content;
    } cases[] = {
        {"completed", RunEvent::Completed{QStringLiteral("Done.")}, QStringLiteral("Done.")},
        {"failed with a partial answer", RunEvent::Failed{partial}, QStringLiteral("Half")},
        {"finished", RunEvent::Done{velko::RunStatusValue(), QStringLiteral("All set."), partial},
         QStringLiteral("All set.")},
        {"finished with a failure", RunEvent::Done{velko::RunStatusValue(), std::nullopt, partial},
         QStringLiteral("Half")},
        {"completed without an answer", RunEvent::Completed{}, QString()},
        {"a status", RunEvent::Status{}, QString()},
    };
    for (const auto &c : cases) {
        text->reset();
        text->adoptWholeAnswer(c.event);
        EXPECT_EQ(text->content(), c.content) << c.what;
    }
    text->setContent(QStringLiteral("Streamed"));
    EXPECT_FALSE(text->adoptWholeAnswer(RunEvent::Completed{QStringLiteral("Done.")}));
    EXPECT_EQ(text->content(), QStringLiteral("Streamed"));
}
