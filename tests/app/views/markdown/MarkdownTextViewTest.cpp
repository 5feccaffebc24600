#include "app/views/markdown/MarkdownTextView.h"

#include "app/foundation/service/ExternalLinks.h"
#include "app/views/markdown/MarkdownBlocksView.h"
#include "app/views/markdown/SelectableProseText.h"

#include <QtGui/QTextCursor>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

namespace velko {
namespace {

class RecordingOpener : public LinkOpener
{
public:
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

class ScriptedFiles : public MarkdownFileLinks
{
public:
    bool canReadFiles() const override { return readable; }
    void openFile(const QString &fileId, std::function<void(std::optional<AppError>)> done) override
    {
        requested.append(fileId);
        pending = std::move(done);
    }

    bool readable = true;
    QStringList requested;
    std::function<void(std::optional<AppError>)> pending;
};

const QString fileLink = QStringLiteral("/api/v1/files/0F8FAD5B-D9CB-469F-A165-70867728950E/content");

// The confirmation the view has open, if any.
QMessageBox *shownLinkConfirmation(const QWidget &view)
{
    const QList<QMessageBox *> boxes = view.findChildren<QMessageBox *>();
    for (QMessageBox *box : boxes) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

QAbstractButton *linkConfirmationButton(QMessageBox *box, const QString &text)
{
    const QList<QAbstractButton *> buttons = box->buttons();
    for (QAbstractButton *button : buttons) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

TEST(MarkdownTextView, HttpsOpensAtOnceWebAndMailAfterTheTargetWasSeenOthersNever)
{
    enum class Then { opens, asks, never };
    struct Row
    {
        const char *address;
        const char *text;
        Then then;
    };
    const Row rows[] = {
        {"HTTPS://example.test/a", "", Then::opens}, // a picture: its address is what it shows
        {"https://example.test/a", "https://example.test/a", Then::opens},
        {"https://example.test/a/", " Example.test/a ", Then::opens},
        {"https://evil.test/login", "https://bank.test/login", Then::asks},
        {"https://bank.test@evil.test/", "bank.test", Then::asks},
        {"https://example.test/a", "the docs", Then::asks},
        {"http://example.test/b", "http://example.test/b", Then::asks},
        {"mailto:someone@example.test", "someone@example.test", Then::asks},
        {"https:example.test/a", "", Then::never},
        {"https:///a", "", Then::never},
        {"file:///etc/passwd", "", Then::never},
        {"ftp://example.test/c", "", Then::never},
        {"javascript:alert(1)", "", Then::never},
        {"velko://auth/callback?code=1", "", Then::never},
        {"relative/page", "", Then::never},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.address);
        RecordingOpener opener;
        MarkdownTextView view(MarkdownEnvironment{}, nullptr, &opener);
        view.show();
        const QUrl url(QString::fromUtf8(row.address));
        view.openLink(url, QString::fromUtf8(row.text));
        QMessageBox *box = shownLinkConfirmation(view);
        switch (row.then) {
        case Then::opens:
            EXPECT_FALSE(box);
            EXPECT_EQ(opener.opened, QList<QUrl>{url});
            break;
        case Then::never:
            EXPECT_FALSE(box);
            EXPECT_TRUE(opener.opened.isEmpty());
            break;
        case Then::asks: {
            ASSERT_TRUE(box);
            EXPECT_TRUE(opener.opened.isEmpty()) << "nothing opens before the person answers";
            EXPECT_EQ(box->windowModality(), Qt::WindowModal);
            EXPECT_TRUE(box->text().contains(url.toString(QUrl::FullyEncoded)));
            QTest::keyClick(box, Qt::Key_Escape);
            EXPECT_FALSE(shownLinkConfirmation(view));
            EXPECT_TRUE(opener.opened.isEmpty());
            // Enter answers with the default button, which is Cancel.
            view.openLink(url, QString::fromUtf8(row.text));
            QTest::keyClick(shownLinkConfirmation(view), Qt::Key_Return);
            EXPECT_TRUE(opener.opened.isEmpty());
            view.openLink(url, QString::fromUtf8(row.text));
            QAbstractButton *open = linkConfirmationButton(shownLinkConfirmation(view), QStringLiteral("Open"));
            ASSERT_TRUE(open);
            QTest::mouseClick(open, Qt::LeftButton);
            EXPECT_EQ(opener.opened, QList<QUrl>{url});
            break;
        }
        }
    }
}

TEST(MarkdownTextView, OtherSchemesShowTheirTargetWithoutOpening)
{
    RecordingOpener opener;
    MarkdownTextView view(MarkdownEnvironment{}, nullptr, &opener);
    QSignalSpy shown(&view, &MarkdownTextView::linkTargetShown);
    view.openLink(QUrl(QStringLiteral("ftp://example.test/c")));
    view.openLink(QUrl(QStringLiteral("relative/page")));
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.at(0).at(0).toString(), QStringLiteral("ftp://example.test/c"));
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_FALSE(view.linkError());
}

// A click on a Markdown link whose text names another address than its
// target: the person sees the target before anything opens.
TEST(MarkdownTextView, ClickingALinkWhoseTextIsAnotherAddressAsksFirst)
{
    RecordingOpener opener;
    MarkdownEnvironment environment;
    environment.selectableProse = true;
    MarkdownTextView view(environment, nullptr, &opener);
    view.setMarkdown(QStringLiteral("Sign in at [https://bank.test](https://evil.test/login) today."));
    view.resize(400, 100);
    view.show();
    QApplication::processEvents();
    auto *prose = view.findChild<SelectableProseText *>();
    ASSERT_TRUE(prose);
    QTextCursor inLink = prose->document()->find(QStringLiteral("bank"));
    ASSERT_FALSE(inLink.isNull());
    const QPoint at = prose->cursorRect(inLink).center();
    QTest::mouseClick(prose->viewport(), Qt::LeftButton, {}, at);
    QMessageBox *box = shownLinkConfirmation(view);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text().contains(QStringLiteral("https://evil.test/login")));
    EXPECT_TRUE(opener.opened.isEmpty());
    QTest::mouseClick(linkConfirmationButton(box, QStringLiteral("Open")), Qt::LeftButton);
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://evil.test/login"))});
}

TEST(MarkdownTextView, FileLinksOpenOneAtATime)
{
    ScriptedFiles files;
    MarkdownTextView view(MarkdownEnvironment{}, &files);
    view.openLink(QUrl(fileLink));
    EXPECT_TRUE(view.isOpeningLink());
    view.openLink(QUrl(fileLink));
    EXPECT_EQ(files.requested, QStringList{QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")});

    files.pending(AppError(AppError::Kind::notFound, ErrorRecovery::none()));
    EXPECT_FALSE(view.isOpeningLink());
    ASSERT_TRUE(view.linkError());
    EXPECT_EQ(view.linkError()->kind, AppError::Kind::notFound);
    view.dismissLinkError();
    EXPECT_FALSE(view.linkError());

    view.openLink(QUrl(fileLink));
    files.pending(std::nullopt);
    EXPECT_EQ(files.requested.size(), 2);
    EXPECT_FALSE(view.linkError());
}

TEST(MarkdownTextView, FileLinksWithoutReadingRightsShowThePermissionError)
{
    ScriptedFiles files;
    files.readable = false;
    for (MarkdownFileLinks *store :
         {static_cast<MarkdownFileLinks *>(nullptr), static_cast<MarkdownFileLinks *>(&files)}) {
        MarkdownTextView view(MarkdownEnvironment{}, store);
        view.openLink(QUrl(fileLink));
        ASSERT_TRUE(view.linkError());
        EXPECT_EQ(view.linkError()->kind, AppError::Kind::noPermission);
    }
    EXPECT_TRUE(files.requested.isEmpty());
}

TEST(MarkdownTextView, StreamedTextRedrawsOnlyItsTail)
{
    MarkdownEnvironment environment;
    environment.selectableProse = true;
    MarkdownTextView view(environment);
    view.setMarkdown(QStringLiteral("# Plan\n\n```sh\nmake\n```\n\nStep"));
    const QList<QWidget *> before = view.blocksView()->blockViews();
    for (const char16_t *piece : {u" one", u" is done.\n\n- next", u"\n- [x] last"})
        view.appendMarkdown(piece);
    const QList<QWidget *> after = view.blocksView()->blockViews();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after, before);
    view.setMarkdown(QStringLiteral("# Plan"));
    EXPECT_EQ(view.blocksView()->blockViews().size(), 1);
}

} // namespace
} // namespace velko
