#include "app/platform/linux/SystemWorkspaceThumbnails.h"

#include "sdk/core/async/CancellationError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QMetaObject>
#include <QtCore/QMimeDatabase>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtPdf/QPdfDocument>

namespace velko {

namespace {

// Bytes of a text file read for its thumbnail.
constexpr qint64 textPreviewBytes = 4096;

std::optional<QImage> pictureThumbnail(const QString &path, const QSize &pixels)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize source = reader.size();
    if (!source.isValid() || qint64(source.width()) * source.height() > SystemWorkspaceThumbnails::maximumSourcePixels)
        return std::nullopt;
    QSize target = source.scaled(pixels, Qt::KeepAspectRatio);
    if (target.width() > source.width() || target.height() > source.height())
        target = source;
    reader.setScaledSize(target.expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> pdfThumbnail(const QString &path, const QSize &pixels)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
        return std::nullopt;
    const QSize target = document.pagePointSize(0).scaled(QSizeF(pixels), Qt::KeepAspectRatio).toSize();
    if (target.isEmpty())
        return std::nullopt;
    QImage image = document.render(0, target);
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> textThumbnail(const QString &path, const QSize &pixels)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(file.read(textPreviewBytes));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font;
    font.setPixelSize(qMax(4, pixels.height() / 10));
    painter.setFont(font);
    painter.setPen(Qt::black);
    const int margin = qMax(1, pixels.width() / 16);
    painter.drawText(QRect(QPoint(0, 0), pixels).adjusted(margin, margin, -margin, -margin),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, text);
    painter.end();
    return image;
}

} // namespace

SystemWorkspaceThumbnails::SystemWorkspaceThumbnails() : m_pool(std::make_shared<vrax::WorkerPool>(decoderCount)) {}

SystemWorkspaceThumbnails::~SystemWorkspaceThumbnails()
{
    const auto requests = std::exchange(m_requests, {});
    for (const auto &request : requests)
        request->waiter->fulfil(std::nullopt);
}

std::optional<QImage> SystemWorkspaceThumbnails::decode(const QString &path, const QSize &pixels,
                                                        const vrax::CancellationToken &cancel)
{
    if (cancel.isCancelled() || pixels.isEmpty())
        return std::nullopt;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (type.name().startsWith(QStringLiteral("image/")))
        return pictureThumbnail(path, pixels);
    if (type.inherits(QStringLiteral("application/pdf")))
        return pdfThumbnail(path, pixels);
    if (type.inherits(QStringLiteral("text/plain")))
        return textThumbnail(path, pixels);
    return std::nullopt;
}

vrax::Task<std::optional<QImage>> SystemWorkspaceThumbnails::image(QUrl url, QSizeF size, qreal scale, QUuid requestID)
{
    if (!url.isLocalFile() || size.isEmpty())
        co_return std::nullopt;
    cancel(requestID); // one waiter per request id
    auto made = vrax::makePromise<std::optional<QImage>>();
    auto request = std::make_shared<Request>();
    request->waiter = std::make_shared<vrax::Promise<std::optional<QImage>>>(std::move(made.first));
    m_requests.insert(requestID, request);
    const QSize pixels = (size * qMax<qreal>(scale, 1)).toSize().expandedTo(QSize(1, 1));
    request->decoding = vrax::spawn(run(this, requestID, url.toLocalFile(), pixels));
    std::optional<QImage> image;
    try {
        image = co_await std::move(made.second);
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (const std::exception &) {
        image.reset(); // the generator went away
    }
    co_return image;
}

vrax::Task<> SystemWorkspaceThumbnails::run(SystemWorkspaceThumbnails *self, QUuid requestID, QString path,
                                            QSize pixels)
{
    auto job = [path, pixels](const vrax::CancellationToken &cancel) { return decode(path, pixels, cancel); };
    std::optional<QImage> image;
    try {
        image = co_await self->m_pool->run(job);
    } catch (const vrax::CancellationError &) {
        co_return; // cancel() has answered the waiter
    } catch (const std::exception &) {
        image.reset();
    }
    self->complete(requestID, std::move(image));
}

void SystemWorkspaceThumbnails::complete(const QUuid &requestID, std::optional<QImage> image)
{
    const auto request = m_requests.take(requestID);
    if (!request)
        return; // cancelled first
    request->waiter->fulfil(std::move(image));
    // The request holds this very task: let it go once the task has ended.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [request]() {}, Qt::QueuedConnection);
}

void SystemWorkspaceThumbnails::cancel(const QUuid &requestID)
{
    const auto request = m_requests.take(requestID);
    if (!request)
        return;
    request->waiter->fulfil(std::nullopt);
    request->decoding.cancel();
}

} // namespace velko
