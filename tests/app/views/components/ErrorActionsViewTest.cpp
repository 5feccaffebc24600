// The recovery controls under an error: which are offered, what each does,
// the copied details, the two-factor code sheet's lifetime, the refused
// company check, and what the row looks like.
#include "app/views/components/ErrorActionsView.h"

#include "app/foundation/service/APIClientFactory.h"
#include "app/platform/Preferences.h"
#include "app/views/components/CopyDetailsButton.h"
#include "tests/support/app/GoldenImage.h"
#include "tests/support/doubles/AccessibilityAnnouncerDouble.h"
#include "tests/support/doubles/PreferencesStorageDouble.h"

#include "sdk/core/async/Promise.h"
#include "sdk/core/async/SyncWait.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace velko;
using K = AppError::Kind;

namespace {

vrax::VRAXClient makeClient()
{
    return APIClientFactory::makeClient(QStringLiteral("vk_test_key"));
}

vrax::Task<std::optional<AppError>> acceptAfter(vrax::Pending<std::optional<AppError>> *answer)
{
    auto awaited = std::move(*answer);
    std::optional<AppError> result = co_await std::move(awaited);
    co_return result;
}

vrax::Task<void> noteRefusal(int *count)
{
    ++*count;
    co_return;
}

// A window's side of the error views, recording what they asked for.
struct Host
{
    std::optional<vrax::VRAXClient> client = makeClient();
    int signOuts = 0;
    int refusedChecks = 0;
    QList<int> recoveryReports;
    QList<CompanySettingsPage> openerPages;
    QList<CompanySettingsPage> mainWindowPages;
    int settingsOpened = 0;
    std::unique_ptr<Preferences> preferences =
        std::make_unique<Preferences>(std::make_unique<test::PreferencesStorageDouble>());
    test::AccessibilityAnnouncerDouble announcer;
    QObject openerOwner;
    std::optional<TwoFactorVerification::Operations> sheet;
    std::function<void()> sheetGone;
    std::optional<vrax::Pending<std::optional<AppError>>> pendingAnswer;

    ErrorViewEnvironment environment(bool withOpener = false)
    {
        ErrorViewEnvironment e;
        e.signedInClient = [this] { return client; };
        e.signOut = [this] { ++signOuts; };
        e.handleAccessRefused = [this](AppError, vrax::VRAXClient) { return noteRefusal(&refusedChecks); };
        e.recoveryCodesUsed = [this](int left) { recoveryReports.append(left); };
        e.verifyCode = [this](QString, vrax::VRAXClient) { return acceptAfter(&*pendingAnswer); };
        e.preferences = preferences.get();
        e.openSettings = [this] { ++settingsOpened; };
        e.showCompanySettingsInMainWindow = [this](CompanySettingsPage page) { mainWindowPages.append(page); };
        if (withOpener)
            e.showCompanySettings =
                CompanySettingsOpener{&openerOwner, [this](CompanySettingsPage page) { openerPages.append(page); }};
        e.presentCodeSheet = [this](TwoFactorVerification::Operations ops, std::function<void()> gone) {
            sheet = std::move(ops);
            sheetGone = std::move(gone);
        };
        e.announcer = &announcer;
        return e;
    }
};

// The titles of the controls offered, in order.
QStringList offered(const ErrorActionsView &view)
{
    QStringList titles;
    if (!view.enterCodeButton()->isHidden())
        titles << view.enterCodeButton()->text();
    if (!view.recoveryButton()->isHidden())
        titles << view.recoveryButton()->text();
    if (!view.ownerNote()->isHidden())
        titles << view.ownerNote()->text();
    if (!view.copyDetailsButton()->isHidden())
        titles << view.copyDetailsButton()->text();
    return titles;
}

AppError errorWith(ErrorRecovery recovery, K kind = K::unknown)
{
    return AppError(kind, recovery);
}

} // namespace

