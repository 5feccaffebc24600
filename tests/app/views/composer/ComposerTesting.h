// The composer's view tests: a conversation model on the loopback platform,
// shown in a window with room above the composer for its completion list,
// focused and driven by keys as a person would.
#pragma once

#include "tests/app/conversations/ConversationModelFixture.h"

#include "app/conversations/AttachmentStaging.h"
#include "app/conversations/ConversationAttachments.h"
#include "app/foundation/runtime/NotificationBus.h"
#include "app/views/composer/ComposerTextView.h"
#include "app/views/composer/ComposerView.h"
#include "app/views/composer/MentionCompletionController.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace composertest {

using namespace convotest;
using velko::ComposerCommandID;
using velko::ComposerEnvironment;
using velko::ComposerTextView;
using velko::ComposerView;

inline velko::Identity composerIdentity(velko::WorkspaceRole role, QSet<QString> scopes)
{
    velko::Identity identity;
    identity.role = role;
    identity.scopes = std::move(scopes);
    return identity;
}

class ComposerFixture : public ConversationModelFixture
{
protected:
    void SetUp() override
    {
        ConversationModelFixture::SetUp();
        server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, R"({"run_id":"r1"})"));
    }

    void TearDown() override
    {
        host.reset();
        ConversationModelFixture::TearDown();
    }

    // A conversation whose transcript and queue are loaded, so that it may send.
    std::shared_ptr<ConversationModel> conversation(bool canAttachFiles = true)
    {
        velko::ConversationModelSetup setup;
        setup.sessionId = QStringLiteral("s1");
        setup.agentId = QStringLiteral("a1");
        setup.canWrite = true;
        setup.canAttachFiles = canAttachFiles;
        setup.canReadFiles = true;
        setup.workspaceID = QStringLiteral("w1");
        auto model = velko::makeModel<ConversationModel>(client(), connectivity, setup);
        models.append(model);
        model->attachmentStore().setStaging(&staging);
        model->attachFollowUpQueue();
        auto reloaded = vrax::spawn(model->reload(false));
        EXPECT_TRUE(spin([&] { return reloaded.isDone(); }));
        model->mentionNames = [] { return QStringList{QStringLiteral("Alice"), QStringLiteral("Alan")}; };
        return model;
    }

    ComposerEnvironment environment(const QString &agentName = QStringLiteral("Scout"))
    {
        ComposerEnvironment env;
        env.agentName = agentName;
        env.selection = velko::ConversationSelection::session(QStringLiteral("s1"));
        env.bus = &bus;
        env.workspace =
            velko::ComposerWorkspace{composerIdentity(velko::WorkspaceRole::developer(), {QStringLiteral("*")}),
                                     [this](const QString &) { return hired; }, nullptr};
        env.mentionableAgents = {QStringLiteral("Alice"), QStringLiteral("Alan")};
        return env;
    }

    // The composer at the foot of a shown, active window.
    ComposerView &show(const std::shared_ptr<ConversationModel> &model, ComposerEnvironment env, int width = 560)
    {
        host = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addStretch(1);
        auto *view = new ComposerView(model, std::move(env), host.get());
        layout->addWidget(view);
        host->resize(width, 300);
        host->show();
        QApplication::setActiveWindow(host.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        view->textView()->setFocus();
        QApplication::processEvents();
        return *view;
    }

    ComposerView &composer() const { return *host->findChild<ComposerView *>(); }
    ComposerTextView &field() const { return *composer().textView(); }

    void type(const QString &text)
    {
        QTest::keyClicks(&field(), text);
        settle();
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&field(), key, modifiers);
        settle();
    }
    // A few turns of the event loop: completion lists refresh on the next turn.
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }

    QTemporaryDir dir;
    velko::AttachmentStaging staging{dir.filePath(QStringLiteral("cache/ai.velko.mac/Staging"))};
    velko::NotificationBus bus;
    bool hired = false;
    std::unique_ptr<QWidget> host;
};

} // namespace composertest
