#include "app/views/inspector/FileRow.h"

#include "app/files/DownloadState.h"
#include "app/files/FileDirectory.h"
#include "app/views/components/ErrorActionsView.h"
#include "app/views/components/MetadataLine.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/inspector/FileDragData.h"
#include "app/views/inspector/LoadStateRows.h"
#include "app/views/inspector/MiddleElidedLabel.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QMimeDatabase>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

bool fileRowNotFound(const AppError *error)
{
    return error && error->kind == AppError::Kind::notFound;
}

QString fileRowSizeText(qint64 bytes)
{
    if (bytes == 0)
        //: Files pane: a file of no bytes
        return FileRow::tr("Zero bytes");
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

QString FileRow::originText(ConversationFile::Origin origin)
{
    if (origin == ConversationFile::Origin::attached)
        //: Files pane: file origin
        return tr("You attached");
    //: Files pane: file origin
    return tr("Created by an agent");
}

QIcon FileRow::typeIcon(const std::optional<QString> &mimeType, const std::optional<QString> &name)
{
    const QMimeDatabase database;
    QMimeType type;
    if (mimeType && !mimeType->isEmpty())
        type = database.mimeTypeForName(*mimeType);
    if (!type.isValid() && name && !name->isEmpty() && !QFileInfo(*name).suffix().isEmpty())
        type = database.mimeTypeForFile(*name, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        type = database.mimeTypeForName(QStringLiteral("application/octet-stream"));
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon;
}

FileRow::FileRow(ConversationFile file, std::shared_ptr<FileDirectory> store, bool canReadFiles,
                 std::function<void()> retryDownload, QWidget *parent)
    : QWidget(parent), m_file(std::move(file)), m_store(std::move(store)), m_canReadFiles(canReadFiles),
      m_retryDownload(std::move(retryDownload))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (m_store) {
        const auto redraw = [this]() {
            if (m_rebuildQueued)
                return;
            m_rebuildQueued = true;
            QTimer::singleShot(0, this, [this]() {
                m_rebuildQueued = false;
                rebuild();
            });
        };
        connect(m_store.get(), &Model::changed, this, redraw);
        m_store->downloads().watch(m_file.id, this, redraw);
    }
    rebuild();
}

std::optional<QString> FileRow::displayName() const
{
    if (m_file.knownName && !m_file.knownName->isEmpty())
        return m_file.knownName;
    if (m_store) {
        if (const auto info = m_store->record(m_file.id).carriedValue(); info && !info->name.isEmpty())
            return info->name;
    }
    return std::nullopt;
}

std::optional<QString> FileRow::displayMimeType() const
{
    if (m_file.knownMimeType && !m_file.knownMimeType->isEmpty())
        return m_file.knownMimeType;
    if (m_store) {
        if (const auto info = m_store->record(m_file.id).carriedValue(); info && !info->mimeType.isEmpty())
            return info->mimeType;
    }
    return std::nullopt;
}

bool FileRow::isGone() const
{
    if (!m_store)
        return false;
    return fileRowNotFound(m_store->record(m_file.id).error())
           || fileRowNotFound(m_store->downloadState(m_file.id).error());
}

QMimeData *FileRow::makeDragData() const
{
    return new FileDragData(m_file.id, displayName().value_or(QString()), displayMimeType(), m_store);
}

QString FileRow::nameText() const
{
    return m_name ? m_name->text() : QString();
}

QString FileRow::captionText() const
{
    return m_caption ? QString(m_caption->text()).replace(QChar::Nbsp, QLatin1Char(' ')) : QString();
}

void FileRow::rebuild()
{
    delete m_content;
    m_recordRetry = nullptr;
    m_spinner = nullptr;
    m_content = new QWidget(this);
    m_layout->addWidget(m_content);
    const double s = contentTextScale(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, int(2 * s), 0, int(2 * s));
    column->setSpacing(int(6 * s));

    const LoadState<FileInfo> record = m_store ? m_store->record(m_file.id) : LoadState<FileInfo>();
    const DownloadState download = m_store ? m_store->downloadState(m_file.id) : DownloadState();
    const std::optional<QString> name = displayName();
    const bool gone = isGone();
    const std::optional<AppError> downloadFailure = download.isFailed() && !fileRowNotFound(download.error())
                                                        ? std::optional<AppError>(*download.error())
                                                        : std::nullopt;
    const bool recordFailedBare = record.isFailed() && !record.carriedValue() && !name;

    auto *main = new QHBoxLayout;
    main->setSpacing(int(10 * s));
    const int iconSize = int(28 * s);
    auto *icon = new QLabel(m_content);
    icon->setFixedSize(iconSize, iconSize);
    icon->setPixmap(typeIcon(displayMimeType(), name).pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
    if (gone) {
        auto *faded = new QGraphicsOpacityEffect(icon);
        faded->setOpacity(0.4);
        icon->setGraphicsEffect(faded);
    }
    main->addWidget(icon, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    //: Fallback name of a downloaded file
    const QString shownName = name.value_or(tr("File"));
    // One line cut in the middle (the extension stays in sight); two wrapped lines at a larger text scale.
    m_name = s > 1.0 ? new QLabel(m_content) : new MiddleElidedLabel(m_content);
    ScaledFont::apply(m_name, TextStyle::body);
    // While the record loads, the fallback name stands in as a faint placeholder.
    const bool redacted = !name && record.isLoading();
    m_name->setText(redacted ? QString() : shownName);
    m_name->setAccessibleName(shownName);
    m_name->setToolTip(name.value_or(QString()));
    if (gone || redacted)
        m_name->setForegroundRole(QPalette::PlaceholderText);
    if (s > 1.0) {
        m_name->setWordWrap(true);
        m_name->setMaximumHeight(m_name->fontMetrics().lineSpacing() * 2 + 2);
    }
    texts->addWidget(m_name);

    if (gone) {
        //: Files pane caption for a file whose bytes are gone
        m_caption = new QLabel(tr("No longer stored"), m_content);
    } else if (download.isFailed()) {
        //: Files pane caption after a failed download
        m_caption = new QLabel(tr("Couldn't download: %1").arg(download.error()->title()), m_content);
    } else if (recordFailedBare) {
        const AppError &error = *record.error();
        //: Files pane caption when the file's record failed to load
        m_caption = new QLabel(tr("Couldn't load: %1").arg(error.title()), m_content);
    } else {
        std::optional<qint64> size = m_file.knownSize;
        if (!size)
            if (const auto info = record.carriedValue())
                size = info->sizeBytes;
        m_caption = new MetadataLine({originText(m_file.origin), size ? fileRowSizeText(*size) : QString()},
                                     m_file.date, m_content);
    }
    m_caption->setWordWrap(true);
    m_caption->setForegroundRole(QPalette::PlaceholderText);
    ScaledFont::apply(m_caption, TextStyle::caption);
    texts->addWidget(m_caption);
    if (recordFailedBare && !gone && !download.isFailed()) {
        const AppError &error = *record.error();
        if (error.kind == AppError::Kind::noPermission)
            texts->addWidget(errorMessageText(error, TextStyle::caption, m_content));
        if (m_canReadFiles && m_store && m_store->hasRetryableFailure(m_file.id)) {
            //: Error recovery
            m_recordRetry = new QPushButton(tr("Try Again"), m_content);
            m_recordRetry->setFlat(true);
            ScaledFont::apply(m_recordRetry, TextStyle::caption);
            const std::weak_ptr<FileDirectory> weak = m_store;
            const QString id = m_file.id;
            connect(m_recordRetry, &QPushButton::clicked, this, [weak, id]() {
                if (const auto store = weak.lock())
                    store->requestRecords({id});
            });
            texts->addWidget(m_recordRetry, 0, Qt::AlignLeft);
        }
    }
    main->addLayout(texts, 1);
    if (download.kind() == DownloadState::Kind::downloading) {
        m_spinner = loadStateSpinner(m_content);
        m_spinner->setMaximumWidth(28);
        //: Accessibility label of a file download spinner
        m_spinner->setAccessibleName(tr("Downloading"));
        main->addWidget(m_spinner, 0, Qt::AlignVCenter);
    }
    column->addLayout(main);

    if (downloadFailure) {
        column->addWidget(errorMessageText(*downloadFailure, TextStyle::caption, m_content));
        column->addWidget(new ErrorActionsView(*downloadFailure, true,
                                               m_canReadFiles ? m_retryDownload : std::function<void()>(),
                                               ErrorViewEnvironment(), m_content));
    }
    setAccessibleName(shownName + QStringLiteral(", ") + captionText());
}

} // namespace velko
