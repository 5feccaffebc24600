// `velko --quick-entry …`: what the arguments hand over, what they refuse
// before anything reaches the running instance, and the hand-over address.

#include "app/quickentry/QuickEntryCommandLine.h"
#include "app/platform/linux/InstanceChannel.h"
#include "tests/support/app/SecondLaunch.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

namespace CommandLine = velko::QuickEntryCommandLine;
using velko::QuickEntryImport;

class QuickEntryCommandLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(folder.path()).mkdir(QStringLiteral("sub"));
        QFile file(folder.filePath(QStringLiteral("a b.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    std::variant<QuickEntryImport, QString> parse(QStringList arguments, const QByteArray &input = {})
    {
        arguments.prepend(QStringLiteral("--quick-entry"));
        QBuffer standardInput;
        standardInput.setData(input);
        standardInput.open(QIODevice::ReadOnly);
        return CommandLine::parse(arguments, folder.path(), &standardInput);
    }
    QUrl fileURL() const { return QUrl::fromLocalFile(folder.filePath(QStringLiteral("a b.txt"))); }

    QTemporaryDir folder;
};

TEST_F(QuickEntryCommandLineTest, HandsOverTextAndFilesFromTheCallersFolder)
{
    struct Case
    {
        const char *name;
        QStringList arguments;
        QByteArray input;
        QString text;
        bool withFile;
    };
    const QString fileAddress = QUrl::fromLocalFile(folder.filePath(QStringLiteral("a b.txt"))).toString();
    const Case cases[] = {
        {"relative path", {QStringLiteral("a b.txt")}, {}, {}, true},
        {"dotted path", {QStringLiteral("./sub/../a b.txt")}, {}, {}, true},
        {"file address", {fileAddress}, {}, {}, true},
        {"text and file",
         {QStringLiteral("--text"), QStringLiteral("Look"), QStringLiteral("a b.txt")},
         {},
         QStringLiteral("Look"),
         true},
        {"text=", {QStringLiteral("--text=Look here")}, {}, QStringLiteral("Look here"), false},
        {"standard input",
         {QStringLiteral("--text"), QStringLiteral("-")},
         "from a pipe\n",
         QStringLiteral("from a pipe\n"),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = parse(c.arguments, c.input);
        ASSERT_TRUE(std::holds_alternative<QuickEntryImport>(result)) << std::get<QString>(result).toStdString();
        const QuickEntryImport import = std::get<QuickEntryImport>(result);
        EXPECT_EQ(import.text, c.text);
        EXPECT_EQ(import.files, c.withFile ? QList<QUrl>{fileURL()} : QList<QUrl>{});
    }
}

TEST_F(QuickEntryCommandLineTest, RefusesFoldersWebAddressesAndTooMuchBeforeHandingOver)
{
    const QString invalid = QStringLiteral("Choose accessible files, rather than folders or web addresses.");
    struct Case
    {
        const char *name;
        QStringList arguments;
        QByteArray input;
        QString message;
    };
    const Case cases[] = {
        {"folder", {QStringLiteral("a b.txt"), QStringLiteral("sub")}, {}, invalid},
        {"web address", {QStringLiteral("https://example.com/x")}, {}, invalid},
        {"nothing",
         {QStringLiteral("--text"), QStringLiteral("  ")},
         {},
         QStringLiteral("The selection doesn't contain text or files to review.")},
        {"unknown option",
         {QStringLiteral("--txt"), QStringLiteral("x")},
         {},
         QStringLiteral("Unknown option --txt for --quick-entry.")},
        {"missing text",
         {QStringLiteral("--text")},
         {},
         QStringLiteral("--text needs a text, or - to read it from standard input.")},
        {"long standard input",
         {QStringLiteral("--text"), QStringLiteral("-")},
         QByteArray(velko::quickEntryMaxTextLength * 3 + 1, 'x'),
         {}},
        {"long text", {QStringLiteral("--text"), QString(velko::quickEntryMaxTextLength + 1, u'x')}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = parse(c.arguments, c.input);
        ASSERT_TRUE(std::holds_alternative<QString>(result));
        if (c.message.isEmpty())
            EXPECT_TRUE(std::get<QString>(result).startsWith(QStringLiteral("The text is longer than")));
        else
            EXPECT_EQ(std::get<QString>(result), c.message);
    }
    // After "--" everything is a file, even what looks like an option.
    QFile dashed(folder.filePath(QStringLiteral("--text")));
    ASSERT_TRUE(dashed.open(QIODevice::WriteOnly));
    const auto result = parse({QStringLiteral("--"), QStringLiteral("--text")});
    ASSERT_TRUE(std::holds_alternative<QuickEntryImport>(result));
    EXPECT_EQ(std::get<QuickEntryImport>(result).files.size(), 1);
}

TEST_F(QuickEntryCommandLineTest, TheHandOverAddressCarriesAnyTextWholeAndFitsTheInstanceChannel)
{
    const QuickEntryImport import{QStringLiteral("a&b=c %41 +\nzweite Zeile — ✓"), {fileURL(), fileURL()}};
    const QString address = CommandLine::address(import);
    EXPECT_FALSE(address.contains(u'\n'));
    EXPECT_EQ(CommandLine::fromAddress(address), import);
    EXPECT_FALSE(CommandLine::fromAddress(QStringLiteral("velko://auth/callback?code=1")));

    // The longest text, of characters that take the most room, reaches the
    // running instance whole over the real instance socket.
    const QuickEntryImport longest{QString(velko::quickEntryMaxTextLength, QChar(u'✓')), {fileURL()}};
    velko::InstanceChannel channel(folder.filePath(QStringLiteral("instance")));
    ASSERT_TRUE(channel.listen());
    QStringList received;
    QObject::connect(&channel, &velko::InstanceChannel::addressReceived,
                     [&received](const QString &address) { received.append(address); });
    ASSERT_TRUE(velko::test::forwardFromSecondLaunch(CommandLine::address(longest),
                                                     folder.filePath(QStringLiteral("instance"))));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(CommandLine::fromAddress(received.first()), longest);
}

} // namespace
