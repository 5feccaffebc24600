#include "app/views/composer/DraftAttachmentChip.h"

#include "app/views/components/ErrorActionsView.h"
#include "app/views/components/ErrorExplanationButton.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/components/SymbolIcon.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QMimeDatabase>
#include <QtCore/QTimer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QIcon>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace velko {

namespace {

constexpr char chipContext[] = "DraftAttachmentChip";
constexpr int chipThumbnailPixels = 96;

// Thumbnails of attached pictures by file, made once per file for the process.
QHash<QString, QPixmap> &chipThumbnailCache()
{
    static QHash<QString, QPixmap> cache;
    return cache;
}

std::optional<QPixmap> chipThumbnail(const DraftAttachment &attachment)
{
    if (!attachment.source || !attachment.mimeType.startsWith(QLatin1String("image/")))
        return std::nullopt;
    auto &cache = chipThumbnailCache();
    if (const auto found = cache.constFind(*attachment.source); found != cache.constEnd())
        return *found;
    QImageReader reader(*attachment.source);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(256);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > chipThumbnailPixels || size.height() > chipThumbnailPixels))
        reader.setScaledSize(size.scaled(chipThumbnailPixels, chipThumbnailPixels, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    const QPixmap pixmap = QPixmap::fromImage(image);
    cache.insert(*attachment.source, pixmap);
    return pixmap;
}

// The type's icon from the desktop theme, else a plain page.
QPixmap chipTypeIcon(const QString &mimeType, int size, const QColor &ink)
{
    const QMimeDatabase types;
    QMimeType type = types.mimeTypeForName(mimeType);
    if (!type.isValid())
        type = types.mimeTypeForName(QStringLiteral("application/octet-stream"));
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (!icon.isNull())
        return icon.pixmap(size, size);
    QPixmap page(size, size);
    page.fill(Qt::transparent);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = size * 0.7;
    const qreal h = size * 0.86;
    const QRectF sheet((size - w) / 2, (size - h) / 2, w, h);
    const qreal fold = w * 0.3;
    QPainterPath path;
    path.moveTo(sheet.topLeft());
    path.lineTo(sheet.right() - fold, sheet.top());
    path.lineTo(sheet.right(), sheet.top() + fold);
    path.lineTo(sheet.bottomRight());
    path.lineTo(sheet.bottomLeft());
    path.closeSubpath();
    QColor fill = ink;
    fill.setAlphaF(0.08);
    painter.setBrush(fill);
    QColor line = ink;
    line.setAlphaF(0.45);
    painter.setPen(QPen(line, 1));
    painter.drawPath(path);
    painter.drawLine(QPointF(sheet.right() - fold, sheet.top()), QPointF(sheet.right() - fold, sheet.top() + fold));
    painter.drawLine(QPointF(sheet.right() - fold, sheet.top() + fold), QPointF(sheet.right(), sheet.top() + fold));
    return page;
}

// A small turning arc while the file uploads.
class ChipSpinner : public QWidget
{
public:
    explicit ChipSpinner(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(14, 14);
        //: Accessibility label of a spinner
        setAccessibleName(QCoreApplication::translate(chipContext, "In Progress", "Accessibility label of a spinner"));
        m_timer.setInterval(80);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this]() {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ink = palette().color(QPalette::WindowText);
        ink.setAlphaF(0.6);
        painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

QString chipFormattedSize(qint64 bytes)
{
    if (bytes == 0)
        return QCoreApplication::translate(chipContext, "Zero KB", "Size of an empty attachment");
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace

DraftAttachmentChip::DraftAttachmentChip(DraftAttachment attachment, ErrorViewEnvironment errors, QWidget *parent)
    : QFrame(parent), m_attachment(std::move(attachment)), m_errors(std::move(errors))
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *outer = new QVBoxLayout(this);
    auto *row = new QHBoxLayout();
    outer->addLayout(row);

    m_thumbnail = new QLabel(this);
    m_thumbnail->setScaledContents(true);
    m_thumbnail->setAccessibleName(QString());
    row->addWidget(m_thumbnail);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(0);
    m_name = new QLabel(this);
    ScaledFont::apply(m_name, TextStyle::callout);
    texts->addWidget(m_name);
    auto *statusRow = new QHBoxLayout();
    statusRow->setSpacing(4);
    m_statusSymbol = new QLabel(this);
    statusRow->addWidget(m_statusSymbol);
    m_status = new QLabel(this);
    ScaledFont::apply(m_status, TextStyle::caption2);
    statusRow->addWidget(m_status);
    statusRow->addStretch(1);
    texts->addLayout(statusRow);
    row->addLayout(texts);

    m_spinner = new ChipSpinner(this);
    row->addWidget(m_spinner);

    m_remove = new QToolButton(this);
    m_remove->setAutoRaise(true);
    m_remove->setFocusPolicy(Qt::TabFocus);
    //: Button that removes an attachment from the draft
    m_remove->setToolTip(
        QCoreApplication::translate(chipContext, "Remove", "Button that removes an attachment from the draft"));
    QObject::connect(m_remove, &QToolButton::clicked, this, [this]() {
        if (remove)
            remove();
    });
    row->addWidget(m_remove);
    refresh();
}

DraftAttachmentChip::~DraftAttachmentChip() = default;

double DraftAttachmentChip::scale() const
{
    return contentTextScale(this);
}

void DraftAttachmentChip::setAttachment(const DraftAttachment &attachment)
{
    if (attachment == m_attachment)
        return;
    const bool wasFailed = m_attachment.state.is<DraftAttachment::State::Failed>();
    m_attachment = attachment;
    if (!m_attachment.state.is<DraftAttachment::State::Failed>() || !wasFailed)
        m_announcedFailure = false;
    refresh();
}

bool DraftAttachmentChip::offersRetry() const
{
    const auto *failed = m_attachment.state.getIf<DraftAttachment::State::Failed>();
    if (!failed || !m_attachment.source || failed->error.kind == AppError::Kind::payloadTooLarge)
        return false;
    const ErrorRecovery &recovery = failed->error.recovery;
    return recovery.kind() == ErrorRecovery::Kind::retry || recovery.kind() == ErrorRecovery::Kind::retryAfter
           || failed->error.kind == AppError::Kind::mfaRequired;
}

QString DraftAttachmentChip::statusText() const
{
    if (m_attachment.state.is<DraftAttachment::State::Uploaded>())
        return chipFormattedSize(m_attachment.sizeBytes);
    if (m_attachment.state.is<DraftAttachment::State::Uploading>())
        //: Attachment chip status
        return QCoreApplication::translate(chipContext, "Uploading…", "Attachment chip status");
    return m_attachment.state.getIf<DraftAttachment::State::Failed>()->error.title();
}

QPixmap DraftAttachmentChip::preview() const
{
    return m_thumbnail->pixmap();
}

void DraftAttachmentChip::refresh()
{
    const double s = scale();
    auto *outer = static_cast<QVBoxLayout *>(layout());
    outer->setContentsMargins(int(std::lround(8 * s)), int(std::lround(5 * s)), int(std::lround(8 * s)),
                              int(std::lround(5 * s)));
    outer->setSpacing(int(std::lround(6 * s)));
    static_cast<QHBoxLayout *>(outer->itemAt(0)->layout())->setSpacing(int(std::lround(6 * s)));

    const int side = int(std::lround(24 * s));
    m_thumbnail->setFixedSize(side, side);
    const QColor ink = palette().color(QPalette::WindowText);
    if (const auto thumbnail = chipThumbnail(m_attachment)) {
        m_thumbnail->setPixmap(*thumbnail);
        m_showsThumbnail = true;
    } else {
        m_thumbnail->setPixmap(chipTypeIcon(m_attachment.mimeType, side * 2, ink));
        m_showsThumbnail = false;
    }

    const int nameWidth = int(std::lround(180 * s));
    m_name->setText(m_name->fontMetrics().elidedText(m_attachment.filename, Qt::ElideMiddle, nameWidth));
    m_name->setMaximumWidth(nameWidth);
    m_name->setToolTip(m_attachment.filename);

    const auto *failed = m_attachment.state.getIf<DraftAttachment::State::Failed>();
    m_status->setText(statusText());
    QPalette statusColours = m_status->palette();
    QColor secondary = ink;
    if (!failed)
        secondary.setAlphaF(0.6);
    statusColours.setColor(QPalette::WindowText, secondary);
    m_status->setPalette(statusColours);
    if (failed) {
        ScaledFont::apply(m_status, TextStyle::caption);
        m_status->setToolTip(failed->error.message());
        m_statusSymbol->setPixmap(symbolIcon(failed->error.symbolName(), QColor(0xD7, 0x26, 0x2A), 12).pixmap(12, 12));
        m_statusSymbol->show();
    } else {
        ScaledFont::apply(m_status, TextStyle::caption2);
        m_status->setToolTip(QString());
        m_statusSymbol->hide();
    }
    m_spinner->setVisible(m_attachment.state.is<DraftAttachment::State::Uploading>());

    if (failed) {
        if (!m_explanation) {
            m_explanation = new ErrorExplanationButton(failed->error, this);
            static_cast<QHBoxLayout *>(outer->itemAt(0)->layout())->insertWidget(3, m_explanation);
        } else {
            m_explanation->setError(failed->error);
        }
        const auto retryAction = [this]() {
            if (retry)
                retry();
        };
        if (!m_errorActions) {
            m_errorActions =
                new ErrorActionsView(failed->error, /*wraps=*/true,
                                     offersRetry() ? ErrorActionsView::Retry(retryAction) : nullptr, m_errors, this);
            ScaledFont::apply(m_errorActions, TextStyle::caption);
            outer->addWidget(m_errorActions);
        } else {
            m_errorActions->setError(failed->error);
        }
        if (!m_announcedFailure && announce && isVisible()) {
            m_announcedFailure = true;
            //: VoiceOver announcement when an attachment failed to upload
            announce(QCoreApplication::translate(chipContext, "%1 didn't upload: %2",
                                                 "VoiceOver announcement when an attachment failed to upload")
                         .arg(m_attachment.filename, failed->error.title()));
        }
    } else {
        delete m_explanation;
        m_explanation = nullptr;
        delete m_errorActions;
        m_errorActions = nullptr;
    }

    const int removeSide = int(std::lround(22 * s));
    m_remove->setIcon(
        symbolIcon(QStringLiteral("xmark.circle.fill"), QColor(ink.red(), ink.green(), ink.blue(), 140), removeSide));
    m_remove->setIconSize(QSize(removeSide - 6, removeSide - 6));
    m_remove->setMinimumSize(removeSide, removeSide);
    //: Accessibility label of the remove-attachment button
    m_remove->setAccessibleName(
        QCoreApplication::translate(chipContext, "Remove %1", "Accessibility label of the remove-attachment button")
            .arg(m_attachment.filename));
    setAccessibleName(m_attachment.filename);
    setAccessibleDescription(statusText());
    adjustSize();
    update();
}

void DraftAttachmentChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.07);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    const qreal radius = 10 * scale();
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void DraftAttachmentChip::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    if (quickLook) {
        //: File action
        menu.addAction(QCoreApplication::translate(chipContext, "Quick Look", "File action"), this, [this]() {
            if (quickLook)
                quickLook();
        });
    }
    menu.addAction(
        QCoreApplication::translate(chipContext, "Remove", "Button that removes an attachment from the draft"), this,
        [this]() {
            if (remove)
                remove();
        });
    menu.exec(event->globalPos());
}

void DraftAttachmentChip::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (quickLook)
        quickLook();
    QFrame::mouseDoubleClickEvent(event);
}

void DraftAttachmentChip::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

} // namespace velko
