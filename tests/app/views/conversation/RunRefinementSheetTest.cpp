// "Pause and Refine" over a running reply, against the loopback platform:
// the sheet opens while the conversation holds a refinement, a pause that the
// platform refuses for a second factor is confirmed in place with a code and
// then sent again, and closing the sheet ends the refinement.
#include "app/views/conversation/RunRefinementSheet.h"

#include "app/views/conversation/ConversationDialogQueue.h"
#include "app/views/conversation/ConversationView.h"
#include "app/views/conversation/InlineTwoFactorCheck.h"
#include "app/views/conversation/TwoFactorCodeEntry.h"
#include "tests/app/conversations/ConversationModelFixture.h"
#include "tests/support/doubles/AccessibilityAnnouncerDouble.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <ostream>

using namespace convotest;
using velko::ConversationRunRefinement;
using velko::InlineTwoFactorCheck;
using velko::RunRefinementSheet;

namespace {

const QByteArray refineRunningRun = R"({"run_id":"r1","tenant_id":"t1","agent_id":"a1","status":"running",)"
                                    R"("created_at":"2026-01-01T00:00:00Z"})";
const QByteArray refinePausedRun = R"({"run_id":"r1","tenant_id":"t1","agent_id":"a1","status":"paused",)"
                                   R"("created_at":"2026-01-01T00:00:00Z"})";

class RunRefinementSheetTest : public ConversationModelFixture
{
protected:
    void TearDown() override
    {
        view.reset();
        ConversationModelFixture::TearDown();
    }

    RunRefinementSheet *openSheet()
    {
        model = make(QStringLiteral("s1"));
        model->setLive(LiveRun::started(QStringLiteral("r1"), RunStatusValue(S::running)));
        model->setDraftText(QStringLiteral("be brief"));
        velko::ConversationEnvironment environment;
        environment.announcer = &announcer;
        view = std::make_unique<velko::ConversationView>(model, velko::ConversationSelection::session("s1"),
                                                         QStringLiteral("Launch"), QStringLiteral("Ada"), std::nullopt,
                                                         connectivity, environment);
        view->show();
        model->beginRunRefinement();
        EXPECT_EQ(view->dialogs()->shownSlot(), velko::ConversationDialogQueue::Slot::refinement);
        return qobject_cast<RunRefinementSheet *>(view->dialogs()->shownDialog());
    }

    velko::test::AccessibilityAnnouncerDouble announcer;
    std::shared_ptr<ConversationModel> model;
    std::unique_ptr<velko::ConversationView> view;
};

TEST_F(RunRefinementSheetTest, PauseRefusedForASecondFactorIsConfirmedInPlaceThenSentAgain)
{
    server.on("GET", "/api/v1/runs/r1",
              {ScriptedReply::json(200, refineRunningRun), ScriptedReply::json(200, refineRunningRun),
               ScriptedReply::json(200, refinePausedRun)});
    server.on("POST", "/api/v1/runs/r1/pause",
              {ScriptedReply::empty(401).header("www-authenticate", "Bearer error=\"mfa_required\""),
               ScriptedReply::json(200, R"({"paused":true,"run_id":"r1"})")});
    server.on("POST", "/api/v1/auth/mfa/verify", ScriptedReply::json(200, R"({"verified":true})"));
    RunRefinementSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->noteEditor()->toPlainText(), QStringLiteral("be brief")) << "the note starts as the draft";
    EXPECT_EQ(
        sheet->explanation(),
        QStringLiteral("Pause this run before adding a note. The current action finishes before the run pauses."));
    EXPECT_EQ(sheet->cancelButton()->text(), QStringLiteral("Cancel"));
    ASSERT_EQ(sheet->primaryButton()->text(), QStringLiteral("Pause Run"));
    ASSERT_TRUE(sheet->primaryButton()->isEnabled());

    QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return sheet->confirmButton()->isVisibleTo(sheet); }, true));
    EXPECT_FALSE(sheet->errorText().isEmpty());
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    InlineTwoFactorCheck *check = sheet->codeCheck();
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->isVisibleTo(sheet)) << "the check stands in place of the form";

    QLineEdit *field = check->entry()->field();
    QTest::keyClicks(field, QStringLiteral("12 3456789x"));
    EXPECT_EQ(field->text(), QStringLiteral("123456")) << "six numerals, nothing else";
    ASSERT_TRUE(check->continueButton()->isEnabled());
    QTest::mouseClick(check->continueButton(), Qt::LeftButton);

    ASSERT_TRUE(spin([&] { return server.requestsTo("POST", "/api/v1/runs/r1/pause").size() == 2; }, true))
        << "once confirmed the pause goes again";
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/auth/mfa/verify").size(), 1);
    ASSERT_TRUE(spin([&] { return !sheet->codeCheck(); }, true));
    ASSERT_TRUE(
        spin([&] { return model->runRefinement()->phase() == ConversationRunRefinement::Phase::paused; }, true));
    EXPECT_EQ(sheet->primaryButton()->text(), QStringLiteral("Resume with Note"));

    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(model->runRefinement()) << "closing the sheet ends the refinement";
    EXPECT_FALSE(view->dialogs()->shownDialog());
}

TEST_F(RunRefinementSheetTest, PauseRunWaitsForThePauseThenResumeWithNoteShowsTheReceipt)
{
    server.on("GET", "/api/v1/runs/r1",
              {ScriptedReply::json(200, refineRunningRun), ScriptedReply::json(200, refineRunningRun),
               ScriptedReply::json(200, refinePausedRun)});
    server.on("POST", "/api/v1/runs/r1/pause", ScriptedReply::json(200, R"({"paused":true,"run_id":"r1"})"));
    server.on("POST", "/api/v1/runs/r1/resume", ScriptedReply::json(200, R"({"resumed":true,"run_id":"r1"})"));
    RunRefinementSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(spin([&] {
        return sheet->explanation()
               == QStringLiteral("The pause request was accepted. Waiting for the current action to finish.");
    })) << "the accepted pause is not yet a paused run";
    ASSERT_TRUE(spin([&] { return sheet->primaryButton()->text() == QStringLiteral("Resume with Note"); }, true));
    QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(
        spin([&] { return sheet->explanation() == QStringLiteral("Your note was accepted and the run resumed."); }));
    const auto resumes = server.requestsTo("POST", "/api/v1/runs/r1/resume");
    ASSERT_EQ(resumes.size(), 1);
    EXPECT_TRUE(resumes[0].body.contains(R"("note":"be brief")"));
}

// What the person sees of the sheet in one phase.
struct RefinementSheetSeen
{
    QString explanation;
    QString cancel;
    QString primary; // empty: no primary button
    bool primaryEnabled = false;
    bool checkPauseStatus = false;
    bool noteEditable = false;
    bool progress = false;

    friend bool operator==(const RefinementSheetSeen &, const RefinementSheetSeen &) = default;
    friend std::ostream &operator<<(std::ostream &out, const RefinementSheetSeen &seen)
    {
        return out << '"' << seen.explanation.toStdString() << "\" cancel=" << seen.cancel.toStdString()
                   << " primary=" << seen.primary.toStdString() << (seen.primaryEnabled ? "(on)" : "(off)")
                   << " check=" << seen.checkPauseStatus << " editable=" << seen.noteEditable
                   << " progress=" << seen.progress;
    }
};

RefinementSheetSeen refinementSheetSeen(RunRefinementSheet *sheet)
{
    RefinementSheetSeen seen;
    seen.explanation = sheet->explanation();
    seen.cancel = sheet->cancelButton()->text();
    if (sheet->primaryButton()->isVisibleTo(sheet)) {
        seen.primary = sheet->primaryButton()->text();
        seen.primaryEnabled = sheet->primaryButton()->isEnabled();
    }
    seen.checkPauseStatus = sheet->checkPauseButton()->isVisibleTo(sheet);
    seen.noteEditable = sheet->noteEditor()->isEnabled();
    seen.progress = sheet->progressIndicator()->isVisibleTo(sheet);
    return seen;
}

