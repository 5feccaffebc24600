#pragma once

// The local file a conversation view shows in its preview panel for a file
// inside a message, one file at a time. Only the latest request publishes; a
// file is published only under a byte-cache lease that keeps it on disk while
// shown; nothing is shown or kept once the view's context changed, the holder
// closed the preview, or the file-cache epoch moved (a sign-out).
//
//   preview->open([directory, id, name]() { return directory->localURL(id, name); });
//   ... preview->currentPreviewURL() ...
//   preview->dismiss();                   // the panel closed

#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"

#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QList>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace velko {

class InlineFilePreview : public Model
{
    Q_OBJECT

public:
    using Loader = std::function<vrax::Task<std::optional<QUrl>>()>;

    struct Setup
    {
        std::function<bool()> contextIsCurrent;
        std::function<qint64()> readCacheEpoch;                           // default: FileByteCache::epoch
        std::function<vrax::Task<std::optional<QUuid>>(QList<QUrl>)> pin; // default: the shared cache's lease
        std::function<void(QUuid)> unpin;                                 // default: the shared cache's endLease
    };

    explicit InlineFilePreview(Setup setup);

    // Observed.
    const std::optional<QUrl> &previewURL() const { return m_previewURL; }
    bool isLoading() const { return m_isLoading; }

    bool isCurrent() const;
    // previewURL while the preview is current; nothing otherwise.
    std::optional<QUrl> currentPreviewURL() const;
    // A test that holds the preview weakly: false once it is gone.
    std::function<bool()> currentTest();

    void open(Loader loader);
    void dismiss();
    // The holder's: nothing is shown any more; a closed preview is not reopened.
    void close();

    // The panel's binding: set to nothing, the preview is dismissed.
    void setPanelURL(const std::optional<QUrl> &url);

private:
    static vrax::Task<> request(WeakModel<InlineFilePreview> self, QUuid requestID, Loader loader);

    std::optional<QUrl> m_previewURL;
    bool m_isLoading = false;
    Setup m_setup;
    qint64 m_cacheEpoch = 0;
    std::optional<QUuid> m_lease;
    std::optional<QUuid> m_requestID;
    vrax::TaskHandle<> m_downloadTask;
    bool m_isClosed = false;
};

} // namespace velko
