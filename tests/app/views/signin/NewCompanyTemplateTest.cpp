// The new-company sheet opened from a company window, as a person meets it:
// templates offered only where the company's platform has them, a template
// chosen with the keyboard, read and filled with its defaults, answers
// checked before anything is sent, the plan fit asked for once typing
// pauses, the platform's refusal shown at the fields, and the idempotency
// key kept while name, template and answers stay the same.
#include "app/company/CompanyModel.h"
#include "app/foundation/service/APIClientFactory.h"
#include "app/views/company/TemplateField.h"
#include "app/views/components/InlineNote.h"
#include "app/views/signin/CreateWorkspaceSheet.h"
#include "app/views/signin/SignInErrorLabel.h"
#include "tests/app/views/signin/SignInScreensFixture.h"
#include "tests/support/app/GoldenImage.h"
#include "tests/support/demo/DemoPlatform.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

namespace velko::test {
namespace {

using namespace std::chrono_literals;

const QByteArray templatesPath = "/api/v1/company-templates";
const QByteArray newsroomPath = "/api/v1/company-templates/newsroom";
const QByteArray newsroomFitPath = "/api/v1/company-templates/newsroom/fit";
const QByteArray createPath = "/api/v1/me/tenants/create";

const QByteArray templateListing =
    R"({"items":[{"template_id":"newsroom","name":"Newsroom"},{"template_id":"shop","name":"Online Shop"}],"total":2})";

// A topic (required, at least 3 characters), issues a month (a number with
// a default) and optional source addresses.
const QByteArray newsroomTemplate =
    R"({"template_id":"newsroom","name":"Newsroom","inputs_schema":{"required":["topic"],"properties":{)"
    R"("topic":{"type":"string","minLength":3,"description":"What the newsroom covers"},)"
    R"("issues":{"type":"integer","minimum":1,"default":12},)"
    R"("sources":{"type":"array","items":{"type":"string","format":"uri"}}}}})";

const QByteArray tightFit =
    R"({"plan":"team","fits":false,"monthly_cost_usd":{"low":120,"mid":150,"high":210},)"
    R"("checks":[{"code":"AGENTS","needed":12,"limit":10,"status":"over"},)"
    R"({"code":"MONTHLY_RUNS","needed":100,"limit":1000,"status":"ok"}],)"
    R"("suggestions":[{"code":"upgrade","message":"Move to the Business plan.","plan":"business"}]})";

// The spoken names of the controls Tab visits in `top`, in order.
QStringList templateSheetTabNames(QWidget *top)
{
    QStringList names;
    QWidget *w = top;
    do {
        w = w->nextInFocusChain();
        if (w != top && top->isAncestorOf(w) && w->isVisibleTo(top) && w->isEnabled()
            && (w->focusPolicy() & Qt::TabFocus)) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
            names.append(a ? a->text(QAccessible::Name) : QString());
        }
    } while (w != top);
    return names;
}

QByteArray newCompanyHealth(const QStringList &names)
{
    return names.isEmpty() ? QByteArray(R"({"capabilities":[]})")
                           : R"({"capabilities":[")" + names.join(R"(",")").toUtf8() + R"("]})";
}

class NewCompanyTemplateTest : public SignInScreensFixture
{
protected:
    void SetUp() override
    {
        SignInScreensFixture::SetUp();
        make(false);
        store->keys.insert(CredentialSlot::userSession(), QStringLiteral("vk_usr_s3cr3t"));
        server.on("GET", templatesPath, ScriptedReply::json(200, templateListing));
        server.on("GET", newsroomPath, ScriptedReply::json(200, newsroomTemplate));
    }
    void beforeTearDown() override
    {
        sheet.reset();
        company.reset();
        SignInScreensFixture::beforeTearDown();
    }

    // The company model of a window whose platform offers `capabilities`.
    void makeCompany(const QStringList &capabilities, const QString &key = QStringLiteral("vk_usr_s3cr3t"))
    {
        if (!capabilities.isEmpty() || key == QStringLiteral("vk_usr_s3cr3t"))
            server.on("GET", "/api/v1/health", ScriptedReply::json(200, newCompanyHealth(capabilities)));
        vrax::Configuration c = APIClientFactory::configuration(key, QStringLiteral("t1"));
        c.maxRetries = 0;
        Identity identity;
        identity.role = WorkspaceRole::owner();
        identity.scopes = {QStringLiteral("*")};
        company = makeModel<CompanyModel>(identity, vrax::VRAXClient(c, transport));
        auto refreshing = vrax::spawn(company->refresh());
        ASSERT_TRUE(spin([&] { return refreshing.isDone(); }));
    }

