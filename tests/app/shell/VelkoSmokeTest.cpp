// The real velko program on a virtual X display against the demo platform
// program: a key stored as a sign-in leaves it, the company opens (the demo
// sees the conversation list asked for), and SIGTERM ends it cleanly.
// Skipped without Xvfb or without the private Secret Service of the test
// runner (scripts/with-secret-service), so it never touches a person's keyring.
#include "app/auth/AuthController.h"
#include "app/foundation/service/APIClientFactory.h"
#include "app/platform/CredentialStore.h"
#include "app/platform/Preferences.h"
#include "app/platform/linux/PreferencesFile.h"
#include "app/platform/linux/SecretServiceCredentialStore.h"
#include "app/shell/AppModel.h"
#include "app/shell/AppUpdater.h"
#include "sdk/core/async/TaskHandle.h"
#include "tests/app/shell/AppModelFixture.h"
#include "tests/support/SpinUntil.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

#if defined(VELKO_PROGRAM) && defined(VELKO_DEMO_PROGRAM)

// A free X display number: neither its lock nor its socket exists.
int freeDisplayNumber()
{
    for (int n = 90; n < 200; ++n)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
            && !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return n;
    return -1;
}

class VelkoSmokeTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (QProcess *process : {&velko, &demo, &xvfb}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished(2000);
            }
        }
        qunsetenv("VRAX_BASE_URL");
    }

    // Lines the demo printed so far.
    QStringList demoLines()
    {
        demoOutput += QString::fromUtf8(demo.readAllStandardOutput());
        return demoOutput.split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir home;
    QProcess xvfb;
    QProcess demo;
    QProcess velko;
    QString demoOutput;
};

TEST_F(VelkoSmokeTest, TheProgramOpensTheDemoCompanyAndEndsCleanlyOnSigterm)
{
    const QString xvfbProgram = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfbProgram.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    if (qEnvironmentVariable("VELKO_SECRET_SERVICE_TESTS") != QLatin1String("1"))
        GTEST_SKIP() << "needs the test runner's private Secret Service (scripts/with-secret-service)";

    // A virtual display.
    const int display = freeDisplayNumber();
    ASSERT_GE(display, 0);
    xvfb.start(xvfbProgram, {QStringLiteral(":%1").arg(display), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                             QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x900x24")});
    ASSERT_TRUE(xvfb.waitForStarted(5000));
    ASSERT_TRUE(
        velkotest::spinUntil([&] { return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); },
                             std::chrono::seconds(10)));

    // The demo platform, telling each request it answers.
    demo.start(QStringLiteral(VELKO_DEMO_PROGRAM), {QStringLiteral("--log-requests")});
    ASSERT_TRUE(demo.waitForStarted(5000));
    ASSERT_TRUE(velkotest::spinUntil([&] { return !demoLines().isEmpty(); }, std::chrono::seconds(10)));
    const QStringList first = demoLines().first().split(u' ');
    ASSERT_EQ(first.size(), 4);
    const QString url = first.at(1);
    const QString key = first.at(3);

    // Sign in once as the application does, into this test's own folders and keyring.
    const QString config = home.filePath(QStringLiteral("config"));
    const QString preferencesPath = config + QStringLiteral("/Velko/preferences.json");
    QDir().mkpath(QFileInfo(preferencesPath).path());
    qputenv("VRAX_BASE_URL", url.toUtf8());
    {
        velko::AppModel::Platform platform;
        auto store = std::make_shared<velko::SecretServiceCredentialStore>();
        ASSERT_FALSE(store->isSessionOnly());
        platform.credentials = store;
        platform.preferences =
            std::make_shared<velko::Preferences>(std::make_unique<velko::PreferencesFile>(preferencesPath));
        platform.appleCredentials = std::make_shared<velko::test::AppleCredentialStateProvidingDouble>();
        platform.notifications = std::make_shared<velko::test::NoDesktopNotifications>();
        platform.updater = velko::makeModel<velko::AppUpdater>(velko::UpdateConfiguration{}, QStringLiteral("1.0"),
                                                               QStringLiteral("1"), platform.preferences.get());
        platform.fileCache = []() { return std::shared_ptr<velko::FileByteCache>(); };
        platform.restoresAtStart = false;
        const std::shared_ptr<velko::Preferences> preferences = platform.preferences;
        auto model = velko::makeModel<velko::AppModel>(std::move(platform));
        model->tasks().spawn(model->auth()->signInWithKey(key));
        ASSERT_TRUE(
            velkotest::spinUntil([&] { return model->auth()->phase().is(velko::AuthPhase::Kind::awaitingAIConsent); },
                                 std::chrono::seconds(10)));
        model->auth()->grantAIConsent();
        ASSERT_TRUE(model->auth()->phase().is(velko::AuthPhase::Kind::ready));
        preferences->flush();
    }
    ASSERT_TRUE(QFileInfo::exists(preferencesPath));

    // The program itself.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("VRAX_BASE_URL"), url);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    velko.setProcessEnvironment(environment);
    velko.start(QStringLiteral(VELKO_PROGRAM), {});
    ASSERT_TRUE(velko.waitForStarted(5000));

    // The company opened: its window asked for the conversation list.
    const auto listed = [&] {
        for (const QString &line : demoLines())
            if (line == QLatin1String("request GET /api/v1/sessions"))
                return true;
        return velko.state() == QProcess::NotRunning;
    };
    ASSERT_TRUE(velkotest::spinUntil(listed, std::chrono::seconds(30))) << qPrintable(demoOutput);
    ASSERT_EQ(velko.state(), QProcess::Running) << "velko ended early with " << velko.exitCode();

    // SIGTERM goes through the quit path: nothing is unsent, so it ends at once and cleanly.
    ::kill(pid_t(velko.processId()), SIGTERM);
    ASSERT_TRUE(velkotest::spinUntil([&] { return velko.state() == QProcess::NotRunning; }, std::chrono::seconds(15)));
    EXPECT_EQ(velko.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(velko.exitCode(), 0);
    const QString log = QString::fromUtf8(velko.readAllStandardError());
    EXPECT_TRUE(log.contains(QLatin1String("Quit requested with 0 unsent items"))) << qPrintable(log);

    // The stored key goes again with this test.
    velko::SecretServiceCredentialStore cleanup;
    vrax::TaskHandle<> removing =
        vrax::spawn(cleanup.remove(velko::CredentialSlot::workspace(QStringLiteral("demo-company"))));
    EXPECT_TRUE(velkotest::spinUntil([&] { return removing.isDone(); }, std::chrono::seconds(5)));
}

#endif

} // namespace
