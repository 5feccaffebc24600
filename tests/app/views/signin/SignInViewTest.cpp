// The sign-in screen as a person meets it: why they are signed out, a pasted
// key (what is refused on the spot and what is sent), and Sign in with Apple
// through the browser, whose return counts only while that sign-in waits.
#include "app/views/signin/SignInView.h"

#include "app/platform/CallbackRouter.h"
#include "app/views/shell/PhaseScreens.h"
#include "app/views/signin/EmailCodeSheet.h"
#include "app/views/signin/SignInErrorLabel.h"
#include "tests/app/views/signin/SignInScreensFixture.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace velko::test {

// Takes the https addresses handed to the browser, in its place.
class SignInBrowserRecorder : public QObject
{
    Q_OBJECT
public:
    SignInBrowserRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~SignInBrowserRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

namespace {

class SignInViewTest : public SignInScreensFixture
{
protected:
    SignInView *signIn()
    {
        auto *view = screen<SignInView>();
        EXPECT_NE(view, nullptr) << int(phase());
        return view;
    }
    void typeKey(SignInView *view, const QString &text)
    {
        if (!view->isKeySectionExpanded())
            click(view->keyDisclosure());
        view->keyField()->setFocus();
        QTest::keyClicks(view->keyField(), text);
    }