    CreateWorkspaceSheet *open(double textScale = 1.0)
    {
        sheet = company ? std::make_unique<CreateWorkspaceSheet>(*model, company)
                        : std::make_unique<CreateWorkspaceSheet>(*model);
        setContentTextScale(sheet.get(), textScale);
        sheet->show();
        QApplication::setActiveWindow(sheet.get());
        (void)QTest::qWaitForWindowActive(sheet.get());
        return sheet.get();
    }

    // Chooses the template in row `row` of the picker with the keyboard.
    void chooseWithKeys(int row)
    {
        QComboBox *picker = sheet->templatePicker();
        picker->setFocus();
        while (picker->currentIndex() < row)
            QTest::keyClick(picker, Qt::Key_Down);
        while (picker->currentIndex() > row)
            QTest::keyClick(picker, Qt::Key_Up);
    }

    // The newsroom template chosen and its form shown.
    bool chooseNewsroom()
    {
        if (!spin([&] { return sheet->templatePicker()->count() == 3; }))
            return false;
        chooseWithKeys(1);
        return spin([&] { return sheet->templateForm() != nullptr; });
    }

    TemplateField *field(const QString &key) const
    {
        for (TemplateField *f : sheet->templateFields())
            if (f->path() == key)
                return f;
        return nullptr;
    }

    void typeInto(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }

    static QByteArray keyOf(const RecordedRequest &r) { return r.header("idempotency-key").value_or(""); }
    static vrax::JSONObject bodyOf(const RecordedRequest &r) { return *vrax::parseJSON(r.body).objectValue(); }

