// "Remember" and "Schedule Task": the writes the model builds and sends to the
// loopback platform, what an uncertain save keeps, and what the sheet shows.
#include "tests/app/views/composer/ComposerTesting.h"

#include "app/views/composer/ComposerActionSheet.h"
#include "app/views/conversation/InlineTwoFactorCheck.h"
#include "app/views/conversation/TwoFactorCodeEntry.h"
#include "sdk/core/JSONReader.h"

#include <QtCore/QTimeZone>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

using namespace composertest;
using velko::ComposerActionModel;
using velko::ComposerActionSheet;

namespace {

class ComposerActionSheetTest : public ComposerFixture
{
protected:
    std::shared_ptr<ComposerActionModel> action(ComposerActionModel::Kind kind, bool hasSession = true,
                                                QSet<QString> scopes = {QStringLiteral("*")})
    {
        ComposerActionModel::Setup setup;
        setup.kind = kind;
        setup.agentID = QStringLiteral("a/1");
        vrax::Configuration c;
        c.apiKey = QStringLiteral("sk-test");
        c.baseURL = server.url();
        c.timeout = 100000;
        setup.client = vrax::VRAXClient(c, transport);
        setup.identity = composerIdentity(velko::WorkspaceRole::developer(), std::move(scopes));
        setup.contextIsCurrent = [this]() { return contextIsCurrent; };
        setup.currentSessionID = [hasSession]() -> std::optional<QString> {
            return hasSession ? std::optional<QString>(QStringLiteral("s1")) : std::nullopt;
        };
        setup.didSave = [this]() { ++saved; };
        auto model = velko::makeModel<ComposerActionModel>(setup);
        actions.append(model);
        return model;
    }

    void TearDown() override
    {
        for (auto &model : actions)
            model->close();
        ComposerFixture::TearDown();
    }

    static vrax::JSONValue body(const velko::test::RecordedRequest &request) { return vrax::parseJSON(request.body); }

    bool contextIsCurrent = true;
    int saved = 0;
    QList<std::shared_ptr<ComposerActionModel>> actions;
};

using ActionKind = ComposerActionModel::Kind;

TEST_F(ComposerActionSheetTest, RememberSendsTheTextAsTypedUnderOneKey)
{
    server.on("POST", "/api/v1/agents/a%2F1/memory/ingest", ScriptedReply::json(200, "{}"));
    auto model = action(ActionKind::remember);
    EXPECT_FALSE(model->canSubmit()); // nothing to remember yet
    model->setContent(QStringLiteral("  buy milk \n"));
    ASSERT_TRUE(model->canSubmit());
    model->submit();
    ASSERT_TRUE(spin([&] { return model->state().isDone(); }));
    EXPECT_EQ(saved, 1);
    const auto sent = posts("/api/v1/agents/a%2F1/memory/ingest");
    ASSERT_EQ(sent.size(), 1);
    const auto json = body(sent.first());
    EXPECT_EQ(json.objectValue()->value(QStringLiteral("content"))->stringValue(), QStringLiteral("  buy milk \n"));
    EXPECT_TRUE(json.objectValue()->contains(QStringLiteral("filename")));
    EXPECT_TRUE(sent.first().header("Idempotency-Key").has_value());
}

TEST_F(ComposerActionSheetTest, AScheduledTaskGoesToItsConversationOrStandsAlone)
{
    server.on("POST", "/api/v1/sessions/s1/todos", ScriptedReply::json(201, "{}"));
    server.on("POST", "/api/v1/todos", ScriptedReply::json(201, "{}"));
    for (const bool hasSession : {true, false}) {
        SCOPED_TRACE(hasSession);
        auto model = action(ActionKind::schedule, hasSession);
        model->setTitle(QStringLiteral("  Call the bank \n"));
        model->setContent(QStringLiteral("About the loan"));
        model->setDate(QDateTime(QDate(2099, 3, 4), QTime(8, 5, 30), Qt::UTC));
        model->setRepetition(ComposerActionModel::Repetition::daily);
        model->submit();
        ASSERT_TRUE(spin([&] { return model->state().isDone(); }));
        const auto sent = posts(hasSession ? "/api/v1/sessions/s1/todos" : "/api/v1/todos");
        ASSERT_FALSE(sent.isEmpty());
        const auto json = *body(sent.last()).objectValue();
        EXPECT_EQ(json.value(QStringLiteral("title"))->stringValue(), QStringLiteral("Call the bank"));
        EXPECT_EQ(json.value(QStringLiteral("due_at"))->stringValue(), QStringLiteral("2099-03-04T08:05:30Z"));
        EXPECT_EQ(json.contains(QStringLiteral("assign_agent_id")), hasSession);
        EXPECT_EQ(json.contains(QStringLiteral("agent_id")), !hasSession);
        EXPECT_TRUE(json.contains(QStringLiteral("recurrence")));
    }
}

TEST_F(ComposerActionSheetTest, AFailureThatMayHaveBeenSavedKeepsTheRequestAndItsKey)
{
    server.on("POST", "/api/v1/agents/a%2F1/memory/ingest",
              {ScriptedReply::empty(503), ScriptedReply::json(200, "{}")});
    auto model = action(ActionKind::remember);
    model->setContent(QStringLiteral("note"));
    model->submit();
    ASSERT_TRUE(spin([&] { return model->state().isFailed(); }));
    EXPECT_TRUE(model->deliveryIsUncertain());
    EXPECT_FALSE(model->isEditable()); // the text cannot change under the kept write
    model->setContent(QStringLiteral("changed"));
    model->draftChanged();
    EXPECT_TRUE(model->state().isFailed());
    model->dispatch();
    ASSERT_TRUE(spin([&] { return model->state().isDone(); }));
    const auto sent = posts("/api/v1/agents/a%2F1/memory/ingest");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).header("Idempotency-Key"), sent.at(1).header("Idempotency-Key"));
    EXPECT_EQ(sent.at(0).body, sent.at(1).body);
}

