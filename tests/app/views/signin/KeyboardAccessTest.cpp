// Every sign-in screen can be used with the keyboard alone, and every
// control Tab reaches has a name a screen reader can say.
#include "app/views/signin/AIConsentView.h"
#include "app/views/signin/CreateWorkspaceSheet.h"
#include "app/views/signin/EmailCodeSheet.h"
#include "app/views/signin/InvitationList.h"
#include "app/views/signin/SignInView.h"
#include "app/views/signin/WorkspacePickerView.h"
#include "app/views/signin/WorkspaceProvisioningView.h"
#include "tests/app/views/signin/SignInScreensFixture.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QToolButton>

namespace velko::test {
namespace {

// The controls Tab visits in `top`, in order, each with its spoken name.
QList<std::pair<QWidget *, QString>> tabStops(QWidget *top)
{
    QList<std::pair<QWidget *, QString>> stops;
    QWidget *w = top;
    do {
        w = w->nextInFocusChain();
        if (w != top && top->isAncestorOf(w) && w->isVisibleTo(top) && w->isEnabled()
            && (w->focusPolicy() & Qt::TabFocus)) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
            stops.append({w, a ? a->text(QAccessible::Name) : QString()});
        }
    } while (w != top);
    return stops;
}

class KeyboardAccessTest : public SignInScreensFixture
{
protected:
    void expectReachable(QWidget *screen, const QStringList &names)
    {
        screen->resize(820, 700);
        screen->show();
        settle();
        QStringList spoken;
        for (const auto &stop : tabStops(screen)) {
            EXPECT_FALSE(stop.second.trimmed().isEmpty()) << stop.first->metaObject()->className();
            spoken.append(stop.second);
        }
        for (const QString &name : names)
            EXPECT_TRUE(spoken.contains(name))
                << name.toStdString() << " not among " << spoken.join(" | ").toStdString();
    }
};

TEST_F(KeyboardAccessTest, EveryScreenCanBeUsedWithTheKeyboardAlone)
{
    make(false);
    {
        SCOPED_TRACE("sign-in");
        SignInView view(*model, std::nullopt);
        expectReachable(&view, {"Sign in with Apple", "Sign In with Email…", "Sign In with an API Key", "Terms of Use",
                                "Privacy Policy"});
        view.keyDisclosure()->click();
        expectReachable(&view, {"API Key", "Create a Key on velko.ai"});
    }
    {
        SCOPED_TRACE("e-mail code");
        EmailCodeSheet sheet(*model);
        expectReachable(&sheet, {"Email", "Cancel"});
    }
    {
        SCOPED_TRACE("consent");
        AIConsentView view(*model, Identity{});
        expectReachable(&view, {"Privacy Policy", "Allow", "Decline and Sign Out…"});
    }
    {
        SCOPED_TRACE("head agent");
        WorkspaceProvisioning p;
        p.workspace.name = QStringLiteral("Acme");
        p.canSetUp = true;
        WorkspaceProvisioningView view(*model, p);
        expectReachable(&view, {"Set Up Chief of Staff", "Sign Out"});
        p.state = HeadAgentSetupState::failed(AppError(AppError::Kind::serverUnavailable, ErrorRecovery::retry()));
        WorkspaceProvisioningView failed(*model, p);
        expectReachable(&failed, {"Try Again", "Copy Details", "Sign Out"});
    }
    {
        SCOPED_TRACE("picker");
        WorkspaceSelection selection;
        WorkspaceSummary acme;
        acme.id = QStringLiteral("t1");
        acme.name = QStringLiteral("Acme");
        selection.workspaces = {acme};
        WorkspaceInvite invite;
        invite.inviteId = QStringLiteral("i1");
        invite.tenantId = QStringLiteral("t9");
        invite.workspaceName = QStringLiteral("Globex");
        selection.invites = {invite};
        WorkspacePickerView view(*model, selection);
        expectReachable(&view, {"Sign Out", "Search Companies", "Companies", "Decline", "Accept", "New Company…",
                                "Open this company automatically", "Continue"});
    }
    {
        SCOPED_TRACE("new company");
        CreateWorkspaceSheet sheet(*model);
        expectReachable(&sheet, {"Name", "Cancel"});
    }
    {
        SCOPED_TRACE("invitations");
        InvitationsSheet sheet(*model);
        expectReachable(&sheet, {"Done"});
    }
}

} // namespace
} // namespace velko::test
