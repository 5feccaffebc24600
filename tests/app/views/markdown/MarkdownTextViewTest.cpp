#include "app/views/markdown/MarkdownTextView.h"

#include "app/foundation/service/ExternalLinks.h"
#include "app/views/markdown/MarkdownBlocksView.h"

#include <QtTest/QSignalSpy>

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

TEST(MarkdownTextView, OnlyHttpsLinksReachTheDesktop)
{
    RecordingOpener opener;
    MarkdownTextView view(MarkdownEnvironment{}, nullptr, &opener);
    QSignalSpy shown(&view, &MarkdownTextView::linkTargetShown);
    view.openLink(QUrl(QStringLiteral("HTTPS://example.test/a")));
    for (const char *other : {"http://example.test/b", "mailto:someone@example.test", "file:///etc/passwd",
                              "ftp://example.test/c", "javascript:alert(1)"})
        view.openLink(QUrl(QString::fromUtf8(other)));
    view.openLink(QUrl(QStringLiteral("relative/page")));
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl(QStringLiteral("HTTPS://example.test/a"))});
    ASSERT_EQ(shown.count(), 5);
    EXPECT_EQ(shown.at(0).at(0).toString(), QStringLiteral("http://example.test/b"));
    EXPECT_FALSE(view.linkError());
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
