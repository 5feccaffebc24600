// The demo platform's integrations as the integrations tab meets them: its
// catalog and connection, a browser sign-in that shows its connection, a
// credentials save, a test and a removal.

#include "app/integrations/IntegrationSettings.h"
#include "tests/support/SpinUntil.h"
#include "tests/support/demo/DemoPlatform.h"

#include "sdk/core/QtHTTPTransport.h"

#include <gtest/gtest.h>

namespace velko::test {
namespace {

using namespace std::chrono_literals;

class DemoIntegrationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vrax::Configuration c;
        c.apiKey = demo.key();
        c.baseURL = demo.url();
        c.maxRetries = 0;
        Identity identity;
        identity.role = WorkspaceRole::owner();
        identity.scopes = {QStringLiteral("*")};
        identity.workspace.headAgentId = QStringLiteral("head");
        model = makeModel<IntegrationSettings>(vrax::VRAXClient(c, transport), identity, [] { return true; });
    }
    void TearDown() override
    {
        model.reset();
        LoopbackServer::releaseClientConnections(*transport->networkAccessManager());
    }

    template <class T>
    T await(vrax::Task<T> task)
    {
        auto handle = vrax::spawn(std::move(task));
        EXPECT_TRUE(velkotest::spinUntil([&handle] { return handle.isDone(); }, 10s));
        return handle.takeResult();
    }
    QStringList names() const
    {
        QStringList list;
        const QList<Connection> *loaded = model->connections().loadedValue();
        for (const Connection &connection : *loaded)
            list.append(connection.name);
        return list;
    }

    DemoPlatform demo;
    std::shared_ptr<vrax::QtHTTPTransport> transport = std::make_shared<vrax::QtHTTPTransport>();
    std::shared_ptr<IntegrationSettings> model;
};

TEST_F(DemoIntegrationsTest, TheFlowsOfTheIntegrationsTabHaveData)
{
    model->load();
    ASSERT_TRUE(
        velkotest::spinUntil([this] { return model->catalog().isLoaded() && model->connections().isLoaded(); }, 10s));
    const QList<Connector> catalog = *model->catalog().loadedValue();
    ASSERT_EQ(catalog.size(), 4);
    EXPECT_EQ(catalog[0].auth, Connector::AuthKind::oauth(QStringLiteral("github")));
    ASSERT_EQ(catalog[1].fields.size(), 3);
    EXPECT_EQ(catalog[1].fields[1].id, QStringLiteral("auth_token"));
    EXPECT_TRUE(catalog[1].fields[1].isSecret);
    EXPECT_EQ(names(), QStringList{QStringLiteral("Sentry Production")});

    // A browser sign-in: the page opens, and the next read shows its connection.
    const auto page = await(model->startBrowserAuthorization(catalog[0]));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->scheme(), QStringLiteral("https"));
    ASSERT_TRUE(model->pending());
    await(model->reloadConnections());
    EXPECT_FALSE(model->pending());
    EXPECT_EQ(names().size(), 2);

    QHash<QString, Connector::FieldValue> values;
    values.insert(QStringLiteral("organization"), Connector::FieldValue::ofText(QStringLiteral("acme")));
    values.insert(QStringLiteral("auth_token"), Connector::FieldValue::ofText(QStringLiteral("demo-token")));
    EXPECT_EQ(await(model->createConnection(catalog[1], QStringLiteral("Sentry Staging"), values)), std::nullopt);
    EXPECT_TRUE(names().contains(QStringLiteral("Sentry Staging")));

    const Connection first = model->connections().loadedValue()->first();
    model->testConnection(first);
    ASSERT_TRUE(velkotest::spinUntil([this] { return model->busyIds().isEmpty(); }, 10s));
    EXPECT_TRUE(model->testResults().value(first.id).success);
    model->removeConnection(first);
    ASSERT_TRUE(velkotest::spinUntil([this] { return model->busyIds().isEmpty(); }, 10s));
    EXPECT_FALSE(model->failedAction());
    EXPECT_EQ(names().size(), 2);
}

} // namespace
} // namespace velko::test
