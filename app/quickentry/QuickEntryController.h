#pragma once

// QuickEntryController: the one quick-entry model of the process, owned by the
// root model. It keeps the drafts of quick messages (never empty; the first is
// the current one, the one the panel edits and sends), the destination agent,
// the binding to the signed-in identity and client, and the quick message
// being sent, and it guards file choosing and previewing against answers that
// arrive after the draft, the sign-in or the panel showing changed.
//
//   auto quick = velko::makeModel<velko::QuickEntryController>(hotKey);
//   quick->onPresent = [presenter] { presenter->show(); };
//   quick->bind(identity, client, connectivity, onSessionEnded, onSessionCreated);
//   quick->importFromServices({text, files});   // the command line, "Open With"
//   if (quick->canSubmit()) quick->submit();
//
// Sending (QuickEntryControllerSending.cpp) drives a conversation model made
// for the new conversation, the same send road a conversation window uses: it
// uploads the draft's files, waits every 0.08 s until the model may send,
// sends, and waits until the platform accepted the message; then the draft
// leaves the list. A send stopped (or abandoned by a change of sign-in) where
// the message may already have arrived flags the draft for review, so the
// same message is not sent twice without the person looking first.
//
// Every asynchronous result captures the generation (renewed at each change of
// the binding) and the client object, and does nothing once either changed.
// Main thread only.

#include "app/agents/AgentInfo.h"
#include "app/auth/Identity.h"
#include "app/conversations/ConversationSummary.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/runtime/Observed.h"
#include "app/quickentry/QuickEntryDraft.h"
#include "app/quickentry/QuickEntryImport.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velko {

class AgentDirectory;
class ConnectivityMonitor;
class ConversationModel;
class QuickEntryHotKey;

class QuickEntryController : public Model
{
    Q_OBJECT

public:
    // How often a send looks at its conversation model while it waits.
    static constexpr std::chrono::milliseconds pollInterval{80};

    // Use makeModel<QuickEntryController>(hotKey); the hot key (may be null)
    // opens quick entry when pressed.
    explicit QuickEntryController(std::shared_ptr<QuickEntryHotKey> hotKey = nullptr);
    ~QuickEntryController() override;

    // --- Observed ----------------------------------------------------------------
    const QList<std::shared_ptr<QuickEntryDraft>> &drafts() const { return m_drafts; }
    const std::shared_ptr<QuickEntryDraft> &currentDraft() const { return m_drafts->first(); }
    const std::optional<Identity> &identity() const { return m_identity; }
    const std::shared_ptr<AgentDirectory> &directory() const { return m_directory; }
    const std::optional<QString> &selectedAgentID() const { return m_selectedAgentID; }
    // The person chooses the destination.
    void setSelectedAgentID(const std::optional<QString> &agentID);
    const std::shared_ptr<ConversationModel> &submission() const { return m_submission; }
    bool isPreparing() const { return m_isPreparing; }
    const std::optional<QString> &notice() const { return m_notice; }
    const std::optional<ConversationSummary> &createdConversation() const { return m_createdConversation; }
    const QUuid &presentationID() const { return m_presentationID; }
    const QUuid &filePreviewContextID() const { return m_filePreviewContextID; }
    const std::optional<QUrl> &selectedPreviewFileURL() const { return m_selectedPreviewFileURL; }
    const std::shared_ptr<QuickEntryHotKey> &shortcut() const { return m_shortcut; }
    const QUuid &generation() const { return m_generation; }
    const std::optional<vrax::VRAXClient> &client() const { return m_client; }

    // --- Derived -------------------------------------------------------------------
    bool isSignedIn() const { return m_identity->has_value() && m_client.has_value(); }
    // The destinations offered: the roster's active agents that are not
    // machines, the company's head agent first.
    QList<AgentInfo> agents() const;
    std::optional<QuickEntryFileChoice> fileChoice() const;
    std::optional<QUrl> previewFileURL() const;
    std::optional<QuickEntryFilePreviewRequest> filePreviewRequest() const;

    // --- Hooks ---------------------------------------------------------------------
    // Shows the panel (the root model's presenter).
    std::function<void()> onPresent;
    // Opens the quick-entry view's file picker; set by the view while shown.
    std::function<void()> onChooseFiles;
    // The platform no longer accepts that client's key.
    std::function<void(const vrax::VRAXClient &)> onSessionEnded;
    // Opens a conversation quick entry created (workspace id, summary).
    std::function<void(const QString &, const ConversationSummary &)> onSessionCreated;

