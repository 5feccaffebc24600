// The company menu and its search sheet: which items a person sees, how the
// companies are listed and searched, and that choosing one asks the root
// model to switch.
#include "app/views/shell/WorkspaceMenu.h"

#include "app/auth/AuthController.h"
#include "app/company/CompanyModel.h"
#include "app/views/components/NativeSearchField.h"
#include "app/views/shell/CompanySearchSheet.h"
#include "tests/app/shell/AppModelFixture.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <functional>

using velko::CompanySearchSheet;
using velko::Identity;
using velko::WorkspaceMenu;
using velko::WorkspaceRole;
using velko::WorkspaceSummary;
using velko::test::ScriptedReply;

namespace {

WorkspaceSummary company(const QString &id, const QString &name, bool accessible = true)
{
    WorkspaceSummary w;
    w.id = id;
    w.name = name;
    w.isAccessible = accessible;
    return w;
}

class WorkspaceMenuTest : public velko::test::AppModelFixture
{
protected:
    Identity identity(int companies, velko::AuthMethod method = velko::AuthMethod::apiKey()) const
    {
        Identity who;
        who.role = WorkspaceRole::owner();
        who.scopes = {QStringLiteral("*")};
        who.authMethod = method;
        for (int i = 0; i < companies; ++i)
            who.memberships.append(company(QStringLiteral("c%1").arg(i), QStringLiteral("Company %1").arg(i)));
        // One the person cannot open now never counts.
        who.memberships.append(company(QStringLiteral("closed"), QStringLiteral("Closed"), false));
        who.workspace = who.memberships.first();
        return who;
    }

    // A company model read from the loopback platform: these capabilities and
    // a company of this status.
    std::shared_ptr<velko::CompanyModel> loadedCompany(const Identity &who, const QStringList &capabilities,
                                                       const QByteArray &status)
    {
        server.on("GET", "/api/v1/health",
                  ScriptedReply::json(200, R"({"capabilities":[")" + capabilities.join(R"(",")").toUtf8() + R"("]})"));
        server.on("GET", "/api/v1/tenants/me/company",
                  ScriptedReply::json(200, R"({"company_id":"c1","name":"Acme","status":")" + status
                                               + R"(","version":3,"objective":"Sell bread"})"));
        server.on("GET", "/api/v1/tenants/me/proposals", ScriptedReply::json(200, R"({"items":[]})"));
        vrax::Configuration configuration =
            velko::APIClientFactory::configuration(QStringLiteral("vk_k"), std::nullopt);
        configuration.maxRetries = 0;
        auto company = velko::makeModel<velko::CompanyModel>(who, vrax::VRAXClient(configuration, transport));
        auto refreshing = vrax::spawn(company->refresh());
        EXPECT_TRUE(spin([&] { return refreshing.isDone(); }));
        return company;
    }

    QStringList items(WorkspaceMenu &menu) const
    {
        menu.rebuildMenu();
        QStringList names;
        for (const QAction *action : menu.companyMenu()->actions())
            if (!action->text().isEmpty())
                names.append(action->text());
        return names;
    }
};

TEST_F(WorkspaceMenuTest, TheMenuListsUpToTenCompaniesAndSearchesMore)
{
    make(false);
    struct Case
    {
        int companies;
        velko::AuthMethod method;
        QStringList expected;
    };
    const QList<Case> cases = {
        {1, velko::AuthMethod::apiKey(), {"Owner", "Company Settings", "Sign Out"}},
        {2,
         velko::AuthMethod::userSession(),
         {"Owner", "Company Settings", "Companies", "Company 0", "Company 1", "New Company…", "Sign Out"}},
    };
    for (const Case &c : cases) {
        WorkspaceMenu menu(*model, identity(c.companies, c.method), nullptr, {});
        EXPECT_EQ(items(menu), c.expected) << c.companies;
    }

    WorkspaceMenu ten(*model, identity(10), nullptr, {});
    EXPECT_EQ(items(ten).filter(QRegularExpression("^Company \\d")).size(), 10);
    EXPECT_FALSE(items(ten).contains("All Companies…"));

    WorkspaceMenu eleven(*model, identity(11), nullptr, {});
    const QStringList listed = items(eleven);
    EXPECT_EQ(listed.filter(QRegularExpression("^Company \\d")).size(), 1);
    ASSERT_TRUE(listed.contains("All Companies…"));
    for (QAction *action : eleven.companyMenu()->actions())
        if (action->text() == QLatin1String("Company 0"))
            EXPECT_TRUE(action->isChecked());
}

