// A message that left the composer survives the client being killed before
// the platform answered: the outbox file on disk at the moment of the kill
// (copied right after send() returned) gives a new model the message, unsent
// and waiting for a retry that repeats the same write under the same key.
#include "tests/app/conversations/ConversationModelFixture.h"

#include "app/conversations/ConversationOutboxFile.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>

namespace {

class ConversationOutboxFileTest : public convotest::ConversationModelFixture
{
protected:
    std::shared_ptr<velko::ConversationModel> makeKept(std::optional<QString> sessionId, const QString &directory)
    {
        velko::ConversationModelSetup setup;
        setup.sessionId = std::move(sessionId);
        setup.agentId = QStringLiteral("a1");
        setup.canWrite = true;
        setup.workspaceID = QStringLiteral("w1");
        setup.queuePrincipalID = QStringLiteral("u1");
        setup.outboxDirectory = directory;
        auto model = velko::makeModel<velko::ConversationModel>(client(), connectivity, setup);
        models.append(model);
        return model;
    }

    // What a process killed now leaves behind: the outbox folder as it is on disk.
    QString killedNow()
    {
        const QString copy = QDir(afterKill.path()).filePath(QString::number(kills++));
        QDirIterator files(kept.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            const QString target = copy + file.mid(kept.path().size());
            QDir().mkpath(QFileInfo(target).path());
            QFile::copy(file, target);
        }
        return copy;
    }

