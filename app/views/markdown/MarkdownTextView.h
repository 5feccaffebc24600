#pragma once

// The one view through which the application shows Markdown: agent replies
// (the live one too), decision cards, inbox items and reviews. It parses its
// text into blocks, lets MarkdownBlocksView draw them, and decides what a
// click on a link does:
// - a link or picture that points at a platform file opens the file in an
//   artifact window through MarkdownFileLinks (one at a time, with a spinner
//   while it downloads, an alert when it fails or may not be read);
// - an https link goes to the browser through the link guard, at once when
//   its text is its address (or it is a picture), after the person confirms
//   its whole target when the text says something else;
// - an http or mailto link goes to the desktop only after the person
//   confirms its whole target: agent text may point anywhere;
// - any other link opens nothing: its address is shown as a tooltip and
//   reported by linkTargetShown, so the person can see where it pointed.
//
//   auto *reply = new MarkdownTextView(environment, files);
//   reply->setMarkdown(text);          // whole text
//   reply->appendMarkdown(delta);      // streamed: only the changed tail is redrawn

#include "app/conversations/MarkdownSource.h"
#include "app/foundation/service/AppError.h"
#include "app/views/markdown/MarkdownEnvironment.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QMessageBox;
class QProgressBar;

namespace velko {

class LinkOpener;
class MarkdownBlocksView;

// What the Markdown text view needs of the workspace's files
// (WorkspaceMarkdownFileLinks: the workspace's FileDirectory).
class MarkdownFileLinks
{
public:
    virtual ~MarkdownFileLinks() = default;
    // Whether the signed-in key may read files.
    virtual bool canReadFiles() const = 0;
    // Downloads a platform file and opens it in an artifact window; `done`
    // is called once, with the error when it could not be opened.
    virtual void openFile(const QString &fileId, std::function<void(std::optional<AppError>)> done) = 0;
};

class MarkdownTextView : public QWidget
{
    Q_OBJECT
public:
    // `files` is none outside a workspace; `links` defaults to the browser.
    MarkdownTextView(const MarkdownEnvironment &environment, MarkdownFileLinks *files = nullptr,
                     LinkOpener *links = nullptr, QWidget *parent = nullptr);

    void setMarkdown(const QString &text);
    void appendMarkdown(QStringView more);
    const QString &markdown() const { return m_source.text(); }

    // What a click on the link does (see above); `text` is what the person
    // clicked on, empty for a picture.
    void openLink(const QUrl &url, const QString &text = QString());
    // Whether the link's text shows where it leads: the address itself, or
    // it without the scheme ("example.com/a" for "https://example.com/a").
    static bool textShowsTarget(const QString &text, const QUrl &url);

    bool isOpeningLink() const { return m_openingLink; }
    // The error shown in the alert, while it is shown.
    const std::optional<AppError> &linkError() const { return m_linkError; }
    void dismissLinkError();

    MarkdownBlocksView *blocksView() const { return m_blocks; }

signals:
    void linkTargetShown(const QString &target);

private:
    void showBlocks(qsizetype firstChanged);
    void showLinkError(const AppError &error);
    // Asks the person, in a window-modal box that shows the whole target,
    // before `open` runs.
    void confirmLink(const QUrl &url, const QString &question, std::function<void()> open);
    void setOpeningLink(bool opening);

    MarkdownEnvironment m_environment;
    MarkdownFileLinks *m_files;
    LinkOpener *m_links;
    MarkdownSource m_source;
    MarkdownBlocksView *m_blocks = nullptr;
    QProgressBar *m_spinner = nullptr;
    QPointer<QMessageBox> m_alert;
    QPointer<QMessageBox> m_confirmation;
    std::optional<AppError> m_linkError;
    bool m_openingLink = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velko