TEST_F(WorkspaceMenuTest, ThePauseItemFollowsTheCompanysStateTheRoleAndTheKey)
{
    make(false);
    const QStringList pausing = {"company_profile", "company_pause"};
    struct Case
    {
        const char *name;
        WorkspaceRole role;
        QSet<QString> scopes;
        QStringList capabilities;
        QByteArray status;
        QString item; // empty: no pause item
        bool enabled;
        QString statusLine;
    };
    const Case cases[] = {
        {"active, owner", WorkspaceRole::owner(), {"*"}, pausing, "active", "Pause Company…", true, "Company"},
        {"active, admin with tenants:write",
         WorkspaceRole::admin(),
         {"tenants:write"},
         pausing,
         "active",
         "Pause Company…",
         true,
         "Company"},
        {"active, developer", WorkspaceRole::developer(), {"*"}, pausing, "active", "Pause Company…", false, "Company"},
        {"active, admin without tenants:write",
         WorkspaceRole::admin(),
         {"sessions:write"},
         pausing,
         "active",
         "Pause Company…",
         false,
         "Company"},
        {"paused", WorkspaceRole::owner(), {"*"}, pausing, "paused", "Resume Company", true, "Company · Paused"},
        {"draft", WorkspaceRole::owner(), {"*"}, pausing, "draft", "", false, "Company · Draft"},
        {"no pausing on this platform",
         WorkspaceRole::owner(),
         {"*"},
         {"company_profile"},
         "active",
         "",
         false,
         "Company"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Identity who = identity(1);
        who.role = c.role;
        who.scopes = c.scopes;
        const auto company = loadedCompany(who, c.capabilities, c.status);
        WorkspaceMenu menu(*model, who, company, {});
        EXPECT_EQ(menu.statusLine(), c.statusLine);
        menu.rebuildMenu();
        const auto *item = menu.companyMenu()->findChild<QAction *>(QStringLiteral("pauseCompany"));
        if (c.item.isEmpty()) {
            EXPECT_EQ(item, nullptr);
            continue;
        }
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), c.item);
        EXPECT_EQ(item->isEnabled(), c.enabled);
        // Only a person who may not pause is told why (Qt's tooltip is the text otherwise).
        const bool manages = c.role.kind() == WorkspaceRole::Kind::owner || c.scopes.contains("tenants:write");
        EXPECT_EQ(item->toolTip(), manages
                                       ? item->text()
                                       : QStringLiteral("Administrators and the owner pause and resume the company."));
    }
}

