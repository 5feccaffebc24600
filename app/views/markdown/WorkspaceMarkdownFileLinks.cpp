#include "app/views/markdown/WorkspaceMarkdownFileLinks.h"

#include "app/files/FileByteCache.h"
#include "app/files/FileDirectory.h"

#include <QtCore/QFileInfo>

namespace velko {

WorkspaceMarkdownFileLinks::WorkspaceMarkdownFileLinks(std::shared_ptr<FileDirectory> files, bool canReadFiles,
                                                       OpenArtifact openArtifact)
    : m_files(std::move(files)), m_canReadFiles(canReadFiles), m_openArtifact(std::move(openArtifact))
{
}

WorkspaceMarkdownFileLinks::~WorkspaceMarkdownFileLinks()
{
    for (vrax::TaskHandle<> &opening : m_openings)
        opening.cancel();
}

void WorkspaceMarkdownFileLinks::openFile(const QString &fileId, std::function<void(std::optional<AppError>)> done)
{
    std::erase_if(m_openings, [](const vrax::TaskHandle<> &opening) { return opening.isDone(); });
    m_openings.push_back(vrax::spawn(openTask(m_files, fileId, m_openArtifact, std::move(done))));
}

vrax::Task<void> WorkspaceMarkdownFileLinks::openTask(std::shared_ptr<FileDirectory> files, QString fileId,
                                                      OpenArtifact openArtifact,
                                                      std::function<void(std::optional<AppError>)> done)
{
    // The name the record gives, when it is known (also while it reloads).
    std::optional<QString> name;
    if (const std::optional<FileInfo> info = files->record(fileId).carriedValue(); info && !info->name.isEmpty())
        name = info->name;
    const std::optional<QUrl> local = co_await files->localURL(fileId, name);
    if (!local) {
        const DownloadState state = files->downloadState(fileId);
        if (const AppError *error = state.error())
            done(*error);
        else
            done(AppError(AppError::Kind::unknown, ErrorRecovery::retry()));
        co_return;
    }
    ArtifactReference reference;
    reference.url = *local;
    reference.title = name ? *name : QFileInfo(local->toLocalFile()).fileName();
    reference.cacheEpoch = FileByteCache::epoch();
    if (openArtifact)
        openArtifact(reference);
    done(std::nullopt);
}

} // namespace velko