TEST_F(RunRefinementSheetTest, EveryPhaseExplainsItselfAndOffersOnlyItsOwnButtons)
{
    const QString readyText =
        QStringLiteral("Pause this run before adding a note. The current action finishes before the run pauses.");
    const QString waitingText =
        QStringLiteral("The pause request was accepted. Waiting for the current action to finish.");
    const QString pausedText = QStringLiteral("The run is paused. Review your note, then choose Resume with Note.");
    const QString acceptedText = QStringLiteral("Your note was accepted and the run resumed.");
    const QString cancel = QStringLiteral("Cancel");
    const QString pauseRun = QStringLiteral("Pause Run");
    const QString resume = QStringLiteral("Resume with Note");
    // The pause is taken but the first read of the run is refused: the wait
    // stays until the person checks again.
    server.on("GET", "/api/v1/runs/r1",
              {ScriptedReply::json(200, refineRunningRun), ScriptedReply::json(403, R"({"detail":"no"})"),
               ScriptedReply::json(200, refinePausedRun)});
    server.on("POST", "/api/v1/runs/r1/pause",
              ScriptedReply::json(200, R"({"paused":true,"run_id":"r1"})").after(std::chrono::milliseconds(300)));
    server.on("POST", "/api/v1/runs/r1/resume",
              ScriptedReply::json(200, R"({"resumed":true,"run_id":"r1"})").after(std::chrono::milliseconds(300)));
    RunRefinementSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    const auto phase = [&] { return model->runRefinement()->phase(); };
    const auto working = [&] { return model->runRefinement()->isWorking(); };

    EXPECT_EQ(refinementSheetSeen(sheet), (RefinementSheetSeen{readyText, cancel, pauseRun, true, false, true, false}));
    EXPECT_TRUE(sheet->errorText().isEmpty());

    QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
    ASSERT_EQ(phase(), ConversationRunRefinement::Phase::pausing);
    EXPECT_EQ(refinementSheetSeen(sheet),
              (RefinementSheetSeen{readyText, cancel, pauseRun, false, false, false, true}));

    ASSERT_TRUE(spin([&] { return phase() == ConversationRunRefinement::Phase::waitingForPause && !working(); }));
    EXPECT_EQ(refinementSheetSeen(sheet), (RefinementSheetSeen{waitingText, cancel, {}, false, true, true, false}));
    EXPECT_FALSE(sheet->errorText().isEmpty()) << "the refused read shows";

    QTest::mouseClick(sheet->checkPauseButton(), Qt::LeftButton);
    ASSERT_TRUE(working());
    EXPECT_EQ(refinementSheetSeen(sheet), (RefinementSheetSeen{waitingText, cancel, {}, false, false, false, true}))
        << "while the run is read again";

    ASSERT_TRUE(spin([&] { return phase() == ConversationRunRefinement::Phase::paused && !working(); }));
    EXPECT_EQ(refinementSheetSeen(sheet), (RefinementSheetSeen{pausedText, cancel, resume, true, false, true, false}));
    EXPECT_TRUE(sheet->errorText().isEmpty());

    // A note of spaces and line breaks only cannot be sent, and is not too long either.
    sheet->noteEditor()->setPlainText(QStringLiteral("  \n\t "));
    EXPECT_FALSE(sheet->primaryButton()->isEnabled());
    EXPECT_TRUE(sheet->lengthWarning().isEmpty());
    sheet->noteEditor()->setPlainText(QStringLiteral("be brief"));

    QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
    ASSERT_EQ(phase(), ConversationRunRefinement::Phase::resuming);
    EXPECT_EQ(refinementSheetSeen(sheet), (RefinementSheetSeen{pausedText, cancel, resume, false, false, false, true}));

    ASSERT_TRUE(spin([&] { return phase() == ConversationRunRefinement::Phase::accepted && !working(); }));
    EXPECT_EQ(refinementSheetSeen(sheet),
              (RefinementSheetSeen{acceptedText, QStringLiteral("Done"), {}, false, false, false, false}));

    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(model->runRefinement()) << "Done closes the sheet as Cancel would";
}

