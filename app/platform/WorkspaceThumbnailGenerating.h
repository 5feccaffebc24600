#pragma once

// Makes thumbnails of local files for the company-file picker: a picture
// scaled to the row, the first page of a PDF, the first lines of a text file.
// Never a type icon: a file of another kind gets no thumbnail.
//
//   std::optional<QImage> image = co_await generator.image(url, QSizeF(40, 40), 2, requestID);
//   generator.cancel(requestID);          // the waiter gets nothing
//
// Every waiter is resumed exactly once, with the image or with nothing.
// Main thread; the decoding itself never runs there.

#include "sdk/core/async/Task.h"

#include <QtCore/QSizeF>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtGui/QImage>

#include <optional>

namespace velko {

class WorkspaceThumbnailGenerating
{
public:
    virtual ~WorkspaceThumbnailGenerating() = default;

    // `size` in points, `scale` the display's pixels per point.
    virtual vrax::Task<std::optional<QImage>> image(QUrl url, QSizeF size, qreal scale, QUuid requestID) = 0;
    virtual void cancel(const QUuid &requestID) = 0;
};

} // namespace velko