    SignInBrowserRecorder browser;
};

TEST_F(SignInViewTest, TheSubtitleSaysWhyNobodyIsSignedIn)
{
    make(false);
    const QString welcome = QStringLiteral("Sign in to start a conversation with your Chief of Staff.");
    const QString ended = QStringLiteral("Your session ended. Sign in to continue.");
    const std::pair<std::optional<SignOutReason>, QString> cases[] = {
        {std::nullopt, welcome},
        {SignOutReason::userRequested, welcome},
        {SignOutReason::noStoredCredentials, welcome},
        {SignOutReason::sessionEnded, ended},
        {SignOutReason::keyRevoked, ended},
        {SignOutReason::accountDeleted, QStringLiteral("Your account was deleted.")},
        {SignOutReason::appleIDRevoked,
         QStringLiteral("Your Apple Account no longer signs in to Velko AI. Sign in again to continue.")},
        {SignOutReason::appleAccountTransferred,
         QStringLiteral(
             "Velko AI changed how it works with Sign in with Apple. Sign in with Apple again to continue.")},
    };
    for (const auto &c : cases) {
        SignInView view(*model, c.first);
        EXPECT_EQ(view.subtitleLabel()->text(), c.second) << (c.first ? int(*c.first) : -1);
    }
}

TEST_F(SignInViewTest, KeysThatCannotBeSentNeverReachThePlatform)
{
    show();
    SignInView *view = signIn();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->keyField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(view->keyField()->placeholderText(), QStringLiteral("vk_…"));
    struct Case
    {
        QString typed;
        bool buttonEnabled;
        bool refused; // the key format error shows
    };
    const Case cases[] = {
        {QStringLiteral("   "), false, false},         {QStringLiteral("vk_abc"), true, true}, // two pieces
        {QStringLiteral("vk_abc_s_t"), true, true},                                            // four pieces
        {QStringLiteral("vk__secret"), true, true},                                            // an empty second piece
        {QStringLiteral("vk_abc_"), true, true},                                               // an empty third piece
        {QStringLiteral("sk_abc_secret"), true, true},                                         // another first piece
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        view->keyField()->clear();
        typeKey(view, c.typed);
        EXPECT_EQ(view->keySignInButton()->isEnabled(), c.buttonEnabled);
        QTest::keyClick(view->keyField(), Qt::Key_Return);
        settle();
        ASSERT_EQ(view->keyErrorLabel() != nullptr, c.refused);
        if (c.refused) {
            EXPECT_EQ(view->keyErrorLabel()->titleText(), QStringLiteral("That Doesn't Look Like a Key"));
            EXPECT_TRUE(view->keyErrorLabel()->isVisible());
            // Editing the key removes the error.
            QTest::keyClick(view->keyField(), Qt::Key_X);
            EXPECT_EQ(view->keyErrorLabel(), nullptr);
        }
        EXPECT_EQ(view->methodErrorLabel(), nullptr);
    }
    // A pasted key of line breaks enables the button, but the submission
    // trims them too and sends nothing.
    view->keyField()->clear();
    QApplication::clipboard()->setText(QStringLiteral("\n\n"));
    view->keyField()->insert(QStringLiteral("\n\n"));
    EXPECT_TRUE(view->keySignInButton()->isEnabled());
    click(view->keySignInButton());
    settle();
    EXPECT_EQ(view->keyErrorLabel(), nullptr);
    EXPECT_EQ(phase(), AuthPhase::Kind::signedOut);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(SignInViewTest, AKeyIsSentTrimmedAndItsRefusalComesBackInTheKeySection)
{
    server.on("GET", "/api/v1/me", ScriptedReply::json(401, R"({"detail":"Invalid API key"})"));
    show();
    SignInView *view = signIn();
    ASSERT_TRUE(view);
    const QPointer<SignInView> first = view;
    typeKey(view, QStringLiteral("  vk_abc_s3cr3t  "));
    QTest::keyClick(view->keyField(), Qt::Key_Return);
    ASSERT_TRUE(spin([&] { return !server.requestsTo("GET", "/api/v1/me").isEmpty(); }));
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/me").first().header("authorization"),
              QByteArray("Bearer vk_abc_s3cr3t"));

    // A new screen: the key is gone, the section open with the error, and
    // nothing under the sign-in buttons.
    ASSERT_TRUE(spin([&] {
        auto *again = qobject_cast<SignInView *>(root->screen());
        return !first && again && again->keyErrorLabel();
    })) << int(phase());
    view = signIn();
    EXPECT_TRUE(view->keyField()->text().isEmpty());
    EXPECT_TRUE(view->isKeySectionExpanded());
    EXPECT_TRUE(view->keyErrorLabel()->isVisible());
    EXPECT_EQ(view->methodErrorLabel(), nullptr);
    EXPECT_EQ(view->subtitleLabel()->text(),
              QStringLiteral("Sign in to start a conversation with your Chief of Staff."));
    const QString spoken =
        view->keyErrorLabel()->titleText() + QStringLiteral(". ") + view->keyErrorLabel()->messageText();
    EXPECT_TRUE(announcements().contains(spoken));

    // Typing removes the failure, and the screen keeps what was typed.
    QTest::keyClicks(view->keyField(), QStringLiteral("vk"));
    EXPECT_FALSE(model->auth()->signInError());
    EXPECT_EQ(view->keyErrorLabel(), nullptr);
    EXPECT_EQ(signIn(), view);
    EXPECT_EQ(view->keyField()->text(), QStringLiteral("vk"));
}

TEST_F(SignInViewTest, SignInWithAppleOpensTheBrowserAndTakesItsReturnOnce)
{
    qputenv("VRAX_BASE_URL", "https://platform.example");
    show();
    SignInView *view = signIn();
    ASSERT_TRUE(view);
    click(view->appleButton());
    ASSERT_TRUE(spin([&] { return phase() == AuthPhase::Kind::authenticating; }));
    ASSERT_TRUE(spin([&] { return browser.urls.size() == 1; }));
    EXPECT_TRUE(browser.urls.first().toString().startsWith(QStringLiteral(
        "https://platform.example/api/v1/auth/oauth/apple/start?return_to=velko%3A%2F%2Fauth%2Fcallback")));

    // The browser comes back with a refusal: it shows under the buttons.
    EXPECT_TRUE(model->callbacks().deliver(QStringLiteral("velko://auth/callback?oauth_error=Not+allowed")));
    ASSERT_TRUE(spin([&] {
        auto *again = qobject_cast<SignInView *>(root->screen());
        return again && again->methodErrorLabel();
    }));
    view = signIn();
    EXPECT_EQ(view->keyErrorLabel(), nullptr);
    EXPECT_FALSE(view->isKeySectionExpanded());
    // The same return once more finds nobody waiting.
    EXPECT_FALSE(model->callbacks().deliver(QStringLiteral("velko://auth/callback?oauth_error=Not+allowed")));

    // "Sign In with Email…" clears the failure before its sheet opens.
    click(view->emailButton());
    EXPECT_EQ(view->methodErrorLabel(), nullptr);
    ASSERT_TRUE(view->emailCodeSheet());
    EXPECT_TRUE(view->emailCodeSheet()->isVisible());
}

TEST_F(SignInViewTest, CancellingAWebSignInDropsTheBrowsersLateReturn)
{
    qputenv("VRAX_BASE_URL", "https://platform.example");
    show();
    click(signIn()->appleButton());
    ASSERT_TRUE(spin([&] { return qobject_cast<AuthenticatingView *>(root->screen()) != nullptr; }));
    QTest::keyClick(root->screen(), Qt::Key_Escape);
    ASSERT_TRUE(spin([&] { return phase() == AuthPhase::Kind::signedOut; }));
    EXPECT_FALSE(model->callbacks().isWaiting(CallbackRouter::signInRoute()));
    EXPECT_FALSE(model->callbacks().deliver(QStringLiteral("velko://auth/callback?code=abc&state=s")));
    SignInView *view = signIn();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->methodErrorLabel(), nullptr);
    EXPECT_EQ(view->subtitleLabel()->text(),
              QStringLiteral("Sign in to start a conversation with your Chief of Staff."));
}

} // namespace
} // namespace velko::test

#include "SignInViewTest.moc"
