#include "app/files/FileCachePaths.h"

#include <gtest/gtest.h>

using velko::fileCacheFileName;
using velko::fileCacheFolderName;
using velko::fileCachePath;

TEST(FileCachePaths, IdentifiersThatDifferOnlyInDroppedCharactersGetTheirOwnFolders)
{
    const auto plain = fileCacheFolderName(QStringLiteral("art1"));
    const auto underscore = fileCacheFolderName(QStringLiteral("art_1"));
    const auto dotted = fileCacheFolderName(QStringLiteral("art.1"));
    ASSERT_TRUE(plain && underscore && dotted);
    EXPECT_EQ(*plain, QStringLiteral("art1")) << "a safe identifier is its own folder name";
    EXPECT_NE(*underscore, *plain);
    EXPECT_NE(*dotted, *plain);
    EXPECT_NE(*dotted, *underscore);
    EXPECT_TRUE(underscore->startsWith(QStringLiteral("art1_")));
}

TEST(FileCachePaths, FolderNamesKeepLettersDigitsAndHyphensAndAreIdempotent)
{
    for (const QString &id : {QStringLiteral("file-ABC-123"), QStringLiteral("a/b.c d"), QStringLiteral("ñandú_7"),
                              QStringLiteral("x/../y")}) {
        const auto once = fileCacheFolderName(id);
        ASSERT_TRUE(once) << id.toStdString();
        EXPECT_EQ(fileCacheFolderName(*once), once) << id.toStdString();
        EXPECT_FALSE(once->contains(u'/'));
        EXPECT_FALSE(once->contains(u'.'));
    }
    EXPECT_TRUE(fileCacheFolderName(QStringLiteral("a/b.c d"))->startsWith(QStringLiteral("abcd_")));
    for (const QString &id : {QString(), QStringLiteral("./ _"), QStringLiteral("..")})
        EXPECT_FALSE(fileCacheFolderName(id)) << id.toStdString();
    EXPECT_FALSE(fileCachePath(QStringLiteral("/r"), QStringLiteral("__"), QStringLiteral("a")));
}

TEST(FileCachePaths, NamesAreSafeAndReadBackUnchanged)
{
    struct Case
    {
        QString name;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("report: Q1/Q2.pdf"), QStringLiteral("report- Q1-Q2.pdf")},
        {QStringLiteral("  .hidden  "), QStringLiteral("hidden")},
        {QStringLiteral("notes.txt\n"), QStringLiteral("notes.txt")},
        {QStringLiteral("tab\tand\x01"
                        "bell"),
         QStringLiteral("tab-and-bell")},
        {QStringLiteral("..."), QStringLiteral("File")},
        {QStringLiteral(" \n "), QStringLiteral("File")},
        {QStringLiteral(".."), QStringLiteral("File")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fileCacheFileName(c.name), c.expected) << c.name.toStdString();
        EXPECT_EQ(fileCacheFileName(c.expected), c.expected) << "idempotent: " << c.expected.toStdString();
    }
}

TEST(FileCachePaths, LongNamesAreShortenedKeepingTheirExtension)
{
    const QString longName = QString(300, u'é') + QStringLiteral(".pdf"); // 604 bytes of UTF-8
    const QString safe = fileCacheFileName(longName);
    EXPECT_LE(safe.toUtf8().size(), velko::fileCacheNameLimit);
    EXPECT_TRUE(safe.endsWith(QStringLiteral(".pdf")));
    EXPECT_TRUE(safe.startsWith(u'é'));
    EXPECT_EQ(fileCacheFileName(safe), safe);

    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x84").repeated(100); // no extension, 4 bytes each
    const QString cut = fileCacheFileName(emoji);
    EXPECT_LE(cut.toUtf8().size(), velko::fileCacheNameLimit);
    EXPECT_FALSE(cut.toUtf8().contains("\xEF\xBF\xBD")) << "a character is never split";
}
