#include "app/views/transcript/InlineFileView.h"

#include "app/files/FileDirectory.h"

// FilesInspector.h holds a QPointer<QMessageBox>, which needs the class complete.
#include <QtWidgets/QMessageBox>

#include "app/views/components/ScaledFont.h"
#include "app/views/inspector/FileRow.h"
#include "app/views/inspector/FilesInspector.h"
#include "app/views/transcript/TranscriptRow.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

InlineFileView::InlineFileView(QString fileId, QString label, std::shared_ptr<FileDirectory> files, bool canReadFiles,
                               OpenFile openFile, QWidget *parent)
    : QWidget(parent), m_fileId(std::move(fileId)), m_label(std::move(label)), m_files(std::move(files)),
      m_canReadFiles(canReadFiles), m_openFile(std::move(openFile))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    m_button = new QToolButton(this);
    m_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_button->setAutoRaise(true);
    m_button->setIconSize(QSize(16, 16));
    m_button->setFocusPolicy(Qt::StrongFocus);
    ScaledFont::apply(m_button, TextStyle::callout);
    //: Help of a file shown in a message
    m_button->setToolTip(QCoreApplication::translate("InlineFileView", "Open"));
    connect(m_button, &QToolButton::clicked, this, &InlineFileView::open);
    line->addWidget(m_button);
    m_spinner = transcript::spinner(this);
    m_spinner->hide();
    line->addWidget(m_spinner, 0, Qt::AlignVCenter);
    line->addStretch(1);
    column->addLayout(line);
    m_note = transcript::label(QString(), int(TextStyle::caption), true, this);
    m_note->hide();
    column->addWidget(m_note);

    if (m_files) {
        // Redrawn on the next turn when the file's record or download changes.
        const auto redraw = [this]() {
            if (m_refreshQueued)
                return;
            m_refreshQueued = true;
            QTimer::singleShot(0, this, [this]() {
                m_refreshQueued = false;
                refresh();
            });
        };
        connect(m_files.get(), &Model::changed, this, redraw);
        m_files->downloads().watch(m_fileId, this, redraw);
        // The name comes from the file's record when no caption gives it; asked once.
        if (m_label.isEmpty() && m_canReadFiles && m_files->record(m_fileId).isIdle())
            m_files->requestRecords({m_fileId});
    }
    refresh();
}

InlineFileView::~InlineFileView()
{
    if (m_opening)
        m_opening->cancel();
}

QString InlineFileView::nameText() const
{
    return m_button->text();
}

QString InlineFileView::noteText() const
{
    return m_note->isHidden() ? QString() : m_note->text();
}

void InlineFileView::refresh()
{
    std::optional<QString> name;
    std::optional<QString> mimeType;
    if (!m_label.isEmpty())
        name = m_label;
    if (m_files)
        if (const auto info = m_files->record(m_fileId).carriedValue()) {
            if (!name && !info->name.isEmpty())
                name = info->name;
            if (!info->mimeType.isEmpty())
                mimeType = info->mimeType;
        }
    //: Name of a file in a message whose name is not known
    const QString shown = name ? *name : QCoreApplication::translate("InlineFileView", "File");
    m_button->setText(shown);
    m_button->setIcon(FileRow::typeIcon(mimeType, name));
    //: Spoken label of a file in a message; the argument is its name
    m_button->setAccessibleName(QCoreApplication::translate("InlineFileView", "Open %1").arg(shown));
    const bool usable = m_files && m_canReadFiles;
    m_button->setEnabled(usable && !isOpening());
    m_spinner->setVisible(isOpening() || (m_files && m_files->isDownloadInFlight(m_fileId)));

    QString note = m_refusal;
    if (note.isEmpty() && m_files && !isOpening())
        if (const AppError *error = m_files->downloadState(m_fileId).error())
            note = error->title() + QStringLiteral(". ") + error->message();
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
}

void InlineFileView::open()
{
    if (!m_files || !m_canReadFiles || isOpening())
        return;
    m_refusal.clear();
    std::optional<QString> name;
    if (!m_label.isEmpty())
        name = m_label;
    else if (const auto info = m_files->record(m_fileId).carriedValue(); info && !info->name.isEmpty())
        name = info->name;
    m_opening = vrax::spawn(openTask(this, m_files, m_fileId, name));
    refresh();
}

vrax::Task<> InlineFileView::openTask(QPointer<InlineFileView> self, std::shared_ptr<FileDirectory> files,
                                      QString fileId, std::optional<QString> name)
{
    // The directory records what went wrong; the view shows it from there.
    const std::optional<QUrl> local = co_await files->localURL(fileId, name);
    if (!self)
        co_return;
    self->finishOpening(local);
}

void InlineFileView::finishOpening(const std::optional<QUrl> &local)
{
    // The task is over: the handle stays only to say so.
    QTimer::singleShot(0, this, &InlineFileView::refresh);
    if (!local)
        return;
    if (!FilesInspector::isSafeToOpen(local->toLocalFile())) {
        //: Under a file in a message whose content does not open with another application
        m_refusal = QCoreApplication::translate("InlineFileView", "Only pictures, PDFs, text, audio and video open "
                                                                  "with another application.");
        return;
    }
    if (m_openFile)
        m_openFile(*local);
    else
        QDesktopServices::openUrl(*local);
}

} // namespace velko
