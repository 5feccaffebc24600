// The introduction of an empty conversation in a company window: a hired
// agent is introduced by its hire as soon as the directory knows it.
#include "app/views/transcript/TranscriptView.h"

#include "app/agents/AgentDirectory.h"
#include "tests/app/conversations/WorkspaceSessionFixture.h"

#include <QtWidgets/QLabel>

namespace {

class TranscriptIntroductionTest : public sessiontest::WorkspaceSessionTest
{
protected:
    static QStringList introductionTexts(const velko::TranscriptView &view)
    {
        QStringList texts;
        if (view.placeholder())
            for (const QLabel *label : view.placeholder()->findChildren<QLabel *>())
                texts.append(label->text());
        return texts;
    }
};

TEST_F(TranscriptIntroductionTest, AHiredAgentIsIntroducedByItsHireOnceTheDirectoryKnowsIt)
{
    listItems = {sessiontest::listedConversation("c1", "a1")};
    auto session = make();
    start(session, sessiontest::ConversationSelection::session(QStringLiteral("c1")));
    auto model = session->model(sessiontest::ConversationSelection::session(QStringLiteral("c1")));
    ASSERT_TRUE(model);
    model->load();
    ASSERT_TRUE(spin([&] { return model->transcript().isLoaded(); }));

    velko::TranscriptEnvironment environment;
    environment.agentName = QStringLiteral("Claude Code");
    environment.isWithHeadAgent = false;
    environment.workspace = session;
    velko::TranscriptView view(model, environment);
    view.resize(640, 480);
    view.show();
    view.refreshNow();
    EXPECT_TRUE(introductionTexts(view).contains(QStringLiteral(
        "AI agent. You talk to Claude Code directly, without the Chief of Staff. Check important answers.")));

    server.on("GET", "/api/v1/agents",
              sessiontest::ScriptedReply::json(
                  200, R"({"items":[{"agent_id":"a1","name":"Claude Code","status":"active",)"
                       R"("hire":{"catalog_id":"c","catalog_name":"Claude","status":"active"}}]})"));
    auto loaded = drive<velko::AppError>(session->agents()->refreshRoster());
    ASSERT_TRUE(loaded.value);
    const auto info = session->agents()->agentInfo(QStringLiteral("a1"));
    ASSERT_TRUE(info && info->hire);
    ASSERT_TRUE(spin([&] {
        return introductionTexts(view).contains(info->hire->label(QStringLiteral("Claude Code"))
                                                + QStringLiteral(". You talk to Claude Code directly, without the "
                                                                 "Chief of Staff. It works on your computer, with "
                                                                 "your own account."));
    })) << introductionTexts(view).join('|').toStdString();
}

} // namespace
