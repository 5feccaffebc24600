#pragma once

// The root model against the loopback platform, with the in-memory keyring,
// preferences in memory, its own follow-up queues and staging folder, and no
// file cache: nothing of the person's own files is touched.

#include "app/conversations/AttachmentStaging.h"
#include "app/conversations/ConversationFollowUpQueues.h"
#include "app/foundation/service/APIClientFactory.h"
#include "app/platform/DesktopNotifications.h"
#include "app/platform/NetworkPath.h"
#include "app/platform/Preferences.h"
#include "app/shell/AppModel.h"
#include "app/shell/AppUpdater.h"

#include "sdk/core/QtHTTPTransport.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/SpinUntil.h"
#include "tests/support/doubles/AppleCredentialStateProvidingDouble.h"
#include "tests/support/doubles/CredentialStoreDouble.h"
#include "tests/support/doubles/PreferencesStorageDouble.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <functional>

namespace velko::test {

// A desktop without a notification service.
class NoDesktopNotifications final : public DesktopNotifications
{
public:
    vrax::Task<bool> isAvailable() override { co_return false; }
    vrax::Task<> show(DesktopNotification) override { co_return; }
    void close(const QStringList &) override {}
    void closeAll() override {}
    QList<DesktopNotification> delivered() const override { return {}; }
    void setBadgeCount(qint64) override {}
};

class AppModelFixture : public ::testing::Test
{
protected:
    void SetUp() override { qputenv("VRAX_BASE_URL", server.url().toString().toUtf8()); }
    void TearDown() override
    {
        beforeTearDown();
        model.reset();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        LoopbackServer::releaseClientConnections(*transport->networkAccessManager());
        server.stop();
        qunsetenv("VRAX_BASE_URL");
    }
    virtual void beforeTearDown() {}

    std::shared_ptr<AppModel> make(bool restores = true)
    {
        AppModel::Platform p;
        p.credentials = store;
        p.preferences = preferences;
        p.appleCredentials = std::make_shared<AppleCredentialStateProvidingDouble>();
        p.notifications = std::make_shared<NoDesktopNotifications>();
        p.announcer = announcer;
        p.updater =
            makeModel<AppUpdater>(UpdateConfiguration{}, QStringLiteral("1.0"), QStringLiteral("1"), preferences.get());
        p.followUpQueues = &queues;
        p.staging = &staging;
        p.fileCache = []() { return std::shared_ptr<FileByteCache>(); };
        p.makeClient = [this](const QString &key, const std::optional<QString> &workspace) {
            vrax::Configuration c = APIClientFactory::configuration(key, workspace);
            c.maxRetries = 0;
            return vrax::VRAXClient(c, transport);
        };
        p.restoresAtStart = restores;
        model = makeModel<AppModel>(std::move(p));
        return model;
    }

    // Turns the event loop until `done` holds (5 s of real time at most).
    static bool spin(const std::function<bool()> &done) { return velkotest::spinUntil(done, std::chrono::seconds(5)); }
    // Lets started work run for a moment.
    static void settle()
    {
        velkotest::spinUntil([]() { return false; }, std::chrono::milliseconds(100));
    }

    QTemporaryDir dir;
    LoopbackServer server;
    std::shared_ptr<vrax::QtHTTPTransport> transport = std::make_shared<vrax::QtHTTPTransport>();
    std::shared_ptr<CredentialStoreDouble> store = std::make_shared<CredentialStoreDouble>();
    std::shared_ptr<Preferences> preferences =
        std::make_shared<Preferences>(std::make_unique<PreferencesStorageDouble>());
    ConversationFollowUpQueues queues{nullptr, dir.filePath(QStringLiteral("FollowUpQueues"))};
    AttachmentStaging staging{dir.filePath(QStringLiteral("Staging"))};
    std::shared_ptr<AppModel> model;
    // Set before make() to hear what the views announce.
    AccessibilityAnnouncer *announcer = nullptr;
};

} // namespace velko::test