    // --- Binding and presenting ----------------------------------------------------
    void bind(const std::optional<Identity> &identity, const std::optional<vrax::VRAXClient> &client,
              std::shared_ptr<ConnectivityMonitor> connectivity,
              std::function<void(const vrax::VRAXClient &)> sessionEnded,
              std::function<void(const QString &, const ConversationSummary &)> sessionCreated);
    // True while the given generation and client are the bound ones.
    bool isCurrent(const QUuid &generation, const vrax::VRAXClient &client) const;
    void present();
    void loadRosterIfIdle();

    // --- Drafts and files ------------------------------------------------------------
    // Text and files from outside: checked (a refusal becomes the notice),
    // put into the current draft when it is empty and nothing is being sent,
    // else into a new draft at the end; the panel opens in every case.
    void importFromServices(const QuickEntryImport &import);
    void selectDraft(const QUuid &id);
    void addFiles(const QList<QUrl> &urls);
    void removeFile(const QUrl &url);
    // The picker's answer for the choice taken when it opened; refused with
    // destinationChanged when the draft, sign-in, destination, permission or
    // a send changed meanwhile.
    std::optional<QuickEntryImportError> addChosenFiles(const QList<QUrl> &urls, const QuickEntryFileChoice &choice);

    // --- File preview ------------------------------------------------------------------
    void registerFilePreview(const QUuid &owner, std::function<void(const QuickEntryFilePreviewRequest &)> onPreview,
                             std::function<void(const std::optional<QUrl> &)> onDismiss);
    void dismissFilePreview(const std::optional<QUuid> &owner);
    void selectPreviewFile(const std::optional<QUrl> &url);
    void showFilePreview(const QUrl &url);
    bool isCurrentFilePreview(const QuickEntryFilePreviewRequest &request) const;
    void deliverFilePreview(const QuickEntryFilePreviewRequest &request);

    // --- Sending (QuickEntryControllerSending.cpp) --------------------------------------
    bool canSubmit() const;
    bool isWaitingForConnection() const;
    void submit();
    void retryUpload(const QUuid &attachmentID);
    void retryMessage(const QUuid &messageID);
    void returnToDraft();
    void stopSending();
    void acknowledgeDeliveryReview();
    void openCreatedConversation();

private:
    void setDrafts(QList<std::shared_ptr<QuickEntryDraft>> drafts);
    void assignDefaultAgent(const std::optional<QString> &agentID);
    void loadRoster();
    void abandonSubmission();
    void finishDelivery(const QUuid &draftID);
    void startPreparation();
    static vrax::Task<> rosterLoad(WeakModel<QuickEntryController> self, std::weak_ptr<AgentDirectory> directory,
                                   QUuid generation, vrax::VRAXClient client);
    static vrax::Task<> preparation(WeakModel<QuickEntryController> self, std::weak_ptr<ConversationModel> model,
                                    QUuid generation, vrax::VRAXClient client, QUuid draftID);
    static vrax::Task<> deliveryWatch(WeakModel<QuickEntryController> self, std::weak_ptr<ConversationModel> model,
                                      QUuid generation, vrax::VRAXClient client, QUuid draftID);
    bool isWatching(const std::shared_ptr<ConversationModel> &model, const QUuid &generation,
                    const vrax::VRAXClient &client) const;

    Observed<QList<std::shared_ptr<QuickEntryDraft>>> m_drafts{this};
    Observed<std::optional<Identity>> m_identity{this};
    std::shared_ptr<AgentDirectory> m_directory;
    Observed<std::optional<QString>> m_selectedAgentID{this};
    std::shared_ptr<ConversationModel> m_submission;
    Observed<bool> m_isPreparing{this, false};
    Observed<std::optional<QString>> m_notice{this};
    Observed<std::optional<ConversationSummary>> m_createdConversation{this};
    Observed<QUuid> m_presentationID{this};
    Observed<QUuid> m_filePreviewContextID{this};
    Observed<std::optional<QUrl>> m_selectedPreviewFileURL{this};
    std::shared_ptr<QuickEntryHotKey> m_shortcut;

    std::optional<QUuid> m_filePreviewOwnerID;
    std::function<void(const QuickEntryFilePreviewRequest &)> m_onPreviewFile;
    std::function<void(const std::optional<QUrl> &)> m_onDismissFilePreview;
    std::optional<vrax::VRAXClient> m_client;
    std::shared_ptr<ConnectivityMonitor> m_connectivity;
    QUuid m_generation;
    bool m_hasPresented = false;
    bool m_hasChosenAgent = false;
    bool m_selectingDefaultAgent = false;
    std::optional<QString> m_createdWorkspaceID;
    vrax::TaskHandle<> m_task;
    vrax::TaskHandle<> m_rosterTask;
    QMetaObject::Connection m_directoryConnection;
};

} // namespace velko
