#include "app/views/markdown/MarkdownTextView.h"

#include "app/conversations/ToolCallReferences.h"
#include "app/foundation/service/ExternalLinks.h"
#include "app/views/markdown/MarkdownBlocksView.h"

#include <QtGui/QCursor>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

namespace velko {

MarkdownTextView::MarkdownTextView(const MarkdownEnvironment &environment, MarkdownFileLinks *files, LinkOpener *links,
                                   QWidget *parent)
    : QWidget(parent), m_environment(environment), m_files(files), m_links(links ? links : &systemLinkOpener())
{
    // Every link and picture inside, whoever draws it, comes here.
    std::weak_ptr<bool> alive = m_alive;
    m_environment.openURL = [this, alive](const QUrl &url, const QString &text) {
        if (!alive.expired())
            openLink(url, text);
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_blocks = new MarkdownBlocksView(0, m_environment, palette().color(QPalette::Text), this);
    layout->addWidget(m_blocks);
    m_spinner = new QProgressBar(this);
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(48, 6);
    //: Accessibility label of a file download spinner
    m_spinner->setAccessibleName(tr("Download"));
    m_spinner->hide();
    layout->addWidget(m_spinner, 0, Qt::AlignLeft | Qt::AlignBottom);
}

void MarkdownTextView::setMarkdown(const QString &text)
{
    showBlocks(m_source.setText(text));
}

void MarkdownTextView::appendMarkdown(QStringView more)
{
    showBlocks(m_source.append(more));
}

void MarkdownTextView::showBlocks(qsizetype firstChanged)
{
    m_blocks->setBlocks(m_source.blocks(), firstChanged);
}

void MarkdownTextView::openLink(const QUrl &url, const QString &text)
{
    const std::optional<QString> fileId = ToolCallReferences::fileId(url.toString());
    if (!fileId) {
        const QString scheme = url.scheme().toLower();
        if (scheme.isEmpty())
            return;
        if (scheme == QLatin1String("https") && !url.host().isEmpty()) {
            if (text.isEmpty() || textShowsTarget(text, url)) {
                openExternalLink(url, *m_links);
                return;
            }
            //: Question before opening a link whose text is not its address; the address follows it
            confirmLink(url, tr("This link leads somewhere other than its text says. Open it?"),
                        [this, url] { openExternalLink(url, *m_links); });
            return;
        }
        // Agent text may hold any address: beyond https, only web and mail
        // links reach the desktop, and only once the person has seen where.
        if (scheme == QLatin1String("http") && !url.host().isEmpty()) {
            //: Question before opening an http link from a message; the address follows it
            confirmLink(url, tr("Open this unencrypted web page?"), [this, url] { m_links->open(url); });
            return;
        }
        if (scheme == QLatin1String("mailto") && !url.path().isEmpty()) {
            //: Question before opening a mail link from a message in the mail app; the address follows it
            confirmLink(url, tr("Open this email link in your mail app?"), [this, url] { m_links->open(url); });
            return;
        }
        // Others are shown, so the person sees where the link pointed.
        const QString target = url.toDisplayString();
        QToolTip::showText(QCursor::pos(), target, this);
        emit linkTargetShown(target);
        return;
    }
    if (!m_files || !m_files->canReadFiles()) {
        showLinkError(AppError(AppError::Kind::noPermission, ErrorRecovery::none()));
        return;
    }
    if (m_openingLink)
        return;
    setOpeningLink(true);
    std::weak_ptr<bool> alive = m_alive;
    m_files->openFile(*fileId, [this, alive](std::optional<AppError> error) {
        if (alive.expired())
            return;
        setOpeningLink(false);
        if (error)
            showLinkError(*error);
    });
}

bool MarkdownTextView::textShowsTarget(const QString &text, const QUrl &url)
{
    const QString shown = text.trimmed();
    if (shown.isEmpty())
        return false;
    QUrl read(shown, QUrl::StrictMode);
    if (read.isValid() && read.scheme().isEmpty())
        read = QUrl(url.scheme() + QStringLiteral("://") + shown, QUrl::StrictMode);
    const auto normal = [](const QUrl &address) {
        return address.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
    };
    return read.isValid() && normal(read) == normal(url);
}

void MarkdownTextView::confirmLink(const QUrl &url, const QString &question, std::function<void()> open)
{
    if (m_confirmation)
        m_confirmation->deleteLater();
    // The exact address the desktop gets: look-alike or right-to-left
    // characters show encoded, the host as it is registered.
    const QString target = url.toString(QUrl::FullyEncoded);
    m_confirmation = new QMessageBox(QMessageBox::Question, question, question + QStringLiteral("\n\n") + target,
                                     QMessageBox::NoButton, this);
    m_confirmation->setTextFormat(Qt::PlainText);
    //: Button that opens a link from a message after the person saw its address
    QPushButton *openButton = m_confirmation->addButton(tr("Open"), QMessageBox::AcceptRole);
    //: Button
    QPushButton *cancel = m_confirmation->addButton(tr("Cancel"), QMessageBox::RejectRole);
    m_confirmation->setDefaultButton(cancel);
    m_confirmation->setEscapeButton(cancel);
    m_confirmation->setWindowModality(Qt::WindowModal);
    QMessageBox *box = m_confirmation;
    connect(box, &QMessageBox::finished, this, [box, openButton, open = std::move(open)] {
        if (box->clickedButton() == openButton)
            open();
        box->deleteLater();
    });
    box->open();
}

void MarkdownTextView::setOpeningLink(bool opening)
{
    m_openingLink = opening;
    m_spinner->setVisible(opening);
}

void MarkdownTextView::showLinkError(const AppError &error)
{
    m_linkError = error;
    if (m_alert)
        m_alert->deleteLater();
    m_alert = new QMessageBox(QMessageBox::Warning, error.title(), error.title(), QMessageBox::NoButton, this);
    m_alert->setInformativeText(error.message());
    //: Button
    m_alert->addButton(tr("OK"), QMessageBox::RejectRole);
    m_alert->setWindowModality(Qt::WindowModal);
    connect(m_alert, &QMessageBox::finished, this, [this] { m_linkError.reset(); });
    m_alert->open();
}

void MarkdownTextView::dismissLinkError()
{
    if (m_alert)
        m_alert->reject();
    m_linkError.reset();
}

} // namespace velko