TEST_F(WorkspaceMenuTest, InvitationsAppearOnlyWhileSomeHaveNotExpired)
{
    make(false);
    WorkspaceMenu menu(*model, identity(1), nullptr, {});
    EXPECT_FALSE(items(menu).join(u',').contains("Invitations"));
    const auto invite = [](const QString &id, std::optional<QDateTime> expires) {
        velko::WorkspaceInvite i;
        i.inviteId = id;
        i.tenantId = QStringLiteral("t-") + id;
        i.workspaceName = QStringLiteral("Globex");
        i.expiresAt = expires;
        return i;
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    model->auth()->setPendingInvites({invite("old", now.addDays(-1))});
    EXPECT_FALSE(items(menu).join(u',').contains("Invitations"));
    model->auth()->setPendingInvites(
        {invite("old", now.addDays(-1)), invite("open", std::nullopt), invite("soon", now.addDays(2))});
    EXPECT_TRUE(items(menu).contains("Invitations (2)"));
}

TEST_F(WorkspaceMenuTest, TheRoleLineCarriesThePlanCapitalised)
{
    Identity who = identity(1);
    who.workspace.plan = QStringLiteral("team plus");
    EXPECT_EQ(WorkspaceMenu::roleLine(who), "Owner · Team Plus");
    who.workspace.plan = QString();
    EXPECT_EQ(WorkspaceMenu::roleLine(who), "Owner");
}

TEST_F(WorkspaceMenuTest, ChoosingTheCurrentCompanyDoesNothing)
{
    make(false);
    QList<QString> asked;
    model->onSwitchNeedsConfirmation = [&](const QString &title, const QString &, std::function<void()>) {
        asked.append(title);
    };
    WorkspaceMenu menu(*model, identity(2), nullptr, {});
    menu.rebuildMenu();
    for (QAction *action : menu.companyMenu()->actions())
        if (action->text() == QLatin1String("Company 0"))
            action->trigger();
    settle();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(WorkspaceMenuTest, CompanyNamesShowAsWrittenInTheMenuAndTheSearch)
{
    make(false);
    // What a person reads on an action or a button: Qt's own reading of its mnemonic marks.
    const auto shown = [](const QString &text) { return QAction(text).iconText(); };
    struct Place
    {
        const char *name;
        std::function<QString(const QString &)> shownName;
    };
    const QList<Place> places = {
        {"company menu row",
         [&](const QString &name) {
             Identity who = identity(1, velko::AuthMethod::userSession());
             who.memberships.insert(1, company(QStringLiteral("x"), name));
             WorkspaceMenu menu(*model, who, nullptr, {});
             menu.rebuildMenu();
             const auto *row = menu.companyMenu()->findChild<QAction *>(QStringLiteral("company:x"));
             return row ? shown(row->text()) : QStringLiteral("(no row)");
         }},
        {"company search row",
         [&](const QString &name) {
             CompanySearchSheet sheet(
                 {company(QStringLiteral("c0"), QStringLiteral("Current")), company(QStringLiteral("x"), name)},
                 QStringLiteral("c0"), [](const WorkspaceSummary &) {});
             const auto *row = sheet.findChild<QPushButton *>(QStringLiteral("x"));
             return row ? shown(row->text()) : QStringLiteral("(no row)");
         }},
    };
    for (const Place &place : places)
        for (const QString &name : {QStringLiteral("R&D"), QStringLiteral("Tom && Jerry"), QStringLiteral("&Co")})
            EXPECT_EQ(place.shownName(name), name) << place.name;
}

TEST(CompanySearchSheet, FindsNamesIgnoringCaseAndAccentsAnywhere)
{
    const QList<WorkspaceSummary> all = {company("1", "ACME Labs"), company("2", "Northacme"),
                                         company("3", "Café Nord"), company("4", "Globex"), company("5", "Globex")};
    const auto names = [&](const QString &query) {
        QStringList out;
        for (const WorkspaceSummary &w : CompanySearchSheet::filter(all, query))
            out.append(w.name);
        return out;
    };
    EXPECT_EQ(names("acme"), (QStringList{"ACME Labs", "Northacme"}));
    EXPECT_EQ(names("cafe"), QStringList{"Café Nord"});
    EXPECT_EQ(names("Globex"), (QStringList{"Globex", "Globex"}));
    EXPECT_EQ(names(" Labs "), QStringList());
    EXPECT_EQ(names("").size(), 5);
}

TEST(CompanySearchSheet, AChoiceOfAnotherCompanyIsHandedOnOnce)
{
    const QList<WorkspaceSummary> all = {company("1", "ACME Labs"), company("2", "Globex")};
    QStringList chosen;
    const auto choose = [&](const WorkspaceSummary &w) { chosen.append(w.id); };

    CompanySearchSheet sheet(all, QStringLiteral("1"), choose);
    sheet.show();
    QTest::keyClicks(sheet.searchField(), QStringLiteral("zeta"));
    ASSERT_EQ(sheet.rows().size(), 1);
    const auto *none = qobject_cast<QLabel *>(sheet.rows().first());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(), "No companies match “zeta”. Clear the search or try another name.");

    sheet.searchField()->clear();
    ASSERT_EQ(sheet.rows().size(), 2);
    // The current company only closes the sheet.
    QTest::mouseClick(qobject_cast<QPushButton *>(sheet.rows().at(0)), Qt::LeftButton);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_FALSE(sheet.isVisible());

    CompanySearchSheet other(all, QStringLiteral("1"), choose);
    other.show();
    QTest::mouseClick(qobject_cast<QPushButton *>(other.rows().at(1)), Qt::LeftButton);
    EXPECT_EQ(chosen, QStringList{"2"});

    CompanySearchSheet escaped(all, QStringLiteral("1"), choose);
    escaped.show();
    QTest::keyClick(&escaped, Qt::Key_Escape);
    EXPECT_FALSE(escaped.isVisible());
    EXPECT_EQ(chosen, QStringList{"2"});
}

} // namespace