    vrax::ManualClock clock;
    vrax::ClockOverride useClock{clock};
    std::shared_ptr<CompanyModel> company;
    std::unique_ptr<CreateWorkspaceSheet> sheet;
};

TEST_F(NewCompanyTemplateTest, TemplatesAreOfferedOnlyWhereTheCompanysPlatformHasThem)
{
    struct Case
    {
        const char *name;
        bool withCompany;
        QStringList capabilities;
        bool offered;
    };
    const Case cases[] = {
        {"from the company picker", false, {}, false},
        {"a platform without templates", true, {QStringLiteral("company_fit")}, false},
        {"a platform with templates", true, {QStringLiteral("company_templates")}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        company.reset();
        if (c.withCompany)
            makeCompany(c.capabilities);
        open();
        settle();
        EXPECT_EQ(sheet->templatePicker()->isVisible(), c.offered);
        EXPECT_EQ(sheet->width(), 440);
        EXPECT_EQ(server.requestsTo("GET", templatesPath).size(), c.offered ? 1 : 0);
        if (!c.offered)
            continue;
        QStringList items;
        for (int i = 0; i < sheet->templatePicker()->count(); ++i)
            items.append(sheet->templatePicker()->itemText(i));
        EXPECT_EQ(items, QStringList({"No Template", "Newsroom", "Online Shop"}));
        EXPECT_EQ(sheet->templatePicker()->currentIndex(), 0);
        EXPECT_EQ(sheet->templateNote()->text(), QStringLiteral("No template: nothing is set up for you."));
    }
}

// The list's load belongs to the sheet: closing the sheet ends it.
TEST_F(NewCompanyTemplateTest, ClosingTheSheetEndsTheTemplateListsLoad)
{
    server.on("GET", templatesPath, ScriptedReply::json(200, templateListing).after(2000ms));
    makeCompany({QStringLiteral("company_templates")});
    open();
    ASSERT_TRUE(spin([&] { return server.requestsTo("GET", templatesPath).size() == 1; }));
    EXPECT_TRUE(company->templates().isLoading());
    sheet.reset();
    settle();
    EXPECT_FALSE(company->templates().isLoading());
}

TEST_F(NewCompanyTemplateTest, AChosenTemplateIsFilledCheckedAndEstimatedBeforeTheCompanyIsMade)
{
    server.on("GET", newsroomPath, ScriptedReply::json(200, newsroomTemplate).after(300ms));
    server.on("POST", newsroomFitPath, ScriptedReply::json(200, tightFit));
    server.on("POST", createPath, ScriptedReply::json(200, R"({"tenant_id":"t-new"})"));
    makeCompany({QStringLiteral("company_templates"), QStringLiteral("company_fit")});
    open();
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Daily Bugle"));
    ASSERT_TRUE(spin([&] { return sheet->templatePicker()->count() == 3; }));

    // While the template is read: wider, a spinner, and nothing to create yet.
    chooseWithKeys(1);
    EXPECT_EQ(sheet->templateId(), QStringLiteral("newsroom"));
    EXPECT_EQ(sheet->width(), 540);
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(spin([&] { return sheet->templateForm() != nullptr; }));

    // Defaults filled in; the required topic is empty, so Create shows the
    // failures and sends nothing.
    ASSERT_TRUE(field("topic") && field("issues") && field("sources"));
    EXPECT_EQ(field("topic")->titleLabel()->text(), QStringLiteral("topic *"));
    EXPECT_EQ(field("topic")->detailLabel()->text(), QStringLiteral("What the newsroom covers"));
    EXPECT_EQ(field("issues")->lineEdit()->text(), QStringLiteral("12"));
    EXPECT_TRUE(sheet->createButton()->isEnabled());
    EXPECT_FALSE(field("topic")->failureLabel()->isVisible());
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(field("topic")->failureLabel()->isVisible());
    EXPECT_EQ(field("topic")->failureLabel()->text(), QStringLiteral("Fill this in"));
    settle();
    EXPECT_TRUE(server.requestsTo("POST", createPath).isEmpty());
    EXPECT_TRUE(server.requestsTo("POST", newsroomFitPath).isEmpty());

    // Typing: one estimate once typing pauses, for the last answers.
    typeInto(field("topic")->lineEdit(), QStringLiteral("City hall"));
    EXPECT_FALSE(field("topic")->failureLabel()->isVisible());
    settle();
    EXPECT_TRUE(server.requestsTo("POST", newsroomFitPath).isEmpty()) << "asked before the pause";
    clock.advance(600ms);
    ASSERT_TRUE(spin([&] { return sheet->fitHeadline() != nullptr; }));
    const auto checks = server.requestsTo("POST", newsroomFitPath);
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(bodyOf(checks.first()).value("target")->asString(), QStringLiteral("new"));
    EXPECT_EQ(vrax::JSONValue(bodyOf(checks.first()).value("inputs")->asObject()),
              vrax::parseJSON(R"({"topic":"City hall","issues":12})"));
    EXPECT_EQ(sheet->fitHeadline()->text(), QStringLiteral("Your plan doesn't fit this workload yet."));
    ASSERT_TRUE(sheet->fitEstimate());
    EXPECT_EQ(sheet->fitLines(),
              QStringList({QStringLiteral("Agents: 12 needed, the plan allows 10"), QStringLiteral("Over the plan"),
                           QStringLiteral("Move to the Business plan.")}));

    // Create sends the template and the answers, and the sheet closes.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(spin([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    const auto created = server.requestsTo("POST", createPath);
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(vrax::JSONValue(bodyOf(created.first())),
              vrax::parseJSON(R"({"name":"Daily Bugle","template_id":"newsroom",)"
                              R"("inputs":{"topic":"City hall","issues":12}})"));
}

TEST_F(NewCompanyTemplateTest, TheEstimateGoesWithInvalidAnswersAndAFailedCheck)
{
    server.on("POST", newsroomFitPath,
              {ScriptedReply::json(200, tightFit), ScriptedReply::json(500, R"({"detail":"boom"})")});
    makeCompany({QStringLiteral("company_templates"), QStringLiteral("company_fit")});
    open();
    ASSERT_TRUE(chooseNewsroom());
    typeInto(field("topic")->lineEdit(), QStringLiteral("Sports"));
    clock.advance(600ms);
    ASSERT_TRUE(spin([&] { return sheet->fitHeadline() != nullptr; }));

    // An invalid number takes the estimate away at once, without asking.
    typeInto(field("issues")->lineEdit(), QStringLiteral("0"));
    EXPECT_EQ(sheet->fitHeadline(), nullptr);
    clock.advance(600ms);
    settle();
    EXPECT_EQ(server.requestsTo("POST", newsroomFitPath).size(), 1);

    // A check that fails leaves no estimate and says nothing.
    typeInto(field("issues")->lineEdit(), QStringLiteral("3"));
    clock.advance(600ms);
    ASSERT_TRUE(spin([&] { return server.requestsTo("POST", newsroomFitPath).size() == 2; }));
    settle();
    EXPECT_EQ(sheet->fitHeadline(), nullptr);
    EXPECT_FALSE(sheet->errorLabel());

    // Without the fit capability no estimate is asked for.
    server.clearRequests();
    sheet.reset();
    makeCompany({QStringLiteral("company_templates")});
    open();
    ASSERT_TRUE(chooseNewsroom());
    typeInto(field("topic")->lineEdit(), QStringLiteral("Sports"));
    clock.advance(600ms);
    settle();
    EXPECT_TRUE(server.requestsTo("POST", newsroomFitPath).isEmpty());
}

TEST_F(NewCompanyTemplateTest, RetriesKeepTheirKeyAndARefusalShowsAtTheFields)
{
    server.on("POST", createPath,
              {ScriptedReply::json(500, R"({"detail":"boom"})").after(200ms),
               ScriptedReply::json(500, R"({"detail":"boom"})"),
               ScriptedReply::json(422, R"({"detail":"inputs.topic: too vague; The plan allows 3 newsrooms"})"),
               ScriptedReply::json(422, R"({"detail":"inputs.topic: too vague"})")});
    makeCompany({QStringLiteral("company_templates")});
    open();
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Daily Bugle"));
    ASSERT_TRUE(chooseNewsroom());
    typeInto(field("topic")->lineEdit(), QStringLiteral("Sports"));

    // Failed twice with nothing changed but a space after the name: one key.
    // Escape does not walk away from a creation under way.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(sheet->isWorking());
    QTest::keyClick(sheet->nameField(), Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(spin([&] { return !sheet->isWorking() && sheet->errorLabel(); }));
    QTest::keyClick(sheet->nameField(), Qt::Key_Space);
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(spin([&] { return server.requestsTo("POST", createPath).size() == 2 && !sheet->isWorking(); }));

    // Another answer: another key; the refusal names its reasons.
    typeInto(field("topic")->lineEdit(), QStringLiteral("Local sports"));
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(spin([&] { return !sheet->isWorking() && sheet->refusalNote(); }));
    EXPECT_EQ(sheet->refusalNote()->text(), QStringLiteral("The template refused these details"));
    EXPECT_EQ(sheet->refusalReasons(), QStringList({"The plan allows 3 newsrooms"}));
    EXPECT_EQ(field("topic")->shownReasons(), QStringList({"inputs.topic: too vague"}));
    EXPECT_EQ(sheet->errorLabel(), nullptr);
    const auto sent = server.requestsTo("POST", createPath);
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(keyOf(sent.at(0)), keyOf(sent.at(1)));
    EXPECT_NE(keyOf(sent.at(1)), keyOf(sent.at(2)));

    // A new name clears the note, not the reasons at the field.
    QTest::keyClicks(sheet->nameField(), QStringLiteral("s"));
    EXPECT_EQ(sheet->refusalNote(), nullptr);
    EXPECT_EQ(field("topic")->shownReasons(), QStringList({"inputs.topic: too vague"}));

    // "No Template" narrows the sheet and drops the form; a 422 then is a
    // plain failure, not a refusal of answers.
    chooseWithKeys(0);
    EXPECT_EQ(sheet->templateId(), QString());
    EXPECT_EQ(sheet->templateForm(), nullptr);
    EXPECT_EQ(sheet->width(), 440);
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(spin([&] { return !sheet->isWorking() && (sheet->errorLabel() || sheet->refusalNote()); }));
    EXPECT_TRUE(sheet->errorLabel());
    EXPECT_EQ(sheet->refusalNote(), nullptr);
    EXPECT_FALSE(bodyOf(server.requestsTo("POST", createPath).last()).contains(QStringLiteral("template_id")));
}

TEST_F(NewCompanyTemplateTest, OnlyTheLastChosenTemplatesReadCounts)
{
    // The newsroom arrives late, after the shop's read failed.
    server.on("GET", newsroomPath, ScriptedReply::json(200, newsroomTemplate).after(400ms));
    server.on("GET", "/api/v1/company-templates/shop", ScriptedReply::json(404, R"({"detail":"gone"})"));
    makeCompany({QStringLiteral("company_templates")});
    open();
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Daily Bugle"));
    ASSERT_TRUE(spin([&] { return sheet->templatePicker()->count() == 3; }));
    chooseWithKeys(1);
    chooseWithKeys(2);
    ASSERT_TRUE(spin([&] { return sheet->chosenTemplateState().isFailed(); }));
    EXPECT_EQ(sheet->templateNote()->text(), QStringLiteral("This template is no longer offered."));
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    ASSERT_TRUE(spin([&] { return server.requestsTo("GET", newsroomPath).size() == 1; }));
    velkotest::spinUntil([]() { return false; }, 600ms);
    EXPECT_EQ(sheet->templateId(), QStringLiteral("shop"));
    EXPECT_TRUE(sheet->chosenTemplateState().isFailed());
    EXPECT_EQ(sheet->templateForm(), nullptr);
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(server.requestsTo("POST", createPath).isEmpty());
}

// Tab reaches every control of the template form, each with a spoken name.
TEST_F(NewCompanyTemplateTest, TheTemplateFormCanBeUsedWithTheKeyboardAlone)
{
    makeCompany({QStringLiteral("company_templates")});
    open();
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Daily Bugle"));
    ASSERT_TRUE(chooseNewsroom());
    EXPECT_EQ(sheet->templatePicker()->accessibleName(), QStringLiteral("Template"));
    // A new row of the list takes its place in the order too (the first
    // Add fills the one empty row, the second adds one).
    QTest::mouseClick(field("sources")->listField()->addButton(), Qt::LeftButton);
    QTest::mouseClick(field("sources")->listField()->addButton(), Qt::LeftButton);
    // In the order a person meets them; the picker says its value.
    EXPECT_EQ(templateSheetTabNames(sheet.get()),
              QStringList({"Name", "Newsroom", "topic *", "issues", "Sources", "Remove", "Sources", "Remove", "Add",
                           "Cancel", "Create"}));
}

// The demo platform offers its templates to the sheet and estimates them.
TEST_F(NewCompanyTemplateTest, TheDemoPlatformOffersItsTemplates)
{
    DemoPlatform demo;
    qputenv("VRAX_BASE_URL", demo.url().toString().toUtf8());
    makeCompany({}, demo.key());
    open();
    ASSERT_TRUE(spin([&] { return sheet->templatePicker()->count() == 3; }));
    EXPECT_EQ(sheet->templatePicker()->itemText(1), QStringLiteral("Local Newsroom"));
    EXPECT_EQ(sheet->templatePicker()->itemText(2), QStringLiteral("Customer Support Desk"));
    chooseWithKeys(1);
    ASSERT_TRUE(spin([&] { return sheet->templateForm() != nullptr; }));
    typeInto(field("topic")->lineEdit(), QStringLiteral("Harbour town"));
    clock.advance(600ms);
    ASSERT_TRUE(spin([&] { return sheet->fitHeadline() != nullptr; }));
    EXPECT_EQ(sheet->fitHeadline()->text(), QStringLiteral("Your plan fits this company."));
    typeInto(field("issues")->lineEdit(), QStringLiteral("30"));
    clock.advance(600ms);
    ASSERT_TRUE(spin([&] { return sheet->fitHeadline()->text() != QStringLiteral("Your plan fits this company."); }));
    EXPECT_TRUE(sheet->fitLines().contains(QStringLiteral("The Business plan allows 3,000 runs a month.")));
    sheet.reset();
    company.reset();
    settle();
    LoopbackServer::releaseClientConnections(*transport->networkAccessManager());
}

// The sheet with a template's form and its estimate, drawn at text scale 1.0
// and 1.5 (VELKO_UPDATE_GOLDEN=1 writes new pictures).
TEST_F(NewCompanyTemplateTest, GoldenImagesOfATemplatesFormAndItsEstimate)
{
    const PinnedLook look([](QPalette &p) {
        p.setColor(QPalette::Highlight, QColor(0x00, 0x64, 0xE1));
        p.setColor(QPalette::Link, QColor(0x00, 0x64, 0xE1));
    });
    server.on("POST", newsroomFitPath, ScriptedReply::json(200, tightFit));
    makeCompany({QStringLiteral("company_templates"), QStringLiteral("company_fit")});
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        open(scale);
        QTest::keyClicks(sheet->nameField(), QStringLiteral("Daily Bugle"));
        ASSERT_TRUE(chooseNewsroom());
        typeInto(field("topic")->lineEdit(), QStringLiteral("City hall"));
        clock.advance(600ms);
        ASSERT_TRUE(spin([&] { return sheet->fitHeadline() != nullptr; }));
        sheet->nameField()->setFocus();
        settle();
        const QString name =
            scale == 1.0 ? QStringLiteral("new-company-template-1.0") : QStringLiteral("new-company-template-1.5");
        EXPECT_TRUE(matchesGolden(*sheet, goldenPath("app/views/signin", name.toLatin1().constData())));
    }
}

} // namespace
} // namespace velko::test
