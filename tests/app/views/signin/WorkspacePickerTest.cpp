// "Choose a Company", its invitations and the new-company sheet as a person
// meets them: the subtitle, searching, which company is chosen and opened,
// the sheet that opens by itself for somebody without a company, answering
// invitations under keys kept until they succeed, and creating a company.
#include "app/views/signin/WorkspacePickerView.h"

#include "app/views/components/InlineNote.h"
#include "app/views/components/NativeSearchField.h"
#include "app/views/signin/AIConsentView.h"
#include "app/views/signin/CreateWorkspaceSheet.h"
#include "app/views/signin/EmailCodeSheet.h"
#include "app/views/signin/InvitationList.h"
#include "app/views/signin/SignInErrorLabel.h"
#include "app/views/signin/SignInView.h"
#include "tests/app/views/signin/SignInScreensFixture.h"
#include "tests/support/demo/DemoPlatform.h"
#include "tests/support/demo/DemoSignIn.h"

#include <QtCore/QMutex>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

namespace velko::test {
namespace {

using namespace std::chrono_literals;

QByteArray pickerMembership(const QByteArray &id, const QByteArray &name, bool accessible, int members)
{
    return R"({"tenant_id":")" + id + R"(","user_id":"u1","name":")" + name
           + R"(","role":"owner","is_sole_owner":true,"member_count":)" + QByteArray::number(members)
           + R"(,"accessible":)" + (accessible ? "true" : "false") + "}";
}

QByteArray pickerInvite(const QByteArray &tenant, const QByteArray &name)
{
    return R"({"invite_id":"i-)" + tenant + R"(","tenant_id":")" + tenant + R"(","tenant_name":")" + name
           + R"(","role":"developer","invited_by_name":"Hank","expires_at":"2099-01-01T00:00:00Z"})";
}

class WorkspacePickerTest : public SignInScreensFixture
{
protected:
    // Signed in as a person (a stored session key) whose companies the
    // platform lists; the picker shows.
    WorkspacePickerView *showPicker(const QList<QByteArray> &memberships, const QByteArray &invites = "[]")
    {
        store->keys.insert(CredentialSlot::userSession(), QStringLiteral("vk_usr_s3cr3t"));
        server.on("GET", "/api/v1/me",
                  ScriptedReply::json(200,
                                      R"({"tenant":{"tenant_id":"t1","name":"Acme","slug":"acme","plan":"team"},)"
                                      R"("role":"owner","scopes":["*"],"auth_method":"api_key","memberships":[]})"));
        QByteArray list;
        for (const QByteArray &m : memberships)
            list += (list.isEmpty() ? "" : ",") + m;
        server.on("GET", "/api/v1/me/tenants",
                  ScriptedReply::json(200, R"({"user_id":"u1","email":"a@example.com","memberships":[)" + list
                                               + R"(],"pending_invites":)" + invites + "}"));
        show();
        auto *picker = screen<WorkspacePickerView>();
        if (!picker)
            ADD_FAILURE() << "phase " << int(phase()) << " "
                          << (model->auth()->phase().error()
                                  ? model->auth()->phase().error()->technicalDetails().toStdString()
                                  : std::string());
        return picker;
    }

    static QStringList rows(const WorkspacePickerView *picker)
    {
        QStringList texts;
        for (int i = 0; i < picker->list()->count(); ++i) {
            const QListWidgetItem *item = picker->list()->item(i);
            texts.append(item->text().isEmpty() ? item->data(Qt::AccessibleTextRole).toString() : item->text());
        }
        return texts;
    }
    static QListWidgetItem *row(const WorkspacePickerView *picker, const QString &startingWith)
    {
        for (int i = 0; i < picker->list()->count(); ++i)
            if (picker->list()->item(i)->data(Qt::AccessibleTextRole).toString().startsWith(startingWith))
                return picker->list()->item(i);
        return nullptr;
    }
    void search(WorkspacePickerView *picker, const QString &text)
    {
        picker->searchField()->clear();
        QTest::keyClicks(picker->searchField(), text);
    }
};

