// Sharing a conversation's link from the toolbar against the loopback
// platform (the clipboard, the confirmation before a link changes, a link
// that expires while shown), and printing a conversation to a PDF file.
#include "app/views/sharing/ConversationPrinting.h"
#include "app/views/sharing/ShareConversationButton.h"

#include "app/conversations/ConversationSharing.h"
#include "app/conversations/TranscriptEntry.h"
#include "tests/app/conversations/ConversationModelFixture.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QTextDocument>
#include <QtPrintSupport/QPrinter>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>

namespace {

using namespace std::chrono_literals;
using convotest::ConversationModelFixture;
using convotest::ScriptedReply;
using velko::ConversationSharing;
using velko::ShareConversationButton;

class ShareAndPrintTest : public ConversationModelFixture
{
protected:
    void TearDown() override
    {
        button.reset();
        if (sharing)
            sharing->tearDown();
        sharing.reset();
        ConversationModelFixture::TearDown();
    }
    void share(const QByteArray &reply, bool canManage = true, std::optional<QString> sessionId = QStringLiteral("s1"))
    {
        server.on("GET", "/api/v1/sessions/s1/share", ScriptedReply::json(200, reply).after(150ms));
        sharing = velko::makeModel<ConversationSharing>(
            std::move(sessionId), canManage, canManage ? std::nullopt : std::optional<QString>("Only admins share."),
            client());
        button = std::make_unique<ShareConversationButton>(sharing);
        button->show();
    }
    velko::ShareConversationPopover *open()
    {
        QTest::mouseClick(button.get(), Qt::LeftButton);
        auto *popover = button->popover();
        EXPECT_TRUE(popover && popover->isVisible());
        return popover;
    }
    static bool shows(const velko::ShareConversationPopover *popover, const QString &text)
    {
        return popover && popover->texts().contains(text);
    }

