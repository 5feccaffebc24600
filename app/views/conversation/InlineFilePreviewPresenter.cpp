#include "app/views/conversation/InlineFilePreviewPresenter.h"

#include "app/files/FileByteCache.h"
#include "app/files/FileDirectory.h"
#include "app/files/InlineFilePreview.h"
#include "app/views/inspector/FilesInspector.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

namespace velko {

namespace {

QString inlinePreviewText(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("InlineFilePreviewPresenter", text, comment);
}

} // namespace

QString InlineFilePreviewPresenter::saveFailureTitle(const QString &fileName)
{
    return inlinePreviewText("Couldn't Save “%1”",
                             "Alert title when saving a file failed; the argument is the file name")
        .arg(fileName);
}

InlineFilePreviewPresenter::InlineFilePreviewPresenter(Setup setup, QWidget *page)
    : QObject(page), m_setup(std::move(setup)), m_page(page)
{
    if (!m_setup.cacheEpoch)
        m_setup.cacheEpoch = []() { return FileByteCache::epoch(); };
    if (!m_setup.show) {
        QPointer<QWidget> window = page;
        m_setup.show = [window](const QUrl &url) {
            const QString path = url.toLocalFile();
            if (FilesInspector::isSafeToOpen(path)) {
                QDesktopServices::openUrl(url);
                return;
            }
            // Anything the desktop might run as a program is not handed to it.
            auto *box = new QMessageBox(QMessageBox::Warning,
                                        inlinePreviewText("“%1” Can't Be Opened Here",
                                                          "Alert title when a file of an unsafe type is not opened; "
                                                          "the argument is its name")
                                            .arg(QFileInfo(path).fileName()),
                                        QString(), QMessageBox::Ok, window);
            box->setInformativeText(inlinePreviewText("Only pictures, PDFs, text, audio and video open with another "
                                                      "application. Use Save As… to keep a copy of this file.",
                                                      "Alert message when a file of an unsafe type is not opened"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            if (window && window->isVisible())
                box->setWindowModality(Qt::WindowModal);
            box->open();
        };
    }
}

InlineFilePreviewPresenter::~InlineFilePreviewPresenter()
{
    if (m_owner)
        m_owner->close();
}

InlineFilePreviewPresenter::Context InlineFilePreviewPresenter::currentContext() const
{
    Context context;
    context.id = m_setup.contextID;
    const auto store = m_setup.store ? m_setup.store() : nullptr;
    context.directory = store.get();
    context.canRead = m_setup.canReadFiles && m_setup.canReadFiles();
    context.directoryIsAvailable = store && !store->isTornDown();
    context.cacheEpoch = m_setup.cacheEpoch();
    return context;
}

void InlineFilePreviewPresenter::appear()
{
    m_isMounted = true;
    m_context = currentContext();
    ensureOwner();
}

void InlineFilePreviewPresenter::disappear()
{
    m_isMounted = false;
    dropOwner();
}

void InlineFilePreviewPresenter::refreshContext()
{
    if (!m_isMounted)
        return;
    const Context context = currentContext();
    if (m_context && *m_context == context)
        return;
    m_context = context;
    dropOwner();
    ensureOwner();
}

void InlineFilePreviewPresenter::ensureOwner()
{
    if (m_owner)
        return;
    const auto store = m_setup.store ? m_setup.store() : nullptr;
    const bool canRead = m_setup.canReadFiles && m_setup.canReadFiles();
    const auto pageIsCurrent = m_setup.contextIsCurrent;
    if (!canRead || !store || store->isTornDown() || (pageIsCurrent && !pageIsCurrent()))
        return;
    InlineFilePreview::Setup setup;
    const std::weak_ptr<FileDirectory> weakStore = store;
    setup.contextIsCurrent = [weakStore, pageIsCurrent]() {
        const auto held = weakStore.lock();
        return held && !held->isTornDown() && (!pageIsCurrent || pageIsCurrent());
    };
    setup.readCacheEpoch = m_setup.cacheEpoch;
    m_owner = makeModel<InlineFilePreview>(std::move(setup));
    connect(m_owner.get(), &Model::changed, this, &InlineFilePreviewPresenter::ownerChanged);
    emit previewChanged();
}

void InlineFilePreviewPresenter::dropOwner()
{
    if (!m_owner)
        return;
    disconnect(m_owner.get(), nullptr, this, nullptr);
    m_owner->close();
    m_owner.reset();
    m_shownURL.reset();
    emit previewChanged();
}

void InlineFilePreviewPresenter::ownerChanged()
{
    if (!m_owner)
        return;
    if (!m_owner->isCurrent()) {
        // Closed, stale or out of its context: it stays closed until the context changes.
        m_owner->close();
        m_shownURL.reset();
        return;
    }
    const auto url = m_owner->currentPreviewURL();
    if (url == m_shownURL)
        return;
    m_shownURL = url;
    if (url)
        m_setup.show(*url);
}

bool InlineFilePreviewPresenter::reportSaveFailure(const SaveFailure &failure)
{
    if (!m_isMounted)
        return false;
    if (m_failure == failure)
        return true;
    m_failure = failure;
    showFailure();
    return true;
}

void InlineFilePreviewPresenter::showFailure()
{
    if (m_alert)
        m_alert->close();
    if (!m_failure)
        return;
    auto *box = new QMessageBox(m_page);
    box->setIcon(QMessageBox::Warning);
    box->setText(saveFailureTitle(m_failure->fileName));
    box->setInformativeText(m_failure->reason);
    box->addButton(inlinePreviewText("OK", "Button"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (m_page && m_page->isVisible())
        box->setWindowModality(Qt::WindowModal);
    const QUuid id = m_failure->id;
    QPointer<InlineFilePreviewPresenter> self(this);
    connect(box, &QDialog::finished, this, [self, id]() {
        if (self && self->m_failure && self->m_failure->id == id)
            self->m_failure.reset();
    });
    m_alert = box;
    box->open();
}

} // namespace velko