TEST_F(WorkspacePickerTest, SearchingFindsCompaniesByNameAndKeepsTheChoice)
{
    preferences->setValue(QStringLiteral("auth.lastTenantId"), QStringLiteral("t2"));
    preferences->setValue(QStringLiteral("auth.opensLastWorkspaceAutomatically"), false);
    WorkspacePickerView *picker =
        showPicker({pickerMembership("t1", "Acme", true, 1), pickerMembership("t2", "Café Crème", true, 12),
                    pickerMembership("t3", "Old Ventures", false, 4)});
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->subtitleLabel()->text(), QStringLiteral("Signed in as a@example.com · 3 companies available"));
    EXPECT_EQ(rows(picker), (QStringList{"Acme, 1 member, Owner", "Café Crème, 12 members, Owner",
                                         "Old Ventures, 4 members · No access right now, Owner"}));
    // The remembered company is chosen.
    EXPECT_EQ(picker->selectedId(), QStringLiteral("t2"));
    EXPECT_TRUE(picker->continueButton()->isEnabled());
    EXPECT_TRUE(picker->rememberBox()->isChecked());

    // Case and accents do not matter; spaces around are ignored; only names match.
    search(picker, QStringLiteral("  cafe creme "));
    EXPECT_EQ(rows(picker), QStringList{"Café Crème, 12 members, Owner"});
    search(picker, QStringLiteral("owner"));
    EXPECT_EQ(rows(picker), QStringList{"No companies match “owner”. Clear the search or try another name."});
    EXPECT_FALSE(picker->continueButton()->isEnabled());
    // The subtitle counts every company whatever the search.
    EXPECT_EQ(picker->subtitleLabel()->text(), QStringLiteral("Signed in as a@example.com · 3 companies available"));
    search(picker, QStringLiteral(" "));
    EXPECT_EQ(rows(picker).size(), 3);
    EXPECT_EQ(picker->selectedId(), QStringLiteral("t2"));

    // An inaccessible company cannot be chosen, not even by a double click.
    QListWidgetItem *old = row(picker, QStringLiteral("Old Ventures"));
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->flags() & Qt::ItemIsSelectable);
    QTest::mouseDClick(picker->list()->viewport(), Qt::LeftButton, {}, picker->list()->visualItemRect(old).center());
    settle();
    EXPECT_EQ(picker->selectedId(), QStringLiteral("t2"));
    EXPECT_EQ(phase(), AuthPhase::Kind::choosingWorkspace);
}

TEST_F(WorkspacePickerTest, ContinueOpensTheChosenCompanyAndRemembersTheCheckbox)
{
    WorkspacePickerView *picker =
        showPicker({pickerMembership("t1", "Acme", true, 1), pickerMembership("t2", "Globex", true, 3)});
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->selectedId(), QStringLiteral("t1"));
    // Keyboard only: down to the second company, the checkbox off, Return.
    picker->list()->setFocus();
    QTest::keyClick(picker->list(), Qt::Key_Down);
    EXPECT_EQ(picker->selectedId(), QStringLiteral("t2"));
    picker->rememberBox()->setFocus();
    QTest::keyClick(picker->rememberBox(), Qt::Key_Space);
    EXPECT_FALSE(picker->rememberBox()->isChecked());
    server.clearRequests();
    pressReturn();
    ASSERT_TRUE(spin([&] { return !server.requestsTo("GET", "/api/v1/me").isEmpty(); }));
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/me").first().header("x-active-tenant"), QByteArray("t2"));
    EXPECT_EQ(preferences->value(QStringLiteral("auth.opensLastWorkspaceAutomatically")), QVariant(false));
}

TEST_F(WorkspacePickerTest, SomebodyWithoutACompanyGetsTheNewCompanySheet)
{
    make(false);
    WorkspaceSelection none;
    none.canCreate = false; // the sheet opens all the same
    WorkspacePickerView picker(*model, none);
    picker.show();
    EXPECT_EQ(picker.subtitleLabel()->text(), QStringLiteral("0 companies available"));
    EXPECT_EQ(rows(&picker),
              QStringList{"You don't belong to a company yet. Accept an invitation or create a company."});
    EXPECT_FALSE(picker.continueButton()->isEnabled());
    EXPECT_FALSE(picker.newCompanyButton()->isVisible());
    ASSERT_TRUE(spin([&] { return picker.createSheet() && picker.createSheet()->isVisible(); }));
}

