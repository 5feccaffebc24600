#pragma once

// Thumbnails decoded on a bounded worker pool (two at a time), never on the
// main thread: QImageReader scaled while decoding and under an allocation
// limit for pictures, QtPdf for the first page of a PDF, the first lines of a
// text file rendered into an image. Any other file gets no thumbnail.

#include "app/platform/WorkspaceThumbnailGenerating.h"

#include "sdk/core/async/Promise.h"
#include "sdk/core/async/TaskHandle.h"
#include "sdk/core/async/WorkerPool.h"

#include <QtCore/QHash>

#include <memory>

namespace velko {

class SystemWorkspaceThumbnails : public WorkspaceThumbnailGenerating
{
public:
    // Decoding jobs that run at once.
    static constexpr int decoderCount = 2;
    // The largest picture decoded, in pixels before scaling.
    static constexpr qint64 maximumSourcePixels = 100'000'000;

    SystemWorkspaceThumbnails();
    ~SystemWorkspaceThumbnails() override;

    vrax::Task<std::optional<QImage>> image(QUrl url, QSizeF size, qreal scale, QUuid requestID) override;
    void cancel(const QUuid &requestID) override;

    // The decoding itself, on the calling thread: what the pool runs.
    static std::optional<QImage> decode(const QString &path, const QSize &pixels,
                                        const vrax::CancellationToken &cancel);

private:
    struct Request
    {
        std::shared_ptr<vrax::Promise<std::optional<QImage>>> waiter;
        vrax::TaskHandle<> decoding;
    };
    static vrax::Task<> run(SystemWorkspaceThumbnails *self, QUuid requestID, QString path, QSize pixels);
    void complete(const QUuid &requestID, std::optional<QImage> image);

    std::shared_ptr<vrax::WorkerPool> m_pool;
    QHash<QUuid, std::shared_ptr<Request>> m_requests;
};

} // namespace velko
