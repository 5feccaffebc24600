#include "app/views/markdown/MarkdownTextView.h"

#include "app/conversations/ToolCallReferences.h"
#include "app/foundation/service/ExternalLinks.h"
#include "app/views/markdown/MarkdownBlocksView.h"

#include <QtGui/QCursor>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

namespace velko {

MarkdownTextView::MarkdownTextView(const MarkdownEnvironment &environment, MarkdownFileLinks *files, LinkOpener *links,
                                   QWidget *parent)
    : QWidget(parent), m_environment(environment), m_files(files), m_links(links ? links : &systemLinkOpener())
{
    // Every link and picture inside, whoever draws it, comes here.
    std::weak_ptr<bool> alive = m_alive;
    m_environment.openURL = [this, alive](const QUrl &url) {
        if (!alive.expired())
            openLink(url);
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

void MarkdownTextView::openLink(const QUrl &url)
{
    const std::optional<QString> fileId = ToolCallReferences::fileId(url.toString());
    if (!fileId) {
        if (url.scheme().isEmpty())
            return;
        if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
            openExternalLink(url, *m_links);
            return;
        }
        // Agent text may hold any address: only https reaches the desktop.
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