TEST_F(WorkspacePickerTest, AnInvitationKeepsTheSheetClosedAndItsAnswerKeepsItsKey)
{
    server.on("POST", "/api/v1/me/invites/t9/i-t9/accept",
              {ScriptedReply::json(503, R"({"detail":"down"})"), ScriptedReply::json(409, R"({"detail":"used"})")});
    WorkspacePickerView *picker = showPicker({}, "[" + pickerInvite("t9", "Globex") + "]");
    ASSERT_TRUE(picker);
    settle();
    EXPECT_EQ(picker->createSheet(), nullptr);
    ASSERT_EQ(picker->invitations()->rows().size(), 1);
    InvitationRow *invitation = picker->invitations()->rows().first();
    EXPECT_TRUE(invitation->subtitleLabel()->text().startsWith(QStringLiteral("Invited by Hank · Expires in ")))
        << invitation->subtitleLabel()->text().toStdString();

    click(invitation->acceptButton());
    // While it is accepted, everything else waits.
    EXPECT_TRUE(picker->invitations()->isAccepting());
    EXPECT_FALSE(picker->signOutButton()->isEnabled());
    EXPECT_FALSE(picker->searchField()->isEnabled());
    ASSERT_TRUE(spin([&] { return !picker->invitations()->isAccepting(); }));
    invitation = picker->invitations()->rows().first();
    ASSERT_TRUE(invitation->tryAgainButton());
    EXPECT_TRUE(invitation->acceptButton()->isEnabled());

    click(invitation->tryAgainButton());
    ASSERT_TRUE(spin([&] {
        return !picker->invitations()->isAccepting() && picker->invitations()->rows().first()->failureLabel()
               && picker->invitations()->rows().first()->removeButton();
    }));
    invitation = picker->invitations()->rows().first();
    EXPECT_EQ(
        invitation->failureLabel()->text(),
        QStringLiteral("This invitation was already used or withdrawn, or you're already a member of this company."));
    EXPECT_EQ(invitation->acceptButton(), nullptr);
    EXPECT_EQ(invitation->tryAgainButton(), nullptr);
    const auto answers = server.requestsTo("POST", "/api/v1/me/invites/t9/i-t9/accept");
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers.at(0).header("idempotency-key"), answers.at(1).header("idempotency-key"));
    EXPECT_TRUE(answers.at(0).header("idempotency-key"));
}

// The main window's invitations sheet: the pending invitations, and Done
// and Escape held while one is accepted; the last one answered leaves the
// empty note.
TEST_F(WorkspacePickerTest, TheInvitationsSheetWaitsForAnAcceptAndEndsEmpty)
{
    server.on("POST", "/api/v1/me/invites/t9/i-t9/accept",
              ScriptedReply::json(503, R"({"detail":"down"})").after(300ms));
    server.on("POST", "/api/v1/me/invites/t9/i-t9/decline", ScriptedReply::json(200, R"({"declined":true})"));
    WorkspacePickerView *picker =
        showPicker({pickerMembership("t1", "Acme", true, 1)}, "[" + pickerInvite("t9", "Globex") + "]");
    ASSERT_TRUE(picker);
    InvitationsSheet sheet(*model);
    sheet.show();
    ASSERT_EQ(sheet.list()->rows().size(), 1);
    EXPECT_FALSE(sheet.emptyLabel()->isVisible());
    click(sheet.list()->rows().first()->acceptButton());
    EXPECT_FALSE(sheet.doneButton()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible());
    ASSERT_TRUE(spin([&] { return sheet.doneButton()->isEnabled(); }));
    ASSERT_TRUE(sheet.list()->rows().first()->failureLabel());

    click(sheet.list()->rows().first()->declineButton());
    ASSERT_TRUE(spin([&] { return sheet.emptyLabel()->isVisible(); }));
    EXPECT_EQ(sheet.emptyLabel()->text(), QStringLiteral("No invitations are waiting for you."));
    EXPECT_TRUE(sheet.doneButton()->isEnabled());
    // Decline and accept each have a key of their own.
    const auto accept = server.requestsTo("POST", "/api/v1/me/invites/t9/i-t9/accept");
    const auto decline = server.requestsTo("POST", "/api/v1/me/invites/t9/i-t9/decline");
    ASSERT_EQ(accept.size(), 1);
    ASSERT_EQ(decline.size(), 1);
    EXPECT_NE(accept.first().header("idempotency-key"), decline.first().header("idempotency-key"));
}

TEST_F(WorkspacePickerTest, AGoneInvitationTurnsExpiredWithARemoveButton)
{
    server.on("POST", "/api/v1/me/invites/t9/i-t9/decline", ScriptedReply::json(410, R"({"detail":"gone"})"));
    WorkspacePickerView *picker =
        showPicker({pickerMembership("t1", "Acme", true, 1)}, "[" + pickerInvite("t9", "Globex") + "]");
    ASSERT_TRUE(picker);
    click(picker->invitations()->rows().first()->declineButton());
    ASSERT_TRUE(spin([&] { return picker->invitations()->rows().first()->removeButton() != nullptr; }));
    EXPECT_EQ(picker->invitations()->rows().first()->subtitleLabel()->text(),
              QStringLiteral("Invited by Hank · Expired"));
    click(picker->invitations()->rows().first()->removeButton());
    ASSERT_TRUE(spin([&] { return picker->invitations()->rows().isEmpty(); }));
}