TEST(ErrorActionsView, ControlsFollowTheRecovery)
{
    const struct
    {
        ErrorRecovery recovery;
        bool canRetry;
        QStringList controls;
    } cases[] = {
        {ErrorRecovery::none(), false, {"Copy Details"}},
        {ErrorRecovery::none(), true, {"Copy Details"}},
        {ErrorRecovery::retry(), true, {"Try Again", "Copy Details"}},
        {ErrorRecovery::retry(), false, {"Copy Details"}},
        {ErrorRecovery::retryAfter(30), true, {"Try Again", "Copy Details"}},
        {ErrorRecovery::retryAfter(30), false, {"Copy Details"}},
        {ErrorRecovery::openSettings(SettingsPane::devices), false, {"Open Settings…", "Copy Details"}},
        {ErrorRecovery::signInAgain(), false, {"Sign In Again", "Copy Details"}},
        {ErrorRecovery::contactOwner(), true, {"Ask the company owner", "Copy Details"}},
    };
    Host host;
    for (const auto &c : cases) {
        ErrorActionsView view(errorWith(c.recovery), false,
                              c.canRetry ? ErrorActionsView::Retry([] {}) : ErrorActionsView::Retry(),
                              host.environment());
        EXPECT_EQ(offered(view), c.controls) << int(c.recovery.kind()) << " retry " << c.canRetry;
        if (!view.recoveryButton()->isHidden()) {
            EXPECT_TRUE(view.recoveryButton()->isEnabled()) << "a wait is stated, never counted down here";
        }
    }
}

TEST(ErrorActionsView, EnterCodeOnlyForATwoFactorErrorWhileSignedIn)
{
    Host host;
    const AppError mfa = errorWith(ErrorRecovery::retry(), K::mfaRequired);
    ErrorActionsView view(
        mfa, false, [] {}, host.environment());
    EXPECT_EQ(offered(view), (QStringList{"Enter Code…", "Try Again", "Copy Details"}));

    host.client.reset();
    view.refresh();
    EXPECT_EQ(offered(view), (QStringList{"Try Again", "Copy Details"}));

    host.client = makeClient();
    ErrorActionsView withoutRetry(mfa, false, {}, host.environment());
    EXPECT_EQ(offered(withoutRetry), QStringList{"Copy Details"});
}

TEST(ErrorActionsView, ButtonsRunTheirRecovery)
{
    Host host;
    int retries = 0;
    ErrorActionsView retry(
        errorWith(ErrorRecovery::retryAfter(30)), false, [&retries] { ++retries; }, host.environment());
    QTest::mouseClick(retry.recoveryButton(), Qt::LeftButton);
    EXPECT_EQ(retries, 1) << "a wait does not delay the retry";

    ErrorActionsView signIn(AppError::classify(401), false, {}, host.environment());
    EXPECT_EQ(signIn.recoveryButton()->text(), QStringLiteral("Sign In Again"));
    QTest::mouseClick(signIn.recoveryButton(), Qt::LeftButton);
    EXPECT_EQ(host.signOuts, 1);
}