TEST_F(ComposerActionSheetTest, ARefusalIsDefiniteAndAnEditMakesANewWrite)
{
    server.on("POST", "/api/v1/agents/a%2F1/memory/ingest",
              {ScriptedReply::json(422, R"({"detail":"no"})"), ScriptedReply::json(200, "{}")});
    auto model = action(ActionKind::remember);
    model->setContent(QStringLiteral("note"));
    model->submit();
    ASSERT_TRUE(spin([&] { return model->state().isFailed(); }));
    EXPECT_FALSE(model->deliveryIsUncertain());
    EXPECT_FALSE(model->canSubmit());
    model->setContent(QStringLiteral("note, again"));
    model->draftChanged();
    ASSERT_TRUE(model->canSubmit());
    model->submit();
    ASSERT_TRUE(spin([&] { return model->state().isDone(); }));
    const auto sent = posts("/api/v1/agents/a%2F1/memory/ingest");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_NE(sent.at(0).header("Idempotency-Key"), sent.at(1).header("Idempotency-Key"));
}

TEST_F(ComposerActionSheetTest, PermissionFollowsRoleScopesAndTheConversation)
{
    EXPECT_TRUE(action(ActionKind::remember, true, {QStringLiteral("memory:write")})->isPermitted());
    EXPECT_FALSE(action(ActionKind::remember, true, {QStringLiteral("sessions:write")})->isPermitted());
    EXPECT_TRUE(action(ActionKind::schedule, true, {QStringLiteral("sessions:write")})->isPermitted());
    EXPECT_FALSE(action(ActionKind::schedule, false, {QStringLiteral("sessions:write")})->isPermitted());
    EXPECT_TRUE(action(ActionKind::schedule, false, {QStringLiteral("sessions:write"), QStringLiteral("runs:create")})
                    ->isPermitted());
    auto model = action(ActionKind::remember);
    contextIsCurrent = false;
    EXPECT_FALSE(model->isPermitted());
}

// Text of exactly `units` UTF-16 code units (and as many UTF-8 bytes), in
// lines, so the text fields lay it out quickly.
QString composerLimitText(qsizetype units)
{
    QString text;
    text.reserve(units);
    while (text.size() < units)
        text.append(text.size() % 1000 == 999 ? QLatin1Char('\n') : QLatin1Char('x'));
    return text;
}

