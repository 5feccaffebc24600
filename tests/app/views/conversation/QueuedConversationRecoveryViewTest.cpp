// The review of queued follow-ups whose conversation can no longer take them:
// what it lists and copies, what keeps "Restore Draft" off, and that closing
// it ends only the review.
#include "app/views/conversation/QueuedConversationRecoveryView.h"

#include "tests/app/conversations/WorkspaceSessionFixture.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

using namespace sessiontest;
using velko::QueuedConversationRecovery;
using velko::QueuedConversationRecoveryView;
using velko::QueuedFollowUp;

namespace {

QueuedFollowUp recoveredMessage(const QString &text, QList<velko::TranscriptEntry::Attachment> files = {})
{
    return QueuedFollowUp::make(text, files, QStringLiteral("a1"), QDateTime::currentDateTimeUtc());
}

class QueuedRecoveryViewTest : public WorkspaceSessionTest
{
};

TEST(QueuedRecoveryCopyText, QueuedTextsThenTheDraftWithOneBlankLineBetween)
{
    QueuedConversationRecovery recovery;
    recovery.id = QStringLiteral("c1");
    recovery.messages = {recoveredMessage("A"), recoveredMessage(""), recoveredMessage("B")};
    velko::EndedUnsentDraft draft;
    draft.text = QStringLiteral("C");
    recovery.sourceDraft = draft;
    EXPECT_EQ(QueuedConversationRecoveryView::copyText(recovery), QStringLiteral("A\n\nB\n\nC"));

    recovery.messages = {recoveredMessage("", {{"f1", "plan.pdf", "application/pdf", 10}})};
    recovery.sourceDraft.reset();
    EXPECT_TRUE(QueuedConversationRecoveryView::copyText(recovery).isEmpty()) << "files alone copy no text";
}

TEST_F(QueuedRecoveryViewTest, RecoveryWithoutAnAgentCanOnlyBeCopiedAndEscapeEndsTheReview)
{
    listItems = {listedConversation("c1")};
    auto session = make();
    start(session);
    QueuedConversationRecovery recovery;
    recovery.id = QStringLiteral("gone");
    recovery.messages = {recoveredMessage("First"), recoveredMessage("Second")};

    QWidget window;
    window.resize(700, 600);
    window.show();
    velko::QueuedConversationRecoveryHost host(session, {}, &window);
    EXPECT_FALSE(host.sheet());
    session->setQueuedRecoveryReview(recovery);
    ASSERT_TRUE(host.sheet());
    QueuedConversationRecoveryView *sheet = host.sheet();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->destinationText(), QStringLiteral("Agent Not Available"));
    EXPECT_FALSE(sheet->blockReasonText().isEmpty()) << "the session says why it cannot be restored";
    EXPECT_FALSE(sheet->restoreButton()->isEnabled());
    EXPECT_FALSE(sheet->showDraftButton()->isVisibleTo(sheet)) << "no draft to show";

    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_TRUE(session->queuedRecoveryReview()) << "Return does nothing while Restore Draft is off";
    QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("First\n\nSecond"));

    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(session->queuedRecoveryReview());
    EXPECT_FALSE(host.sheet()) << "the sheet closes with the review";
}

} // namespace
