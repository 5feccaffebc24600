#pragma once

// The workspace's files behind the file links of rendered Markdown: a click
// on a link or picture that points at a platform file downloads the file
// through the workspace's FileDirectory (once, into the byte cache) and
// hands an ArtifactReference to the window opener: titled with the file's
// name when its record is known, else with the downloaded file's name.
// A download that fails reports the error the directory recorded for the
// file, or an unknown error that may be retried.
//
//   WorkspaceMarkdownFileLinks links(directory, canReadFiles,
//                                    [](const ArtifactReference &file) { openArtifactWindow(file); });
//   auto *reply = new MarkdownTextView(environment, &links);
//
// Main thread. Destroying it cancels the openings under way; their `done`
// is then not called.

#include "app/views/markdown/ArtifactReference.h"
#include "app/views/markdown/MarkdownTextView.h"

#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <functional>
#include <memory>
#include <vector>

namespace velko {

class FileDirectory;

class WorkspaceMarkdownFileLinks : public MarkdownFileLinks
{
public:
    using OpenArtifact = std::function<void(const ArtifactReference &)>;

    WorkspaceMarkdownFileLinks(std::shared_ptr<FileDirectory> files, bool canReadFiles, OpenArtifact openArtifact);
    ~WorkspaceMarkdownFileLinks() override;

    bool canReadFiles() const override { return m_canReadFiles; }
    void openFile(const QString &fileId, std::function<void(std::optional<AppError>)> done) override;

private:
    static vrax::Task<void> openTask(std::shared_ptr<FileDirectory> files, QString fileId, OpenArtifact openArtifact,
                                     std::function<void(std::optional<AppError>)> done);

    std::shared_ptr<FileDirectory> m_files;
    bool m_canReadFiles;
    OpenArtifact m_openArtifact;
    std::vector<vrax::TaskHandle<>> m_openings;
};

} // namespace velko
