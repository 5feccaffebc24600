#pragma once

// The one preview of the files shown inside a page's messages (a
// conversation), and the page's one alert for their failed saves. It owns the
// page's InlineFilePreview while the page is on screen and may read files from
// a live file directory; a file that preview publishes opens in the desktop's
// own viewer. The preview is closed and made anew when the page's file context
// changes (another directory, the right to read files, a sign-out's cache
// epoch), closed when it stops being current, and dropped when the page
// leaves the screen.
//
//   auto *presenter = new velko::InlineFilePreviewPresenter(setup, page);
//   presenter->appear();                         // the page is shown
//   presenter->preview()->open(loader);          // a file view asks for its file
//   presenter->reportSaveFailure(failure);       // false: the page is gone, show it yourself
//   presenter->disappear();

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class QMessageBox;

namespace velko {

class FileDirectory;
class InlineFilePreview;

class InlineFilePreviewPresenter : public QObject
{
    Q_OBJECT

public:
    // A save of a file inside the page that failed.
    struct SaveFailure
    {
        QUuid id;
        QString fileName; // the name of the file that was to be saved
        QString reason;   // shown under the title as it stands

        friend bool operator==(const SaveFailure &, const SaveFailure &) = default;
    };

    struct Setup
    {
        // The page's context object (the conversation model) and whether it still holds.
        const QObject *contextID = nullptr;
        std::function<bool()> contextIsCurrent;
        // The workspace's file directory; none without one.
        std::function<std::shared_ptr<FileDirectory>()> store;
        // Whether the signed-in key may read files.
        std::function<bool()> canReadFiles;
        // The file cache's epoch, raised at every sign-out; the shared cache's by default.
        std::function<qint64()> cacheEpoch;
        // Shows a local file the preview holds; the desktop's viewer for a file
        // that cannot be launched as a program by default.
        std::function<void(const QUrl &)> show;
    };

    InlineFilePreviewPresenter(Setup setup, QWidget *page);
    ~InlineFilePreviewPresenter() override;

    // The page's preview; none while it is off screen or may not read files.
    const std::shared_ptr<InlineFilePreview> &preview() const { return m_owner; }
    // True between appear() and disappear().
    bool isMounted() const { return m_isMounted; }
    const std::optional<SaveFailure> &currentFailure() const { return m_failure; }

    void appear();
    void disappear();
    // Reads the file context again; a changed one replaces the preview.
    void refreshContext();
    // Shows a failed save in the page's alert (a second one replaces the
    // first); false when the page is off screen and the caller shows it.
    bool reportSaveFailure(const SaveFailure &failure);

    static QString saveFailureTitle(const QString &fileName);

signals:
    void previewChanged();

private:
    struct Context
    {
        const QObject *id = nullptr;
        const FileDirectory *directory = nullptr;
        bool canRead = false;
        bool directoryIsAvailable = false;
        qint64 cacheEpoch = 0;

        friend bool operator==(const Context &, const Context &) = default;
    };

    Context currentContext() const;
    void ensureOwner();
    void dropOwner();
    void ownerChanged();
    void showFailure();

    Setup m_setup;
    QPointer<QWidget> m_page;
    std::shared_ptr<InlineFilePreview> m_owner;
    std::optional<Context> m_context;
    std::optional<QUrl> m_shownURL;
    bool m_isMounted = false;
    std::optional<SaveFailure> m_failure;
    QPointer<QMessageBox> m_alert;
};

} // namespace velko