TEST(ErrorActionsView, OpenSettingsLeadsToThePanesPlace)
{
    using P = SettingsPane;
    using C = CompanySettingsPage;
    const struct
    {
        P pane;
        bool opener;
        std::optional<C> openerPage;
        std::optional<C> mainWindowPage;
        const char *stored; // "settings.pane" after the press, or none
    } cases[] = {
        {P::integrations, true, C::connections, std::nullopt, nullptr},
        {P::workspace, true, C::plan, std::nullopt, nullptr},
        {P::approvals, true, C::approvals, std::nullopt, nullptr},
        {P::workspace, false, std::nullopt, C::plan, nullptr},
        {P::integrations, false, std::nullopt, C::connections, nullptr},
        {P::notifications, true, std::nullopt, std::nullopt, "notifications"},
        {P::account, false, std::nullopt, std::nullopt, "account"},
        {P::devices, true, std::nullopt, std::nullopt, "devices"},
        {P::advanced, false, std::nullopt, std::nullopt, "advanced"},
    };
    for (const auto &c : cases) {
        Host host;
        ErrorActionsView view(errorWith(ErrorRecovery::openSettings(c.pane)), false, {}, host.environment(c.opener));
        QTest::mouseClick(view.recoveryButton(), Qt::LeftButton);
        EXPECT_EQ(host.openerPages, c.openerPage ? QList<C>{*c.openerPage} : QList<C>()) << int(c.pane);
        EXPECT_EQ(host.mainWindowPages, c.mainWindowPage ? QList<C>{*c.mainWindowPage} : QList<C>()) << int(c.pane);
        EXPECT_EQ(host.settingsOpened, c.stored ? 1 : 0) << int(c.pane);
        EXPECT_EQ(host.preferences->stringValue(QStringLiteral("settings.pane")),
                  c.stored ? std::optional<QString>(QString::fromLatin1(c.stored)) : std::nullopt)
            << int(c.pane);
    }
}

TEST(ErrorActionsView, WrappingMovesControlsToFurtherLines)
{
    Host host;
    QWidget frame;
    auto *view = new ErrorActionsView(errorWith(ErrorRecovery::signInAgain()), true, {}, host.environment(), &frame);
    const int narrow = view->recoveryButton()->sizeHint().width() + 20;
    view->setGeometry(0, 0, narrow, view->layout()->heightForWidth(narrow));
    frame.resize(narrow, 200);
    frame.show();
    QApplication::processEvents();
    EXPECT_GT(view->copyDetailsButton()->y(), view->recoveryButton()->y());

    view->setWraps(false);
    view->resize(600, view->sizeHint().height());
    QApplication::processEvents();
    EXPECT_EQ(view->copyDetailsButton()->geometry().center().y(), view->recoveryButton()->geometry().center().y());
    EXPECT_GT(view->copyDetailsButton()->x(), view->recoveryButton()->x() + view->recoveryButton()->width());
}

TEST(ErrorActionsView, CopyDetailsCarriesStatusAndRequestId)
{
    Host host;
    const AppError unavailable = AppError::classify(503, std::nullopt, std::nullopt, QStringLiteral("req-7f3a"));
    ErrorActionsView view(
        unavailable, false, [] {}, host.environment());
    EXPECT_EQ(offered(view), (QStringList{"Try Again", "Copy Details"}));
    QTest::mouseClick(view.copyDetailsButton(), Qt::LeftButton);
    const QStringList lines = QGuiApplication::clipboard()->text().split(u'\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("kind: serverUnavailable"));
    EXPECT_EQ(lines[1], QStringLiteral("status: 503"));
    EXPECT_EQ(lines[2], QStringLiteral("x-request-id: req-7f3a"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("time: ")));
    EXPECT_EQ(host.announcer.spoken.size(), 1);
    EXPECT_EQ(view.copyDetailsButton()->text(), QStringLiteral("Copied"));

    // Nothing but the kind and the time for a bare error.
    view.setError(errorWith(ErrorRecovery::none()));
    QTest::mouseClick(view.copyDetailsButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text().split(u'\n').size(), 2);
}

TEST(ErrorActionsView, CodeSheetCountsOnlyWhileItsErrorIsShown)
{
    Host host;
    int retries = 0;
    const AppError mfa = errorWith(ErrorRecovery::retry(), K::mfaRequired);
    ErrorActionsView view(
        mfa, false, [&retries] { ++retries; }, host.environment());
    view.show();
    QTest::mouseClick(view.enterCodeButton(), Qt::LeftButton);
    ASSERT_TRUE(host.sheet);
    EXPECT_TRUE(view.asksForCode());
    EXPECT_TRUE(host.sheet->contextIsCurrent());

    // A check in flight when the view moves on to another error.
    auto made = vrax::makePromise<std::optional<AppError>>();
    host.pendingAnswer.emplace(std::move(made.second));
    auto check = vrax::spawn(host.sheet->verifyCode(QStringLiteral("123456")));
    view.setError(errorWith(ErrorRecovery::retry(), K::mfaRequired));
    EXPECT_FALSE(view.asksForCode());
    made.first.fulfil(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return check.isDone(); }));
    const std::optional<AppError> answer = check.takeResult();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, K::cancelled);
    host.sheet->onConfirmed();
    host.sheet->onRecoveryUsed(3);
    EXPECT_EQ(retries, 0);
    EXPECT_TRUE(host.recoveryReports.isEmpty());
}

