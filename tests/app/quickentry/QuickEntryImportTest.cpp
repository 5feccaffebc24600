// What quick entry accepts from outside: the file check, the size limits and
// the lines that conversations would later hide.

#include "app/quickentry/QuickEntryImport.h"
#include "app/conversations/MessageTextMarkers.h"
#include "app/quickentry/QuickEntryDraft.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using velko::QuickEntryImport;
using velko::QuickEntryImportError;
using Kind = velko::QuickEntryImportError::Kind;

class QuickEntryImportTest : public ::testing::Test
{
protected:
    QUrl file(const QString &name, qint64 size = 4)
    {
        QFile f(folder.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size)); // sparse: a big file costs no disk
        return QUrl::fromLocalFile(f.fileName());
    }

    QTemporaryDir folder;
};

TEST_F(QuickEntryImportTest, AcceptsRegularFilesOnceAndRefusesTheWholeListForOneBadEntry)
{
    const QUrl a = file(QStringLiteral("a.txt"));
    const QUrl b = file(QStringLiteral("b.txt"));
    const auto checked = velko::checkQuickEntryFiles({a, b, a});
    ASSERT_TRUE(std::holds_alternative<QList<QUrl>>(checked));
    EXPECT_EQ(std::get<QList<QUrl>>(checked), QList<QUrl>({a, b}));

    QDir(folder.path()).mkdir(QStringLiteral("sub"));
    const QUrl big = file(QStringLiteral("big.bin"), velko::quickEntryMaxFileBytes() + 1);
    struct Case
    {
        const char *name;
        QUrl bad;
        Kind kind;
        QString description;
    };
    const Case cases[] = {
        {"folder", QUrl::fromLocalFile(folder.filePath(QStringLiteral("sub"))), Kind::invalidFile,
         QStringLiteral("Choose accessible files, rather than folders or web addresses.")},
        {"web address", QUrl(QStringLiteral("https://example.com/a.txt")), Kind::invalidFile, {}},
        {"missing", QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.txt"))), Kind::unreadableFile,
         QStringLiteral("“gone.txt” couldn't be read: No such file.")},
        {"too large", big, Kind::fileTooLarge,
         QStringLiteral("“big.bin” is larger than 512 MB, the largest file a message can carry.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = velko::checkQuickEntryFiles({a, c.bad});
        ASSERT_TRUE(std::holds_alternative<QuickEntryImportError>(result));
        const auto error = std::get<QuickEntryImportError>(result);
        EXPECT_EQ(error.kind(), c.kind);
        if (!c.description.isEmpty()) {
            EXPECT_EQ(error.description(), c.description);
        }
    }
}

TEST_F(QuickEntryImportTest, TextOverTheLimitIsRefusedAndEmptinessIgnoresWhiteSpace)
{
    EXPECT_FALSE(velko::checkQuickEntryText(QString(velko::quickEntryMaxTextLength, u'x')));
    const auto refusal = velko::checkQuickEntryText(QString(velko::quickEntryMaxTextLength + 1, u'x'));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind(), Kind::textTooLong);
    EXPECT_TRUE(refusal->description().startsWith(QStringLiteral("The text is longer than 100,000 characters")));

    EXPECT_TRUE((QuickEntryImport{QStringLiteral("  \n\t"), {}}).isEmpty());
    EXPECT_FALSE((QuickEntryImport{QStringLiteral("  \n"), {file(QStringLiteral("a.txt"))}}).isEmpty());
    auto draft = velko::makeModel<velko::QuickEntryDraft>(QStringLiteral("  \n"), QList<QUrl>());
    EXPECT_TRUE(draft->isEmpty());
    int changes = 0;
    QObject::connect(draft.get(), &velko::Model::changed, [&changes]() { ++changes; });
    draft->setFiles({});
    draft->setText(QStringLiteral("  \n"));
    EXPECT_EQ(changes, 0) << "assigning the same values tells no one";
}

TEST_F(QuickEntryImportTest, FlagsTheLinesThatConversationsWouldHide)
{
    using namespace velko::MessageTextMarkers;
    const QuickEntryImport import{QStringLiteral("Please look\n") + attachedFilesHeader
                                      + QStringLiteral("\n- notes.txt (file_id: f1)\n") + QStringLiteral("plain\n")
                                      + voiceCallPrefix + QStringLiteral(" hello"),
                                  {}};
    EXPECT_EQ(import.flaggedLines(), QList<int>({2, 5}));
    EXPECT_TRUE((QuickEntryImport{QStringLiteral("Attached files: none"), {}}).flaggedLines().isEmpty());
}

} // namespace
