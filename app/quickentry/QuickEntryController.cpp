#include "app/quickentry/QuickEntryController.h"

#include "app/agents/AgentDirectory.h"
#include "app/conversations/ConversationModel.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/quickentry/QuickEntryHotKey.h"

#include <QtCore/QCoreApplication>

namespace velko {

namespace {

bool sameQuickEntryClient(const std::optional<vrax::VRAXClient> &a, const std::optional<vrax::VRAXClient> &b)
{
    if (!a || !b)
        return !a && !b;
    return &a->configuration() == &b->configuration();
}

QString quickEntryControllerText(const char *source, const char *comment)
{
    return QCoreApplication::translate("QuickEntry", source, comment);
}

} // namespace

QuickEntryController::QuickEntryController(std::shared_ptr<QuickEntryHotKey> hotKey)
    : m_shortcut(std::move(hotKey)), m_generation(QUuid::createUuid())
{
    setDrafts({makeModel<QuickEntryDraft>()});
    m_presentationID.set(QUuid::createUuid());
    m_filePreviewContextID.set(QUuid::createUuid());
    if (m_shortcut) {
        // Cleared again in the destructor: the hot key may outlive us.
        m_shortcut->onInvoke = [this]() { present(); };
    }
}

QuickEntryController::~QuickEntryController()
{
    if (m_shortcut)
        m_shortcut->onInvoke = nullptr;
    m_task = {};
    m_rosterTask = {};
    if (m_submission)
        m_submission->tearDown();
    if (m_directory)
        m_directory->tearDown();
}

void QuickEntryController::setDrafts(QList<std::shared_ptr<QuickEntryDraft>> drafts)
{
    // A view watching the controller redraws when the current draft's text or
    // files change too.
    for (const auto &draft : m_drafts.get())
        disconnect(draft.get(), nullptr, this, nullptr);
    for (const auto &draft : drafts)
        connect(draft.get(), &Model::changed, this, [this]() { notifyChanged(); });
    m_drafts.set(std::move(drafts));
    notifyChanged(); // the list is announced at every assignment
}

void QuickEntryController::setSelectedAgentID(const std::optional<QString> &agentID)
{
    if (!m_selectingDefaultAgent)
        m_hasChosenAgent = true;
    m_selectedAgentID.set(agentID);
}

void QuickEntryController::assignDefaultAgent(const std::optional<QString> &agentID)
{
    m_selectingDefaultAgent = true;
    setSelectedAgentID(agentID);
    m_selectingDefaultAgent = false;
}

// --- Binding ----------------------------------------------------------------------------------------

bool QuickEntryController::isCurrent(const QUuid &generation, const vrax::VRAXClient &client) const
{
    return generation == m_generation && m_client && &m_client->configuration() == &client.configuration()
           && m_identity.get().has_value();
}

void QuickEntryController::bind(const std::optional<Identity> &identity, const std::optional<vrax::VRAXClient> &client,
                                std::shared_ptr<ConnectivityMonitor> connectivity,
                                std::function<void(const vrax::VRAXClient &)> sessionEnded,
                                std::function<void(const QString &, const ConversationSummary &)> sessionCreated)
{
    onSessionEnded = std::move(sessionEnded);
    onSessionCreated = std::move(sessionCreated);
    if (identity == m_identity.get() && sameQuickEntryClient(client, m_client))
        return;

    ChangeBatch batch(this);
    dismissFilePreview(std::nullopt);
    m_filePreviewContextID.set(QUuid::createUuid());
    m_generation = QUuid::createUuid();
    m_task = {};
    m_rosterTask = {};
    abandonSubmission();
    if (m_directory) {
        disconnect(m_directoryConnection);
        m_directory->tearDown();
    }
    m_identity.set(identity);
    m_client = client;
    m_connectivity = std::move(connectivity);
    assignDefaultAgent(std::nullopt);
    m_hasChosenAgent = false;
    m_createdConversation.set(std::nullopt);
    m_createdWorkspaceID.reset();
    m_directory.reset();
    if (m_identity.get() && m_client && m_identity.get()->allows(QStringLiteral("agents:read"))) {
        auto directory = makeModel<AgentDirectory>(*m_client);
        const WeakModel<QuickEntryController> weakSelf(weak_from_this());
        const QUuid generation = m_generation;
        const vrax::VRAXClient boundClient = *m_client;
        directory->setOnSessionEnded([weakSelf, generation, boundClient]() {
            const auto self = weakSelf.lock();
            if (self && self->isCurrent(generation, boundClient) && self->onSessionEnded)
                self->onSessionEnded(boundClient);
        });
        m_directoryConnection = connect(directory.get(), &Model::changed, this, [this]() { notifyChanged(); });
        m_directory = std::move(directory);
        if (m_hasPresented)
            loadRoster();
    }
    notifyChanged();
}

void QuickEntryController::abandonSubmission()
{
    if (m_submission) {
        // The message may already be on the platform once its conversation
        // exists or it sits in the outbox: the person looks before a resend.
        currentDraft()->setRequiresDeliveryReview(m_submission->sessionId().has_value()
                                                  || !m_submission->outbox().isEmpty());
        m_submission->tearDown();
        m_submission.reset();
        notifyChanged();
    }
    m_isPreparing.set(false);
}

// --- Presenting and the roster ----------------------------------------------------------------------

void QuickEntryController::present()
{
    m_hasPresented = true;
    dismissFilePreview(std::nullopt);
    m_presentationID.set(QUuid::createUuid());
    if (onPresent)
        onPresent();
    if (m_directory && !m_directory->roster().isLoading())
        loadRoster();
}

void QuickEntryController::loadRosterIfIdle()
{
    m_hasPresented = true;
    if (m_directory && m_directory->roster().isIdle())
        loadRoster();
}

void QuickEntryController::loadRoster()
{
    if ((m_rosterTask.isValid() && !m_rosterTask.isDone()) || !m_directory || !m_client)
        return;
    m_rosterTask = spawnWeak(this, &rosterLoad, std::weak_ptr<AgentDirectory>(m_directory), m_generation, *m_client);
}

vrax::Task<> QuickEntryController::rosterLoad(WeakModel<QuickEntryController> self,
                                              std::weak_ptr<AgentDirectory> weakDirectory, QUuid generation,
                                              vrax::VRAXClient client)
{
    {
        const auto controller = self.lock();
        const auto directory = weakDirectory.lock();
        if (!controller || !directory || !controller->isCurrent(generation, client))
            co_return;
    }
    if (const auto directory = weakDirectory.lock())
        co_await directory->refreshRoster();
    const auto controller = self.lock();
    if (!controller || !controller->isCurrent(generation, client))
        co_return;
    if (controller->m_directory == weakDirectory.lock() && !controller->m_hasChosenAgent
        && !controller->m_selectedAgentID.get()) {
        const std::optional<QString> head = controller->m_identity.get()->workspace.headAgentId;
        if (head) {
            const QList<AgentInfo> offered = controller->agents();
            for (const AgentInfo &agent : offered)
                if (agent.id == *head)
                    controller->assignDefaultAgent(head);
        }
    }
    controller->notifyChanged();
}

QList<AgentInfo> QuickEntryController::agents() const
{
    if (!m_directory)
        return {};
    return m_directory->activeAgents(m_identity.get() ? m_identity.get()->workspace.headAgentId : std::nullopt);
}

// --- Drafts ---------------------------------------------------------------------------------------------

void QuickEntryController::importFromServices(const QuickEntryImport &import)
{
    std::optional<QuickEntryImportError> refusal = checkQuickEntryText(import.text);
    QList<QUrl> files;
    if (!refusal) {
        auto checked = checkQuickEntryFiles(import.files);
        if (auto *error = std::get_if<QuickEntryImportError>(&checked))
            refusal = *error;
        else
            files = std::get<QList<QUrl>>(checked);
    }
    if (refusal) {
        m_notice.set(refusal->description());
        present();
        return;
    }
    const QuickEntryImport checked{import.text, files};
    if (checked.isEmpty()) {
        present();
        return;
    }
    {
        ChangeBatch batch(this);
        const QList<int> flagged = checked.flaggedLines();
        if (flagged.isEmpty())
            m_notice.set(std::nullopt);
        else
            //: Shown after text was handed to quick entry; the quoted parts are what the line holds
            m_notice.set(quickEntryControllerText(
                "Part of this text looks like what Velko adds for the agent (a list of attached files or a "
                "voice-call note). Conversations hide such lines, but the agent will read them: check the text "
                "before sending.",
                "Quick message: the imported text holds lines that conversations hide"));
        auto draft = makeModel<QuickEntryDraft>(checked.text, files);
        QList<std::shared_ptr<QuickEntryDraft>> drafts = m_drafts;
        if (currentDraft()->isEmpty() && !m_submission)
            drafts[0] = std::move(draft);
        else
            drafts.append(std::move(draft));
        setDrafts(std::move(drafts));
    }
    present();
}

void QuickEntryController::selectDraft(const QUuid &id)
{
    if (m_submission || currentDraft()->id() == id)
        return;
    QList<std::shared_ptr<QuickEntryDraft>> drafts = m_drafts;
    for (qsizetype i = 1; i < drafts.size(); ++i) {
        if (drafts.at(i)->id() != id)
            continue;
        ChangeBatch batch(this);
        dismissFilePreview(std::nullopt);
        drafts.swapItemsAt(0, i);
        setDrafts(std::move(drafts));
        m_notice.set(std::nullopt);
        return;
    }
}

void QuickEntryController::addFiles(const QList<QUrl> &urls)
{
    if (m_submission)
        return;
    QList<QUrl> files = currentDraft()->files();
    for (const QUrl &url : urls)
        if (url.isLocalFile() && !files.contains(url))
            files.append(url);
    currentDraft()->setFiles(files);
}

void QuickEntryController::removeFile(const QUrl &url)
{
    if (m_submission)
        return;
    if (m_selectedPreviewFileURL.get() == url)
        m_selectedPreviewFileURL.set(std::nullopt);
    if (m_onDismissFilePreview)
        m_onDismissFilePreview(url);
    QList<QUrl> files = currentDraft()->files();
    files.removeAll(url);
    currentDraft()->setFiles(files);
}

std::optional<QuickEntryFileChoice> QuickEntryController::fileChoice() const
{
    if (m_submission)
        return std::nullopt;
    std::optional<bool> canUpload;
    if (m_identity.get())
        canUpload = m_identity.get()->canWriteFiles();
    return QuickEntryFileChoice{currentDraft()->id(), m_generation, m_selectedAgentID.get(), canUpload};
}

std::optional<QuickEntryImportError> QuickEntryController::addChosenFiles(const QList<QUrl> &urls,
                                                                          const QuickEntryFileChoice &choice)
{
    const std::optional<QuickEntryFileChoice> now = fileChoice();
    if (!now || *now != choice)
        return QuickEntryImportError::destinationChanged();
    auto checked = checkQuickEntryFiles(urls);
    if (auto *error = std::get_if<QuickEntryImportError>(&checked))
        return *error;
    addFiles(std::get<QList<QUrl>>(checked));
    return std::nullopt;
}

// --- File preview -------------------------------------------------------------------------------------

void QuickEntryController::registerFilePreview(const QUuid &owner,
                                               std::function<void(const QuickEntryFilePreviewRequest &)> onPreview,
                                               std::function<void(const std::optional<QUrl> &)> onDismiss)
{
    dismissFilePreview(std::nullopt);
    m_filePreviewOwnerID = owner;
    m_onPreviewFile = std::move(onPreview);
    m_onDismissFilePreview = std::move(onDismiss);
}

void QuickEntryController::dismissFilePreview(const std::optional<QUuid> &owner)
{
    if (owner && (!m_filePreviewOwnerID || *m_filePreviewOwnerID != *owner))
        return;
    const auto dismiss = std::move(m_onDismissFilePreview);
    m_filePreviewOwnerID.reset();
    m_selectedPreviewFileURL.set(std::nullopt);
    m_onPreviewFile = nullptr;
    m_onDismissFilePreview = nullptr;
    if (dismiss)
        dismiss(std::nullopt);
}

void QuickEntryController::selectPreviewFile(const std::optional<QUrl> &url)
{
    if (url && url->isLocalFile() && m_filePreviewOwnerID && currentDraft()->files().contains(*url))
        m_selectedPreviewFileURL.set(url);
    else
        m_selectedPreviewFileURL.set(std::nullopt);
}

std::optional<QUrl> QuickEntryController::previewFileURL() const
{
    const QList<QUrl> &files = currentDraft()->files();
    if (m_selectedPreviewFileURL.get() && files.contains(*m_selectedPreviewFileURL.get()))
        return m_selectedPreviewFileURL.get();
    if (files.isEmpty())
        return std::nullopt;
    return files.last();
}

std::optional<QuickEntryFilePreviewRequest> QuickEntryController::filePreviewRequest() const
{
    const std::optional<QUrl> url = previewFileURL();
    if (!m_filePreviewOwnerID || !m_onPreviewFile || !url || !url->isLocalFile()
        || !currentDraft()->files().contains(*url))
        return std::nullopt;
    return QuickEntryFilePreviewRequest{*m_filePreviewOwnerID, currentDraft()->id(), m_generation,
                                        m_presentationID.get(), *url};
}

bool QuickEntryController::isCurrentFilePreview(const QuickEntryFilePreviewRequest &request) const
{
    return m_filePreviewOwnerID && *m_filePreviewOwnerID == request.ownerID && m_generation == request.generation
           && currentDraft()->id() == request.draftID && m_presentationID.get() == request.presentationID
           && request.url.isLocalFile() && currentDraft()->files().contains(request.url) && m_onPreviewFile;
}

void QuickEntryController::deliverFilePreview(const QuickEntryFilePreviewRequest &request)
{
    if (previewFileURL() == request.url && isCurrentFilePreview(request))
        m_onPreviewFile(request);
}

void QuickEntryController::showFilePreview(const QUrl &url)
{
    selectPreviewFile(url);
    if (const auto request = filePreviewRequest())
        deliverFilePreview(*request);
}

} // namespace velko