TEST(ErrorActionsView, CodeSheetConfirmsOnlyForTheSameSignIn)
{
    Host host;
    int retries = 0;
    ErrorActionsView view(
        errorWith(ErrorRecovery::retry(), K::mfaRequired), false, [&retries] { ++retries; }, host.environment());
    view.show();
    QTest::mouseClick(view.enterCodeButton(), Qt::LeftButton);
    ASSERT_TRUE(host.sheet);
    host.sheet->onRecoveryUsed(4);
    EXPECT_EQ(host.recoveryReports, QList<int>{4});
    host.sheet->onConfirmed();
    EXPECT_EQ(retries, 1);

    // An equal client made anew is another sign-in.
    host.client = makeClient();
    EXPECT_FALSE(host.sheet->contextIsCurrent());
    host.sheet->onConfirmed();
    EXPECT_EQ(retries, 1);

    // Once the sheet is gone, nothing it says counts; nor after the view left the screen.
    QTest::mouseClick(view.enterCodeButton(), Qt::LeftButton);
    host.sheetGone();
    EXPECT_FALSE(view.asksForCode());
    host.sheet->onConfirmed();
    EXPECT_EQ(retries, 1);
    QTest::mouseClick(view.enterCodeButton(), Qt::LeftButton);
    view.hide();
    EXPECT_FALSE(host.sheet->contextIsCurrent());
}

TEST(ErrorActionsView, RefusedCompanyIsCheckedOncePerError)
{
    Host host;
    const AppError refused = AppError::classify(403, QStringLiteral("forbidden"));
    ErrorActionsView view(refused, false, {}, host.environment());
    EXPECT_EQ(host.refusedChecks, 0) << "not before it is on screen";
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(host.refusedChecks, 1);
    view.refresh();
    view.setError(refused);
    EXPECT_EQ(host.refusedChecks, 1) << "the same error is checked once";
    view.setError(AppError::classify(403, QStringLiteral("forbidden")));
    QApplication::processEvents();
    EXPECT_EQ(host.refusedChecks, 2);
    view.setError(AppError::classify(404));
    EXPECT_EQ(host.refusedChecks, 2);

    host.client.reset();
    ErrorActionsView signedOut(refused, false, {}, host.environment());
    signedOut.show();
    QApplication::processEvents();
    EXPECT_EQ(host.refusedChecks, 2) << "nothing to check while signed out";
}

TEST(ErrorActionsView, LooksAsDrawnBefore)
{
    const QFont font = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    Host host;
    const struct
    {
        AppError error;
        const char *golden;
    } cases[] = {
        {AppError::classify(503, std::nullopt, std::nullopt, QStringLiteral("req-1")), "error-actions-503"},
        {AppError::classify(401), "error-actions-401"},
        {errorWith(ErrorRecovery::contactOwner(), K::noPermission), "error-actions-owner"},
    };
    for (const auto &c : cases) {
        ErrorActionsView view(
            c.error, false, [] {}, host.environment());
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.setFixedSize(360, 32);
        view.show();
        QApplication::processEvents();
        EXPECT_TRUE(test::matchesGolden(view, test::goldenPath("app/views/components", c.golden)));
    }
    QApplication::setFont(font);
}
