// The account's data export: the summary, the archive streamed into an
// owner-only file, and the name proposed for saving it.

#include "app/settings/AccountSettings.h"
#include "tests/support/app/ModelClientTest.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace velko::test {
namespace {

const QByteArray summaryBody =
    R"({"format":"json","exported_at":"2026-01-01T00:00:00Z","counts":{"chats":4,"projects":2,"memories":7},)"
    R"("complete":false,"omitted":["files over 1 GB","voice notes"],"files":{}})";

TEST(AccountExportNameTest, KeepsOnlyAPlainNameFromTheHeader)
{
    const QDate today(2026, 3, 9);
    const QString fallback = QStringLiteral("velko-export-2026-03-09.zip");
    const struct
    {
        std::optional<QByteArray> header;
        QString expected;
    } cases[] = {
        {QByteArray(R"(attachment; filename="my export.zip")"), QStringLiteral("my export.zip")},
        {QByteArray(R"(attachment; filename="a/b/c.zip")"), QStringLiteral("a-b-c.zip")},
        {QByteArray("attachment; filename=\"bad\x01\x1f\x7fname.zip\""), QStringLiteral("badname.zip")},
        {QByteArray(R"(attachment; filename="..\..\evil.zip")"), QStringLiteral("evil.zip")},
        {QByteArray(R"(attachment; filename=".hidden.zip")"), QStringLiteral("hidden.zip")},
        {QByteArray(R"(attachment; filename="../../etc.zip")"), QStringLiteral("-..-etc.zip")},
        {QByteArray(R"(attachment; filename="..")"), fallback},
        {QByteArray(R"(attachment; filename="\\\")"), fallback},
        {QByteArray(R"(attachment; filename="")"), fallback},
        {QByteArray(R"(attachment; filename=plain.zip)"), fallback},
        {QByteArray(R"(attachment; filename="unclosed.zip)"), fallback},
        {QByteArray(R"(attachment; FILENAME="upper.zip")"), fallback},
        {std::nullopt, fallback},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header.value_or("(none)").toStdString());
        EXPECT_EQ(AccountSettings::exportFileName(c.header, today), c.expected);
    }
}

class AccountExportTest : public ModelClientTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        account = makeModel<AccountSettings>(makeClient(), true);
        account->setExportFolder(folder.path() + QStringLiteral("/exports"));
        account->onSessionEnded = [this] { ++sessionEnded; };
    }
    void onTearDown() override { account.reset(); }

    QStringList writtenFiles() const
    {
        return QDir(folder.path() + QStringLiteral("/exports")).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir folder;
    std::shared_ptr<AccountSettings> account;
    int sessionEnded = 0;
};

TEST_F(AccountExportTest, WritesTheArchiveToAnOwnerOnlyFileWithTheSummary)
{
    QByteArray archive(300000, '\0');
    for (int i = 0; i < archive.size(); ++i)
        archive[i] = char(i % 251);
    server.on("GET", "/api/v1/me/export", [&](const RecordedRequest &request) {
        if (request.queryItem(QStringLiteral("format")) == QStringLiteral("json"))
            return ScriptedReply::json(200, summaryBody);
        return ScriptedReply::text(200, archive, "application/zip")
            .header("Content-Disposition", R"(attachment; filename="acme/2026.zip")");
    });
    auto outcome = drive(account->exportAccount());
    ASSERT_TRUE(outcome.value && *outcome.value);
    const AccountExportFile &file = **outcome.value;
    EXPECT_EQ(file.conversations, 4);
    EXPECT_EQ(file.projects, 2);
    EXPECT_EQ(file.memories, 7);
    EXPECT_FALSE(file.isComplete);
    EXPECT_EQ(file.omissions, QStringList({QStringLiteral("files over 1 GB"), QStringLiteral("voice notes")}));
    EXPECT_EQ(file.suggestedName, QStringLiteral("acme-2026.zip"));
    EXPECT_EQ(file.archiveBytes, archive.size());
    QFile written(file.archivePath);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), archive);
    EXPECT_EQ(written.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFile::permissions(folder.path() + QStringLiteral("/exports"))
                  & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(account->exportState().isDone());
}