    std::shared_ptr<ConversationSharing> sharing;
    std::unique_ptr<ShareConversationButton> button;
};

TEST_F(ShareAndPrintTest, TheButtonWaitsForTheConversationAndReturnCopiesTheLiveLink)
{
    share(R"({"share_url":"https://velko.ai/s/abc","role":"viewer"})", true, std::nullopt);
    EXPECT_FALSE(button->isEnabled()) << "no conversation on the platform yet";
    sharing->setSessionId(QStringLiteral("s1"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(button->isEnabled());
    auto *popover = open();
    EXPECT_TRUE(shows(popover, QStringLiteral("Checking…")));
    ASSERT_TRUE(spin([&] { return shows(popover, QStringLiteral("Can view · Until you stop sharing")); }));
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(popover->button(QStringLiteral("Copy Link")), Qt::Key_Return);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://velko.ai/s/abc"));
    EXPECT_TRUE(popover->didCopy());
    ASSERT_TRUE(popover->button(QStringLiteral("Copied")));
    ASSERT_TRUE(spin([&] { return popover->button(QStringLiteral("Copy Link")) != nullptr; }, false, 3s))
        << "the button reads Copy Link again after two seconds";

    // Opened again, the link shows at once while it is read again.
    popover->close();
    QCoreApplication::processEvents();
    auto *again = open();
    EXPECT_TRUE(shows(again, QStringLiteral("Can view · Until you stop sharing")));
    EXPECT_FALSE(shows(again, QStringLiteral("Checking…")));
}

TEST_F(ShareAndPrintTest, ALinkIsCreatedOnlyAfterTheConfirmationWithTheRoleAndExpiryChosen)
{
    share(R"({"share_url":null})");
    server.on("POST", "/api/v1/sessions/s1/share",
              ScriptedReply::json(200, R"({"share_url":"https://velko.ai/s/new","role":"editor",)"
                                       R"("expires_at":"2099-01-01T00:00:00Z"})"));
    auto *popover = open();
    ASSERT_TRUE(spin([&] { return popover->button(QStringLiteral("Create Public Link…")) != nullptr; }));
    popover->rolePicker()->setCurrentIndex(1);
    emit popover->rolePicker()->activated(1);
    popover->expiryPicker()->setCurrentIndex(2);
    emit popover->expiryPicker()->activated(2);
    QTest::mouseClick(popover->button(QStringLiteral("Create Public Link…")), Qt::LeftButton);
    QMessageBox *box = button->confirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Create a public link?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Anyone with the link can edit this conversation, for 7 days."));
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/sessions/s1/share").isEmpty()) << "nothing before the answer";
    for (QAbstractButton *choice : box->buttons()) {
        if (choice->text() == QStringLiteral("Create Public Link"))
            QTest::mouseClick(choice, Qt::LeftButton);
    }
    ASSERT_TRUE(spin([&] { return !server.requestsTo("POST", "/api/v1/sessions/s1/share").isEmpty(); }));
    const QByteArray body = server.requestsTo("POST", "/api/v1/sessions/s1/share")[0].body;
    EXPECT_TRUE(body.contains(R"("role":"editor")")) << body.toStdString();
    EXPECT_TRUE(body.contains(R"("expires_in_hours":168)")) << body.toStdString();
}

TEST_F(ShareAndPrintTest, ALinkThatExpiresWhileShownTurnsExpiredAndOnlyManagersGetControls)
{
    const QByteArray soon = QDateTime::currentDateTimeUtc().addMSecs(1500).toString(Qt::ISODateWithMs).toUtf8();
    share(R"({"share_url":"https://velko.ai/s/abc","role":"editor","expires_at":")" + soon + R"("})", false);
    auto *popover = open();
    ASSERT_TRUE(spin([&] { return popover->button(QStringLiteral("Copy Link")) != nullptr; }));
    EXPECT_TRUE(popover->texts().filter(QStringLiteral("Can edit · Expires ")).size() == 1)
        << popover->texts().join('|').toStdString();
    EXPECT_FALSE(popover->button(QStringLiteral("Stop Sharing")));
    EXPECT_FALSE(popover->button(QStringLiteral("New Link…")));
    EXPECT_FALSE(popover->rolePicker()) << "no settings for a person who may not manage links";
    ASSERT_TRUE(
        spin([&] { return popover->texts().filter(QStringLiteral("This link expired on ")).size() == 1; }, false, 4s));
    EXPECT_TRUE(shows(popover, QStringLiteral("Only admins share.")));
    EXPECT_FALSE(popover->button(QStringLiteral("Create New Link…")));
}

velko::TranscriptEntry printEntry(velko::TranscriptRoleKind role, const QString &text, const QStringList &files = {})
{
    velko::TranscriptEntry entry;
    entry.role = velko::TranscriptEntry::Role(role);
    entry.text = text;
    for (const QString &file : files)
        entry.attachments.append({file, file, QStringLiteral("text/plain"), 3});
    return entry;
}

TEST_F(ShareAndPrintTest, PrintingLaysOutTheMessagesThatPrintOnPagesOfAPdf)
{
    using velko::TranscriptRoleKind;
    velko::PrintedConversation printed;
    printed.title = QStringLiteral("Weekly plan");
    printed.agentName = QStringLiteral("Chief");
    printed.entries = {
        printEntry(TranscriptRoleKind::system, QStringLiteral("SYSTEM PROMPT")),
        printEntry(TranscriptRoleKind::user, QString()),
        printEntry(TranscriptRoleKind::user, QStringLiteral("   ")),
        printEntry(
            TranscriptRoleKind::assistant,
            QStringLiteral("# Plan\n\n3. first\n4. second\n\n- [x] done\n\n| a | b |\n|---|---|\n| 1 | 2 | 3 |\n\n"
                           "```\nline one\nline two\nline three\n```")),
        printEntry(TranscriptRoleKind::assistant, QString(), {"a.txt", "b.txt", "c.txt"}),
    };
    EXPECT_EQ(velko::printableEntries(printed.entries).size(), 3) << "system and empty messages do not print";
    const auto document = velko::printedConversationDocument(printed);
    const QString text = document->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Weekly plan\nConversation with Chief\nYou\n"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("SYSTEM PROMPT")));
    EXPECT_TRUE(text.contains(QStringLiteral("3.\tfirst\n4.\tsecond"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\u2611\uFE0E\tdone")));
    EXPECT_TRUE(document->toRawText().contains(QStringLiteral("line one\u2028line two\u2028line three")))
        << "a code block stays one paragraph";
    EXPECT_TRUE(text.contains(QStringLiteral("Attached: a.txt, b.txt, and c.txt"))) << text.toStdString();

    // Enough messages for several pages.
    for (int i = 0; i < 80; ++i)
        printed.entries.append(printEntry(TranscriptRoleKind::user, QStringLiteral("Message %1").arg(i)));
    QTemporaryDir temp;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(temp.filePath(QStringLiteral("conversation.pdf")));
    ASSERT_TRUE(velko::printConversationTo(printed, printer));
    QFile pdf(printer.outputFileName());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_GE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page ") + bytes.count("/Type /Page\r"), 2)
        << "the conversation runs over more than one page";
}

TEST_F(ShareAndPrintTest, ThePrintedTextRunsTheFullWidthBetweenThePagesMargins)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QSizeF page = velko::printedPageSize(printer);
    const QSizeF points = printer.pageLayout().paintRectPoints().size();
    // The layout is scaled from the screen's logical pixels to the printer.
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
    EXPECT_NEAR(page.width() * 72.0 / dpi, points.width(), 0.5);
    EXPECT_NEAR(page.width() / page.height(), points.width() / points.height(), 0.01);
}

} // namespace
