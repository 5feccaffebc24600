// The follow-up queue file: what is written, what reads back, what is refused,
// and the backup of an unreadable file.
#include "app/conversations/FollowUpQueueFile.h"
#include "tests/app/conversations/FollowUpTesting.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/Formats.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using velko::AppError;
using velko::ErrorRecovery;
using velko::FollowUpQueueFile;
using velko::QueuedFollowUp;
using velko::TranscriptEntry;
using FollowUpState = QueuedFollowUp::State;

namespace {

const QDateTime queuedAt = QDateTime(QDate(2026, 12, 17), QTime(2, 30, 15, 250), Qt::UTC);

QueuedFollowUp message(const QString &text, QList<TranscriptEntry::Attachment> files = {})
{
    return QueuedFollowUp::make(text, files, std::nullopt, queuedAt);
}

class FollowUpQueueFileTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("queues/a/queue.json")); }
};

} // namespace

TEST_F(FollowUpQueueFileTest, AnEmptyQueueIsTheBareDocumentInOwnerOnlyFilesAndFolders)
{
    FollowUpQueueFile::writeStorageFile(FollowUpQueueFile::envelope({}), path());
    EXPECT_EQ(velkotest::readBytes(path()), QByteArray(R"({"version":1,"messages":[]})"));
    EXPECT_EQ(velkotest::modeOf(path()), 0600u);
    EXPECT_EQ(velkotest::modeOf(dir.filePath(QStringLiteral("queues"))), 0700u);
    EXPECT_EQ(velkotest::modeOf(dir.filePath(QStringLiteral("queues/a"))), 0700u);
    EXPECT_TRUE(FollowUpQueueFile::readStorageFile(path()).isEmpty());
}

TEST_F(FollowUpQueueFileTest, OnlyAPlainlyWaitingMessageComesBackQueued)
{
    const AppError failure(AppError::Kind::serverUnavailable, ErrorRecovery::retry());
    const struct
    {
        FollowUpState written;
        FollowUpState read;
    } cases[] = {
        {FollowUpState::queued(), FollowUpState::queued()},
        {FollowUpState::sending(), FollowUpState::needsReview()},
        {FollowUpState::needsReview(), FollowUpState::needsReview()},
        {FollowUpState::failed(failure), FollowUpState::needsReview()},
    };
    QList<QueuedFollowUp> messages;
    for (const auto &c : cases) {
        QueuedFollowUp m =
            message(QStringLiteral("line one\nline two \u00e9\U0001F600"),
                    {{QStringLiteral("file-1"), QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), 12},
                     {QStringLiteral("file-2"), QStringLiteral("b.txt"), QStringLiteral("text/plain"), std::nullopt}});
        m.agentID = QStringLiteral("agent-7");
        m.state = c.written;
        messages.append(m);
    }
    messages[1].requestKey = vrax::newUUIDString(); // a key replaced by a retry is kept

    FollowUpQueueFile::writeStorageFile(FollowUpQueueFile::envelope(messages), path());
    const auto read = FollowUpQueueFile::readStorageFile(path());
    ASSERT_EQ(read.size(), messages.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        QueuedFollowUp expected = messages[i];
        expected.state = cases[i].read;
        EXPECT_EQ(read[i], expected) << "case " << i;
    }
}

TEST_F(FollowUpQueueFileTest, AbsentValuesAreLeftOutNotWrittenAsNull)
{
    const QByteArray bytes = FollowUpQueueFile::encode(FollowUpQueueFile::envelope({message(
        QStringLiteral("hi"), {{QStringLiteral("f"), QStringLiteral("n"), QStringLiteral("t"), std::nullopt}})}));
    EXPECT_FALSE(bytes.contains("null"));
    EXPECT_FALSE(bytes.contains("agentID"));
    EXPECT_FALSE(bytes.contains("sizeBytes"));
    EXPECT_FALSE(bytes.contains(' '));
}