TEST_F(RunRefinementSheetTest, ANoteAtTheLimitCanBeSentAndOneUnitMoreCannot)
{
    server.on("GET", "/api/v1/runs/r1",
              {ScriptedReply::json(200, refineRunningRun), ScriptedReply::json(200, refinePausedRun)});
    server.on("POST", "/api/v1/runs/r1/pause", ScriptedReply::json(200, R"({"paused":true,"run_id":"r1"})"));
    RunRefinementSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return model->runRefinement()->phase() == ConversationRunRefinement::Phase::paused; }));
    ASSERT_TRUE(spin([&] { return !model->runRefinement()->isWorking(); }));

    // Lines of 1,024 code units, so the editor lays the note out quickly.
    QString note;
    note.reserve(ConversationRunRefinement::maxNoteLength + 1);
    while (note.size() < ConversationRunRefinement::maxNoteLength)
        note.append(QString(1023, QLatin1Char('x')) + QLatin1Char('\n'));
    ASSERT_EQ(note.size(), 10485760);
    model->runRefinement()->setNote(note);
    EXPECT_TRUE(sheet->lengthWarning().isEmpty());
    EXPECT_TRUE(sheet->primaryButton()->isEnabled());

    model->runRefinement()->setNote(note + QLatin1Char('x'));
    EXPECT_EQ(sheet->lengthWarning(), QStringLiteral("Use a note of 10,485,760 characters or fewer."));
    EXPECT_FALSE(sheet->primaryButton()->isEnabled());
}

TEST_F(RunRefinementSheetTest, ARunThatEndsDuringTheWaitSaysItChangedAndKeepsTheDraft)
{
    server.on("GET", "/api/v1/runs/r1", ScriptedReply::json(200, refineRunningRun));
    server.on("POST", "/api/v1/runs/r1/pause", ScriptedReply::json(200, R"({"paused":true,"run_id":"r1"})"));
    RunRefinementSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return !server.requestsTo("POST", "/api/v1/runs/r1/pause").isEmpty(); }));
    model->setLive(LiveRun::started(QStringLiteral("r1"), RunStatusValue(S::completed)));
    ASSERT_TRUE(spin([&] {
        return sheet->explanation()
               == QStringLiteral("This run changed. Close this review and check the conversation. Your draft is kept.");
    }));
    EXPECT_EQ(model->draftText(), QStringLiteral("be brief"));
    EXPECT_EQ(sheet->cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(sheet->primaryButton()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->noteEditor()->isEnabled());
}

TEST(InlineTwoFactorCheckWording, FailuresAndAcceptedRecoveryCodesSayWhatHappened)
{
    struct Case
    {
        AppError::Kind kind;
        bool recovery;
        const char *text;
    };
    const Case cases[] = {
        {AppError::Kind::invalidInput, false, "That code didn't work."},
        {AppError::Kind::mfaNotEnrolled, true,
         "Two-factor authentication isn't turned on for your account, so there are no recovery codes to use."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InlineTwoFactorCheck::failureMessage(AppError(c.kind, velko::ErrorRecovery::none()), c.recovery),
                  QString::fromUtf8(c.text));
    const AppError other(AppError::Kind::mfaNotEnrolled, velko::ErrorRecovery::none());
    EXPECT_EQ(InlineTwoFactorCheck::failureMessage(other, false), other.message()) << "an authenticator code";
    EXPECT_EQ(InlineTwoFactorCheck::acceptedMessage(1),
              QStringLiteral("Recovery code accepted. 1 recovery code left."));
    EXPECT_EQ(InlineTwoFactorCheck::acceptedMessage(2),
              QStringLiteral("Recovery code accepted. 2 recovery codes left."));
}

} // namespace