TEST_F(ComposerActionSheetTest, TextsAtTheirLimitsGoAndOneMoreIsRefusedWithTheLimitsLine)
{
    server.on("POST", "/api/v1/agents/a%2F1/memory/ingest", ScriptedReply::json(200, "{}"));
    server.on("POST", "/api/v1/sessions/s1/todos", ScriptedReply::json(201, "{}"));
    const QString memoryLine = QStringLiteral("Use text of 2 MB or less.");
    const QString taskLine =
        QStringLiteral("Use a title of 5,000 characters or fewer and instructions of 50,000 characters or fewer.");
    struct Case
    {
        const char *name;
        ActionKind kind;
        QString title;
        QString content;
        bool canSubmit;
        QString limitLine; // empty: not shown
    };
    // Two bytes in UTF-8 for one code unit: the memory limit counts bytes.
    const QString accents = QString(1048576, QChar(0x00E9)) + QStringLiteral("a");
    const QList<Case> cases{
        {"memory of 2,097,152 bytes", ActionKind::remember, {}, composerLimitText(2097152), true, {}},
        {"memory one byte over", ActionKind::remember, {}, composerLimitText(2097153), false, memoryLine},
        {"memory over in bytes, not in characters", ActionKind::remember, {}, accents, false, memoryLine},
        {"memory of spaces and line breaks", ActionKind::remember, {}, QStringLiteral(" \n\t "), false, {}},
        {"title of 5,000", ActionKind::schedule, composerLimitText(5000), {}, true, {}},
        {"title of 5,001", ActionKind::schedule, composerLimitText(5001), {}, false, taskLine},
        {"title of spaces and line breaks", ActionKind::schedule, QStringLiteral("  \n "), {}, false, {}},
        {"instructions of 50,000", ActionKind::schedule, QStringLiteral("Plan"), composerLimitText(50000), true, {}},
        {"instructions of 50,001", ActionKind::schedule, QStringLiteral("Plan"), composerLimitText(50001), false,
         taskLine},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = action(c.kind);
        model->setTitle(c.title);
        model->setContent(c.content);
        model->setDate(QDateTime::currentDateTimeUtc().addDays(1));
        ComposerActionSheet sheet(model, QStringLiteral("Scout"), {});
        sheet.setAttribute(Qt::WA_DeleteOnClose, false);
        sheet.show();
        EXPECT_EQ(model->canSubmit(), c.canSubmit);
        EXPECT_EQ(sheet.actionButton()->isEnabled(), c.canSubmit);
        EXPECT_EQ(sheet.limitLine()->isVisible(), !c.limitLine.isEmpty());
        if (!c.limitLine.isEmpty())
            EXPECT_EQ(sheet.limitLine()->text(), c.limitLine);
        QTest::mouseClick(sheet.actionButton(), Qt::LeftButton);
        EXPECT_EQ(model->state().isIdle(), !c.canSubmit) << "a refused draft sends nothing";
        model->close();
    }
}