    static QStringList filesIn(const QString &directory)
    {
        QStringList names;
        QDirIterator files(directory, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            names.append(files.next());
        return names;
    }

    QTemporaryDir kept;
    QTemporaryDir afterKill;
    int kills = 0;
};

TEST_F(ConversationOutboxFileTest, AMessageOfAKilledClientComesBackUnsentAndIsResentUnderItsKey)
{
    // The platform takes the first post but the client dies before the answer.
    server.on("POST", "/api/v1/sessions/s1/messages",
              {velko::test::ScriptedReply::json(200, R"({"run_id":"r1"})").after(std::chrono::milliseconds(800)),
               velko::test::ScriptedReply::json(200, R"({"run_id":"r1"})")});
    auto first = makeKept(QStringLiteral("s1"), kept.path());
    first->setDraftText(QStringLiteral("Hello there"));
    first->send();
    const velko::OutgoingMessage sent = first->outbox().value(0);
    ASSERT_TRUE(spin([&] { return server.requestsTo("POST", "/api/v1/sessions/s1/messages").size() == 1; }));
    const QString disk = killedNow();
    first->tearDown();

    auto second = makeKept(QStringLiteral("s1"), disk);
    ASSERT_EQ(second->outbox().size(), 1) << "the message is still shown, not lost with the process";
    const velko::OutgoingMessage restored = second->outbox().first();
    EXPECT_EQ(restored.id, sent.id);
    EXPECT_EQ(restored.text, QStringLiteral("Hello there"));
    EXPECT_EQ(restored.requestKey, sent.requestKey);
    EXPECT_TRUE(restored.state.is<velko::OutgoingMessage::State::Failed>())
        << "whether it arrived is unknown: nothing goes out without the person's retry";

    second->retryMessage(restored.id);
    ASSERT_TRUE(spin([&] { return second->outbox().isEmpty(); }));
    const auto posts = server.requestsTo("POST", "/api/v1/sessions/s1/messages");
    ASSERT_EQ(posts.size(), 2);
    for (const auto &post : posts) {
        EXPECT_EQ(convotest::header(post, "Idempotency-Key"), sent.requestKey) << "the platform applies it once";
        EXPECT_EQ(post.body, QByteArray(R"({"content":"Hello there"})"));
    }
    EXPECT_TRUE(filesIn(disk).isEmpty()) << "a message the platform took leaves nothing behind";
}

TEST_F(ConversationOutboxFileTest, ANewConversationsFirstMessageComesBackAndCreatesTheSameConversation)
{
    server.on("POST", "/api/v1/sessions", velko::test::ScriptedReply::json(201, convotest::sessionJSON));
    server.on("POST", "/api/v1/sessions/s1/messages", velko::test::ScriptedReply::json(200, R"({"run_id":"r1"})"));
    auto first = makeKept(std::nullopt, kept.path());
    first->setDraftProjectId(QStringLiteral("p1"));
    first->setDraftText(QStringLiteral("Plan the week"));
    first->send();
    const QString messageKey = first->outbox().value(0).requestKey;
    const QString creationKey = vrax::uuidString(first->sessionCreationKey());
    const QString disk = killedNow();
    first->tearDown();

    const auto stored = velko::ConversationModel::storedOutboxes(disk, QStringLiteral("u1"), QStringLiteral("w1"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_FALSE(stored.first().sessionId);
    EXPECT_EQ(stored.first().agentId, QStringLiteral("a1"));
    EXPECT_TRUE(velko::ConversationModel::storedOutboxes(disk, QStringLiteral("u2"), QStringLiteral("w1")).isEmpty())
        << "another person's outboxes are not this one's";

    auto second = makeKept(std::nullopt, disk);
    second->restoreStoredDraft(stored.first());
    ASSERT_EQ(second->outbox().size(), 1);
    EXPECT_EQ(second->draftProjectId(), QStringLiteral("p1"));
    second->retryMessage(second->outbox().first().id);
    ASSERT_TRUE(spin([&] { return second->outbox().isEmpty(); }));

    for (const auto &creation : server.requestsTo("POST", "/api/v1/sessions")) {
        EXPECT_EQ(convotest::header(creation, "Idempotency-Key"), creationKey);
        EXPECT_EQ(creation.body, QByteArray(R"({"agent_id":"a1","metadata":{"project_id":"p1"}})"));
    }
    const auto posts = server.requestsTo("POST", "/api/v1/sessions/s1/messages");
    ASSERT_FALSE(posts.isEmpty());
    for (const auto &post : posts)
        EXPECT_EQ(convotest::header(post, "Idempotency-Key"), messageKey);
    EXPECT_EQ(second->sessionId(), QStringLiteral("s1"));
    EXPECT_TRUE(filesIn(disk).isEmpty());
}

TEST_F(ConversationOutboxFileTest, AFailedMessageStaysOnDiskUntilThePersonTakesItBack)
{
    server.on("POST", "/api/v1/sessions/s1/messages", velko::test::ScriptedReply::json(400, R"({"detail":"Bad"})"));
    auto model = makeKept(QStringLiteral("s1"), kept.path());
    model->setDraftText(QStringLiteral("Draft one"));
    model->send();
    ASSERT_TRUE(spin([&] {
        return !model->outbox().isEmpty() && model->outbox().first().state.is<velko::OutgoingMessage::State::Failed>();
    }));
    const QStringList files = filesIn(kept.path());
    ASSERT_EQ(files.size(), 1);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(files.first()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(files.first()).path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    model->editFailedMessage(model->outbox().first().id);
    EXPECT_EQ(model->draftText(), QStringLiteral("Draft one"));
    EXPECT_TRUE(filesIn(kept.path()).isEmpty()) << "back in the composer, it is no longer kept as unsent";
}

TEST_F(ConversationOutboxFileTest, AFileThatCannotBeReadIsSetAsideAndNeverOverwritten)
{
    const QString folder =
        velko::ConversationOutboxFile::folder(kept.path(), QStringLiteral("person:u1"), QStringLiteral("w1"));
    const QString path = velko::ConversationOutboxFile::sessionPath(folder, QStringLiteral("s1"));
    velko::ConversationOutboxFile::Contents other;
    other.sessionId = QStringLiteral("s1");
    other.draftID = QUuid::createUuid();
    other.sessionCreationKey = QUuid::createUuid();
    other.messages.append(velko::OutgoingMessage::make(QStringLiteral("kept words")));
    QByteArray newer = velko::ConversationOutboxFile::encode(other);
    newer.replace(R"("version":1)", R"("version":2)");

    for (const QByteArray &bytes : {QByteArray("{\"version\":1,\"messages\":[{"), newer}) {
        SCOPED_TRACE(bytes.left(20).toStdString());
        QDir(folder).removeRecursively();
        velko::ConversationOutboxFile::write(bytes, path);
        auto model = makeKept(QStringLiteral("s1"), kept.path());
        EXPECT_TRUE(model->outbox().isEmpty());
        server.on("POST", "/api/v1/sessions/s1/messages", velko::test::ScriptedReply::json(400, R"({"detail":"Bad"})"));
        model->setDraftText(QStringLiteral("new words"));
        model->send();
        ASSERT_TRUE(spin([&] {
            return !model->outbox().isEmpty()
                   && !model->outbox().first().state.is<velko::OutgoingMessage::State::Sending>();
        }));
        QStringList contents;
        for (const QString &file : filesIn(folder)) {
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            contents.append(QString::fromUtf8(f.readAll()));
        }
        EXPECT_EQ(contents.size(), 2) << "the unreadable file beside the new one";
        EXPECT_TRUE(contents.contains(QString::fromUtf8(bytes)));
        model->tearDown();
    }
}

} // namespace
