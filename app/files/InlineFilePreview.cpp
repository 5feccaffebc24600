#include "app/files/InlineFilePreview.h"

#include "app/files/FileByteCache.h"

namespace velko {

InlineFilePreview::InlineFilePreview(Setup setup) : m_setup(std::move(setup))
{
    if (!m_setup.readCacheEpoch)
        m_setup.readCacheEpoch = []() { return FileByteCache::epoch(); };
    if (!m_setup.pin)
        m_setup.pin = [](QList<QUrl> urls) { return FileByteCache::leaseShared(std::move(urls)); };
    if (!m_setup.unpin)
        m_setup.unpin = [](QUuid id) {
            if (auto cache = FileByteCache::shared())
                cache->endLease(id);
        };
    m_cacheEpoch = m_setup.readCacheEpoch();
}

bool InlineFilePreview::isCurrent() const
{
    if (m_isClosed || m_setup.readCacheEpoch() != m_cacheEpoch)
        return false;
    return !m_setup.contextIsCurrent || m_setup.contextIsCurrent();
}

std::optional<QUrl> InlineFilePreview::currentPreviewURL() const
{
    return isCurrent() ? m_previewURL : std::nullopt;
}

std::function<bool()> InlineFilePreview::currentTest()
{
    std::weak_ptr<Model> weak = weak_from_this();
    return [weak]() {
        auto model = std::static_pointer_cast<InlineFilePreview>(weak.lock());
        return model && model->isCurrent();
    };
}

void InlineFilePreview::open(Loader loader)
{
    if (!isCurrent())
        return;
    m_downloadTask.cancel();
    const QUuid requestID = QUuid::createUuid();
    m_requestID = requestID;
    setIfChanged(m_isLoading, true);
    m_downloadTask = spawnWeak(this, &InlineFilePreview::request, requestID, std::move(loader));
}

vrax::Task<> InlineFilePreview::request(WeakModel<InlineFilePreview> self, QUuid requestID, Loader loader)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    const auto stillWanted = [&self, &token, requestID]() {
        auto preview = self.lock();
        return preview && preview->isCurrent() && preview->m_requestID == requestID && !token.isCancelled();
    };
    if (!stillWanted())
        co_return;
    const std::optional<QUrl> url = co_await loader();
    if (!stillWanted())
        co_return;
    const auto finish = [&self, requestID]() {
        auto preview = self.lock();
        if (!preview || preview->m_requestID != requestID)
            return;
        preview->m_requestID.reset();
        preview->setIfChanged(preview->m_isLoading, false);
    };
    if (!url) {
        finish();
        co_return;
    }
    auto pin = self.require()->m_setup.pin;
    const QList<QUrl> urls{*url};
    const std::optional<QUuid> lease = co_await pin(urls);
    auto preview = self.lock();
    if (!lease) {
        if (preview && preview->m_requestID == requestID)
            finish();
        co_return;
    }
    if (!preview || !stillWanted()) {
        if (preview)
            preview->m_setup.unpin(*lease);
        co_return;
    }
    ChangeBatch batch(preview.get());
    const std::optional<QUuid> previous = preview->m_lease;
    preview->m_requestID.reset();
    preview->setIfChanged(preview->m_isLoading, false);
    preview->m_lease = lease;
    preview->setIfChanged(preview->m_previewURL, url);
    if (previous)
        preview->m_setup.unpin(*previous);
}

void InlineFilePreview::dismiss()
{
    m_requestID.reset();
    m_downloadTask.cancel();
    m_downloadTask = {};
    ChangeBatch batch(this);
    setIfChanged(m_isLoading, false);
    setIfChanged(m_previewURL, std::nullopt);
    if (const auto lease = std::exchange(m_lease, std::nullopt))
        m_setup.unpin(*lease);
}

void InlineFilePreview::close()
{
    m_isClosed = true;
    dismiss();
}

void InlineFilePreview::setPanelURL(const std::optional<QUrl> &url)
{
    if (!url)
        dismiss();
}

} // namespace velko