TEST_F(WorkspacePickerTest, ANewCompanyKeepsItsKeyWhileTheNameStaysTheSame)
{
    server.on("POST", "/api/v1/me/tenants/create",
              {ScriptedReply::json(500, R"({"detail":"boom"})"), ScriptedReply::json(409, R"({"detail":"slug"})"),
               ScriptedReply::json(500, R"({"detail":"boom"})")});
    WorkspacePickerView *picker =
        showPicker({pickerMembership("t1", "Acme", true, 1), pickerMembership("t2", "Globex", true, 2)});
    ASSERT_TRUE(picker);
    click(picker->newCompanyButton());
    CreateWorkspaceSheet *sheet = picker->createSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(spin([&] { return sheet->isVisible(); }));
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    QTest::keyClicks(sheet->nameField(), QStringLiteral("   "));
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/me/tenants/create").isEmpty());

    // 150 letters keep 100; a name of 99 letters and an emoji keeps the letters.
    sheet->nameField()->clear();
    QTest::keyClicks(sheet->nameField(), QString(150, QLatin1Char('a')));
    EXPECT_EQ(sheet->nameField()->text().size(), 100);
    EXPECT_TRUE(sheet->limitNote()->isVisible());
    sheet->nameField()->setText(QString(99, QLatin1Char('b')) + QStringLiteral("\U0001F600"));
    EXPECT_EQ(sheet->nameField()->text(), QString(99, QLatin1Char('b')));
    EXPECT_FALSE(sheet->limitNote()->isVisible());

    // A failure, then the same name (a space added) again: the same key.
    sheet->nameField()->setText(QStringLiteral("Initech"));
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(spin([&] { return !sheet->isWorking() && sheet->errorLabel(); }));
    QTest::keyClick(sheet->nameField(), Qt::Key_Space);
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(spin([&] { return !sheet->isWorking() && sheet->conflictNote(); }));
    EXPECT_EQ(sheet->conflictNote()->text(),
              QStringLiteral("Another company already has the web address made from this name. Try a different name."));
    // Another name: another key.
    QTest::keyClicks(sheet->nameField(), QStringLiteral("2"));
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(spin([&] { return server.requestsTo("POST", "/api/v1/me/tenants/create").size() == 3; }));
    const auto sent = server.requestsTo("POST", "/api/v1/me/tenants/create");
    EXPECT_TRUE(sent.at(0).body.contains(R"("name":"Initech")"));
    EXPECT_EQ(sent.at(0).header("idempotency-key"), sent.at(1).header("idempotency-key"));
    EXPECT_NE(sent.at(1).header("idempotency-key"), sent.at(2).header("idempotency-key"));
}

// The demo platform's e-mail sign-in leads to a choice of two companies,
// and the second one opens.
TEST_F(WorkspacePickerTest, TheDemoSignsInByEmailIntoAChoiceOfTwoCompanies)
{
    DemoPlatform demo;
    qputenv("VRAX_BASE_URL", demo.url().toString().toUtf8());
    show();
    auto *signIn = screen<SignInView>();
    ASSERT_TRUE(signIn);
    click(signIn->emailButton());
    EmailCodeSheet *sheet = signIn->emailCodeSheet();
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->emailField(), QStringLiteral("demo@velko.example"));
    click(sheet->primaryButton());
    ASSERT_TRUE(spin([&] { return sheet->step() == EmailCodeSheet::Step::code && !sheet->isBusy(); }));
    QTest::keyClicks(sheet->codeField(), demoEmailCode());
    click(sheet->primaryButton());

    WorkspacePickerView *picker = screen<WorkspacePickerView>();
    ASSERT_TRUE(picker) << int(phase());
    EXPECT_EQ(picker->selection().workspaces.size(), 2);
    EXPECT_EQ(picker->subtitleLabel()->text(),
              QStringLiteral("Signed in as demo@velko.example · 2 companies available"));
    picker->list()->setFocus();
    QTest::keyClick(picker->list(), Qt::Key_Down);
    click(picker->continueButton());
    AIConsentView *consent = screen<AIConsentView>();
    ASSERT_TRUE(consent) << int(phase());
    click(consent->allowButton());
    ASSERT_TRUE(spin([&] { return phase() == AuthPhase::Kind::ready; }));
    EXPECT_EQ(model->auth()->phase().identity()->workspace.name, QStringLiteral("Northwind Studio"));
    root.reset();
    model.reset();
    settle();
    LoopbackServer::releaseClientConnections(*transport->networkAccessManager());
}

} // namespace
} // namespace velko::test