TEST_F(ComposerActionSheetTest, ATimeThatPassesWhileTheSheetIsOpenAsksForOneInTheFuture)
{
    auto model = action(ActionKind::schedule);
    model->setTitle(QStringLiteral("Call the bank"));
    model->setDate(QDateTime::currentDateTimeUtc().addMSecs(300));
    ComposerActionSheet sheet(model, QStringLiteral("Scout"), {});
    sheet.setAttribute(Qt::WA_DeleteOnClose, false);
    sheet.show();
    EXPECT_TRUE(sheet.actionButton()->isEnabled());
    EXPECT_FALSE(sheet.expiryLine()->isVisible());
    ASSERT_TRUE(spin([&] { return sheet.expiryLine()->isVisible(); }));
    EXPECT_EQ(sheet.expiryLine()->text(), QStringLiteral("Choose a time in the future to schedule this task."));
    EXPECT_FALSE(sheet.actionButton()->isEnabled());
    QTest::mouseClick(sheet.actionButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/sessions/s1/todos").isEmpty());

    // A later time clears the line and enables the action again.
    sheet.dateField()->setDateTime(QDateTime::currentDateTime().addDays(1));
    settle();
    EXPECT_FALSE(sheet.expiryLine()->isVisible());
    EXPECT_TRUE(sheet.actionButton()->isEnabled());
}

TEST_F(ComposerActionSheetTest, TheSheetShowsTheSaveFromStartToFinish)
{
    server.on("POST", "/api/v1/agents/a%2F1/memory/ingest", ScriptedReply::json(200, "{}"));
    auto model = action(ActionKind::remember);
    ComposerActionSheet sheet(model, QStringLiteral("Scout"), {});
    sheet.setAttribute(Qt::WA_DeleteOnClose, false);
    sheet.show();
    EXPECT_FALSE(sheet.titleField()); // a memory has no title
    EXPECT_EQ(sheet.actionButton()->text(), QStringLiteral("Save"));
    EXPECT_EQ(sheet.cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(sheet.actionButton()->isEnabled());
    sheet.contentField()->setFocus();
    QTest::keyClicks(sheet.contentField(), QStringLiteral("the keys are under the mat"));
    EXPECT_TRUE(sheet.actionButton()->isEnabled());
    QTest::mouseClick(sheet.actionButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet.progressLine()->isVisible());
    EXPECT_EQ(sheet.cancelButton()->text(), QStringLiteral("Close"));
    ASSERT_TRUE(spin([&] { return model->state().isDone(); }));
    EXPECT_TRUE(sheet.savedView()->isVisible());
    EXPECT_EQ(sheet.savedView()->text(), QStringLiteral("Memory Saved"));
    EXPECT_FALSE(sheet.actionButton()->isVisible());
    EXPECT_EQ(sheet.cancelButton()->text(), QStringLiteral("Done"));
    EXPECT_TRUE(sheet.isVisible()); // it stays until Done
}

TEST_F(ComposerActionSheetTest, ClosingWhileTheSaveRunsKeepsItUncertain)
{
    server.on("POST", "/api/v1/agents/a%2F1/memory/ingest",
              ScriptedReply::json(200, "{}").after(std::chrono::milliseconds(3000)));
    auto model = action(ActionKind::remember);
    model->setContent(QStringLiteral("note"));
    {
        ComposerActionSheet sheet(model, QStringLiteral("Scout"), {});
        sheet.setAttribute(Qt::WA_DeleteOnClose, false);
        sheet.show();
        QTest::mouseClick(sheet.actionButton(), Qt::LeftButton);
        ASSERT_TRUE(spin([&] { return !posts("/api/v1/agents/a%2F1/memory/ingest").isEmpty(); }));
        QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    }
    EXPECT_TRUE(model->deliveryIsUncertain());
    EXPECT_TRUE(model->state().isFailed());
    EXPECT_TRUE(model->request().has_value());
    EXPECT_EQ(model->content(), QStringLiteral("note"));
}

TEST_F(ComposerActionSheetTest, ASecondFactorIsConfirmedInPlaceAndTheSaveGoesAgainUnderANewKey)
{
    bool confirmed = false;
    server.on("POST", "/api/v1/agents/a%2F1/memory/ingest", [&confirmed](const velko::test::RecordedRequest &) {
        if (!confirmed)
            return ScriptedReply::empty(401).header("www-authenticate", "Bearer error=\"mfa_required\"");
        return ScriptedReply::json(200, "{}");
    });
    server.on("POST", "/api/v1/auth/mfa/verify", [&confirmed](const velko::test::RecordedRequest &) {
        confirmed = true;
        return ScriptedReply::json(200, R"({"verified":true})");
    });
    auto model = action(ActionKind::remember);
    model->setContent(QStringLiteral("note"));
    ComposerActionSheet sheet(model, QStringLiteral("Scout"), {});
    sheet.setAttribute(Qt::WA_DeleteOnClose, false);
    sheet.show();
    QTest::mouseClick(sheet.actionButton(), Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return model->state().isFailed(); }));
    EXPECT_FALSE(model->deliveryIsUncertain()); // a refusal: nothing was saved
    ASSERT_TRUE(sheet.confirmButton()->isVisible());
    QTest::mouseClick(sheet.confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(sheet.codeCheck());

    // Back returns to the form with the text as it was.
    QTest::mouseClick(sheet.codeCheck()->backButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(sheet.codeCheck());
    EXPECT_EQ(sheet.contentField()->toPlainText(), QStringLiteral("note"));

    QTest::mouseClick(sheet.confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(sheet.codeCheck());
    sheet.codeCheck()->entry()->field()->setFocus();
    QTest::keyClicks(sheet.codeCheck()->entry()->field(), QStringLiteral("123456"));
    QTest::mouseClick(sheet.codeCheck()->continueButton(), Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return model->state().isDone(); }));
    EXPECT_FALSE(sheet.codeCheck());
    const auto sent = posts("/api/v1/agents/a%2F1/memory/ingest");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_NE(sent.at(0).header("Idempotency-Key"), sent.at(1).header("Idempotency-Key"));
    EXPECT_EQ(sent.at(0).body, sent.at(1).body);
}

} // namespace
