// The demo platform as the real conversation model meets it: a new
// conversation, a message, a run that streams and asks for one approval,
// and its reply in the transcript once approved.
#include "app/conversations/ConversationModel.h"
#include "app/conversations/LiveRun.h"
#include "app/conversations/PendingDecision.h"
#include "app/conversations/TranscriptEntry.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/platform/NetworkPath.h"

#include "sdk/core/QtHTTPTransport.h"
#include "tests/support/SpinUntil.h"
#include "tests/support/demo/DemoPlatform.h"

#include <gtest/gtest.h>

namespace {

TEST(DemoConversation, AMessageIsAnsweredOnceItsApprovalIsGiven)
{
    velko::test::DemoPlatform demo;
    demo.setStreamPace(std::chrono::milliseconds(5));
    auto transport = std::make_shared<vrax::QtHTTPTransport>();
    vrax::Configuration c;
    c.apiKey = demo.key();
    c.baseURL = demo.url();
    c.maxRetries = 0;
    velko::ConversationModelSetup setup;
    setup.agentId = QStringLiteral("agent-ada");
    setup.canWrite = true;
    setup.workspaceID = QStringLiteral("demo-company");
    auto connectivity = velko::makeModel<velko::ConnectivityMonitor>(true, nullptr);
    auto model = velko::makeModel<velko::ConversationModel>(vrax::VRAXClient(c, transport), connectivity, setup);
    model->setWatched(true);

    model->setDraftText(QStringLiteral("Plan the launch party"));
    ASSERT_TRUE(model->canSend());
    model->send();
    ASSERT_TRUE(velkotest::spinUntil([&] { return model->live() && model->live()->pending.has_value(); },
                                     std::chrono::seconds(10)));
    EXPECT_TRUE(model->sessionId().has_value());

    model->allowPendingApproval();
    const auto answered = [&] {
        const auto entries = model->transcriptEntries();
        if (!entries)
            return false;
        for (const velko::TranscriptEntry &e : *entries)
            if (e.role.kind() == velko::TranscriptRoleKind::assistant && e.text.contains("Plan the launch party"))
                return true;
        return false;
    };
    EXPECT_TRUE(velkotest::spinUntil(answered, std::chrono::seconds(10)));
    EXPECT_TRUE(
        velkotest::spinUntil([&] { return !model->live() || !model->live()->pending; }, std::chrono::seconds(5)));

    model->tearDown();
    velkotest::spinUntil([]() { return false; }, std::chrono::milliseconds(50));
    velko::test::LoopbackServer::releaseClientConnections(*transport->networkAccessManager());
}

} // namespace