TEST_F(FollowUpQueueFileTest, StoredMessagesAreReadByTheirKeysWithTheBodyChecked)
{
    const QByteArray body = QueuedFollowUp::encodeMessageBody(QStringLiteral("hi"), {});
    const QString id = QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    auto doc = [&](const QString &fields) {
        return (QStringLiteral(
                    R"({"messages":[{"id":"%1","text":"hi","files":[],"createdAt":12.5,%2}],"version":1,"extra":true})")
                    .arg(id, fields))
            .toUtf8();
    };
    const QString encoded = QString::fromLatin1(body.toBase64());
    const struct
    {
        const char *name;
        QString fields;
        FollowUpState state;
        QString requestKey;
    } cases[] = {
        {"queued", QStringLiteral(R"("state":"queued","requestKey":"K1","encodedMessageBody":"%1")").arg(encoded),
         FollowUpState::queued(), QStringLiteral("K1")},
        {"review", QStringLiteral(R"("state":"review","encodedMessageBody":"%1")").arg(encoded),
         FollowUpState::needsReview(), id.toUpper()},
        {"unknown state", QStringLiteral(R"("state":"later","agentID":null,"encodedMessageBody":"%1")").arg(encoded),
         FollowUpState::needsReview(), id.toUpper()},
        {"no body", QStringLiteral(R"("state":"queued")"), FollowUpState::failed(QueuedFollowUp::bodyMissingError()),
         id.toUpper()},
        {"body of other text",
         QStringLiteral(R"("state":"queued","encodedMessageBody":"%1")")
             .arg(QString::fromLatin1(QueuedFollowUp::encodeMessageBody(QStringLiteral("ho"), {}).toBase64())),
         FollowUpState::failed(QueuedFollowUp::bodyMissingError()), id.toUpper()},
        {"empty file id list",
         QStringLiteral(R"("state":"queued","encodedMessageBody":"%1")")
             .arg(QString::fromLatin1(QByteArray(R"({"content":"hi","file_ids":[]})").toBase64())),
         FollowUpState::failed(QueuedFollowUp::bodyMissingError()), id.toUpper()},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(velkotest::writeBytes(dir.filePath(QStringLiteral("q.json")), doc(c.fields)));
        const auto read = FollowUpQueueFile::readStorageFile(dir.filePath(QStringLiteral("q.json")));
        ASSERT_EQ(read.size(), 1) << c.name;
        EXPECT_EQ(read[0].state, c.state) << c.name;
        EXPECT_EQ(read[0].requestKey, c.requestKey) << c.name;
        EXPECT_EQ(read[0].id, QUuid(id)) << c.name;
        EXPECT_EQ(read[0].createdAt, *vrax::dateFromReferenceSeconds(12.5)) << c.name;
        EXPECT_FALSE(read[0].agentID) << c.name;
    }
}

TEST_F(FollowUpQueueFileTest, AnythingMalformedFailsTheWholeRead)
{
    const QString good = QStringLiteral(
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"a","files":[],"createdAt":1,"state":"queued"})");
    const QString cases[] = {
        QStringLiteral("{"),
        QStringLiteral(R"({"version":1})"),
        QStringLiteral(R"({"version":1,"messages":{}})"),
        QStringLiteral(R"({"version":1,"messages":[%1,{"text":"a","files":[],"createdAt":1,"state":"queued"}]})"),
        QStringLiteral(
            R"({"version":1,"messages":[%1,{"id":"not-a-uuid","text":"a","files":[],"createdAt":1,"state":"queued"}]})"),
        QStringLiteral(
            R"({"version":1,"messages":[%1,{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"a","files":[],"createdAt":"2026","state":"queued"}]})"),
        QStringLiteral(
            R"({"version":1,"messages":[%1,{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"a","files":[],"createdAt":1,"state":"queued","encodedMessageBody":"@@@"}]})"),
        QStringLiteral(
            R"({"version":1,"messages":[%1,{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"a","files":[{"id":"f","filename":"n","mimeType":"t","sizeBytes":1.5}],"createdAt":1,"state":"queued"}]})"),
        QStringLiteral(R"({"version":2,"messages":[%1,{"text":"a"}]})"),
    };
    for (const QString &c : cases) {
        ASSERT_TRUE(velkotest::writeBytes(dir.filePath(QStringLiteral("q.json")),
                                          QString(c).replace(QStringLiteral("%1"), good).toUtf8()));
        EXPECT_THROW(FollowUpQueueFile::readStorageFile(dir.filePath(QStringLiteral("q.json"))), vrax::DecodingError)
            << qPrintable(c);
    }
}

TEST_F(FollowUpQueueFileTest, AnotherVersionIsRefusedOnceTheDocumentReads)
{
    ASSERT_TRUE(velkotest::writeBytes(dir.filePath(QStringLiteral("q.json")), R"({"version":2,"messages":[]})"));
    try {
        FollowUpQueueFile::readStorageFile(dir.filePath(QStringLiteral("q.json")));
        FAIL() << "read a version 2 file";
    } catch (const AppError &error) {
        EXPECT_EQ(error.kind, AppError::Kind::unexpectedResponse);
        EXPECT_EQ(error.recovery, ErrorRecovery::none());
    }
}

TEST_F(FollowUpQueueFileTest, ABackupIsAByteIdenticalOwnerOnlyCopyAndTheQueueStartsEmpty)
{
    const QString file = dir.filePath(QStringLiteral("queue.json"));
    const QByteArray garbage("\x00\xff{ not json", 12);
    ASSERT_TRUE(velkotest::writeBytes(file, garbage));

    const QString first = FollowUpQueueFile::backUpStorageFile(file);
    EXPECT_TRUE(first.startsWith(file + QStringLiteral(".backup-")));
    EXPECT_TRUE(vrax::isCanonicalUUIDString(first.mid(file.size() + 8)));
    EXPECT_EQ(velkotest::readBytes(first), garbage);
    EXPECT_EQ(velkotest::modeOf(first), 0600u);
    EXPECT_EQ(velkotest::readBytes(file), QByteArray(R"({"version":1,"messages":[]})"));
    EXPECT_EQ(velkotest::modeOf(file), 0600u);

    const QString second = FollowUpQueueFile::backUpStorageFile(file);
    EXPECT_NE(second, first);
    EXPECT_TRUE(QFileInfo::exists(first));
}

TEST_F(FollowUpQueueFileTest, RemovingAMissingFileIsQuiet)
{
    EXPECT_NO_THROW(FollowUpQueueFile::removeStorageFile(dir.filePath(QStringLiteral("none.json"))));
}