TEST_F(AccountExportTest, FailuresLeaveNoFileBehind)
{
    struct Case
    {
        const char *name;
        QByteArray summary;
        ScriptedReply archive;
        AppError::Kind kind;
        std::optional<QString> detail;
        bool archiveAsked;
    };
    const QList<Case> cases = {
        {"empty archive", summaryBody, ScriptedReply::empty(200), AppError::Kind::unexpectedResponse,
         QStringLiteral("empty export archive"), true},
        {"summary without counts", R"({"format":"json","exported_at":"x","complete":true,"omitted":[],"files":{}})",
         ScriptedReply::text(200, "PK", "application/zip"), AppError::Kind::unexpectedResponse, std::nullopt, false},
        {"archive refused", summaryBody, ScriptedReply::json(403, R"({"detail":"no"})"), AppError::Kind::noPermission,
         QStringLiteral("no"), true},
        {"archive cut short", summaryBody,
         ScriptedReply::text(200, QByteArray(200000, 'z'), "application/zip").dropAfter(5000), AppError::Kind::offline,
         std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        server.clearRequests();
        const QByteArray summary = c.summary;
        const ScriptedReply archive = c.archive;
        server.on("GET", "/api/v1/me/export", [summary, archive](const RecordedRequest &request) {
            if (request.queryItem(QStringLiteral("format")) == QStringLiteral("json"))
                return ScriptedReply::json(200, summary);
            return archive;
        });
        auto outcome = drive(account->exportAccount());
        ASSERT_TRUE(outcome.value);
        EXPECT_FALSE(*outcome.value);
        ASSERT_TRUE(account->exportState().error());
        if (c.kind != AppError::Kind::offline) {
            EXPECT_EQ(account->exportState().error()->kind, c.kind);
        }
        if (c.detail) {
            EXPECT_EQ(account->exportState().error()->detail, c.detail);
        }
        EXPECT_EQ(server.requests().size() > 1, c.archiveAsked);
        EXPECT_TRUE(writtenFiles().isEmpty());
    }
    EXPECT_EQ(sessionEnded, 0);
}

TEST_F(AccountExportTest, SessionEndedIsReportedAndCancellingIsNoError)
{
    server.on("GET", "/api/v1/me/export", ScriptedReply::json(401, "{}"));
    drive(account->exportAccount());
    EXPECT_EQ(sessionEnded, 1);
    ASSERT_TRUE(account->exportState().error());
    EXPECT_EQ(account->exportState().error()->kind, AppError::Kind::sessionEnded);

    server.clearRoutes();
    server.on("GET", "/api/v1/me/export", [](const RecordedRequest &request) {
        if (request.queryItem(QStringLiteral("format")) == QStringLiteral("json"))
            return ScriptedReply::json(200, summaryBody);
        return ScriptedReply::text(200, "PK", "application/zip").after(std::chrono::seconds(5));
    });
    server.clearRequests();
    auto outcome = drive(account->exportAccount(), [this](vrax::TaskHandle<std::optional<AccountExportFile>> &handle) {
        if (server.requests().size() == 2)
            handle.cancel();
    });
    EXPECT_TRUE(outcome.cancelled || (outcome.value && !*outcome.value));
    EXPECT_TRUE(account->exportState().isIdle());
    EXPECT_TRUE(writtenFiles().isEmpty());
}

TEST_F(AccountExportTest, ASecondExportWhileOneWorksDoesNothing)
{
    server.on("GET", "/api/v1/me/export", ScriptedReply::json(200, summaryBody).after(std::chrono::milliseconds(300)));
    auto first = vrax::spawn(account->exportAccount());
    spin([this] { return account->exportState().isWorking(); });
    auto second = drive(account->exportAccount());
    ASSERT_TRUE(second.value);
    EXPECT_FALSE(*second.value);
    EXPECT_TRUE(account->exportState().isWorking());
    spin([&first] { return first.isDone(); });
}

} // namespace
} // namespace velko::test
