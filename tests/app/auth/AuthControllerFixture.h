#pragma once

// The sign-in controller against the loopback platform, with the in-memory
// credential store, preferences in a temporary file and a manual clock.

#include "app/auth/AuthController.h"
#include "app/foundation/service/APIClientFactory.h"
#include "app/platform/Preferences.h"
#include "tests/support/doubles/PreferencesStorageDouble.h"

#include "sdk/core/QtHTTPTransport.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/TaskHandle.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/SpinUntil.h"
#include "tests/support/doubles/AppleCredentialStateProvidingDouble.h"
#include "tests/support/doubles/CredentialStoreDouble.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace velko::test {

using namespace std::chrono_literals;

// A well-formed platform key with that prefix.
inline QString platformKey(const QString &prefix, const QString &secret = QStringLiteral("s3cr3t"))
{
    return QStringLiteral("vk_") + prefix + u'_' + secret;
}

inline QByteArray meBody(const QByteArray &tenantId, const QByteArray &extra = {}, const QByteArray &role = "owner",
                         const QByteArray &scopes = R"(["*"])")
{
    return R"({"tenant":{"tenant_id":")" + tenantId + R"(","name":"Acme","slug":"acme","plan":"team"},"role":")" + role
           + R"(","scopes":)" + scopes + R"(,"auth_method":"api_key","memberships":[])" + extra + "}";
}

inline QByteArray tenantBody(const QByteArray &tenantId, const QByteArray &headAgent = "\"agent-1\"")
{
    return R"({"tenant_id":")" + tenantId + R"(","name":"Acme","slug":"acme","status":"active",)"
           + R"("created_at":"2025-01-01T00:00:00Z","updated_at":"2025-01-01T00:00:00Z","head_agent_id":)" + headAgent
           + "}";
}

inline QByteArray membership(const QByteArray &tenantId, bool accessible = true)
{
    return R"({"tenant_id":")" + tenantId + R"(","user_id":"u1","name":"Company )" + tenantId
           + R"(","role":"owner","is_sole_owner":true,"member_count":1,"accessible":)" + (accessible ? "true" : "false")
           + "}";
}

inline QByteArray tenantsBody(const QList<QByteArray> &memberships, const QByteArray &invites = "[]")
{
    QByteArray list;
    for (const QByteArray &m : memberships)
        list += (list.isEmpty() ? "" : ",") + m;
    return R"({"user_id":"u1","email":"a@example.com","memberships":[)" + list + R"(],"pending_invites":)" + invites
           + "}";
}

class AuthControllerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("VRAX_BASE_URL", server.url().toString().toUtf8());
        make();
    }
    void TearDown() override
    {
        controller.reset();
        LoopbackServer::releaseClientConnections(*transport->networkAccessManager());
        server.stop();
        qunsetenv("VRAX_BASE_URL");
    }

    // A new controller over the same store and preferences: a restart.
    void make()
    {
        controller.reset();
        AuthController::Dependencies d;
        d.credentials = store;
        d.preferences = prefs.get();
        d.appleCredentials = apple;
        d.makeClient = [this](const QString &key, const std::optional<QString> &ws) {
            vrax::Configuration c = APIClientFactory::configuration(key, ws);
            c.timeout = clientTimeout;
            return vrax::VRAXClient(c, transport);
        };
        d.logoutWaitLimit = logoutWaitLimit;
        controller = makeModel<AuthController>(d);
        phases.clear();
        controller->onPhaseChange = [this](const AuthPhase &p) { phases.append(p.kind()); };
    }

    // Runs the task to its end, skipping every wait on the manual clock.
    template <class T>
    std::exception_ptr drive(vrax::Task<T> task)
    {
        auto handle = vrax::spawn(std::move(task));
        const auto isDone = [&handle]() { return handle.isDone(); };
        // Waits the code starts are skipped; a request's own time-out
        // (beyond the limit) is left to real time.
        const auto skipWait = [this, &handle]() {
            const auto due = clock.nextDueIn();
            if (due && *due <= advanceLimit && !handle.isDone())
                clock.advance(*due);
        };
        if (!velkotest::spinUntil(isDone, std::chrono::seconds(15), skipWait)) {
            ADD_FAILURE() << "the task did not end";
            return {};
        }
        try {
            handle.takeResult();
        } catch (...) {
            return std::current_exception();
        }
        return {};
    }
    // Lets started background work run for a while.
    void settle()
    {
        QElapsedTimer real;
        real.start();
        while (real.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    AuthPhase::Kind phase() const { return controller->phase().kind(); }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs = std::make_unique<Preferences>(std::make_unique<PreferencesStorageDouble>());
    std::shared_ptr<CredentialStoreDouble> store = std::make_shared<CredentialStoreDouble>();
    std::shared_ptr<AppleCredentialStateProvidingDouble> apple =
        std::make_shared<AppleCredentialStateProvidingDouble>();
    vrax::ManualClock clock;
    vrax::ClockOverride useClock{clock};
    LoopbackServer server;
    std::shared_ptr<vrax::QtHTTPTransport> transport = std::make_shared<vrax::QtHTTPTransport>();
    // Beyond the waits drive() skips unless a test says otherwise.
    std::chrono::nanoseconds logoutWaitLimit = 1000s;
    std::chrono::nanoseconds advanceLimit = 120s;
    double clientTimeout = 100000; // seconds
    std::shared_ptr<AuthController> controller;
    QList<AuthPhase::Kind> phases;
};

} // namespace velko::test
