#pragma once

// IntegrationSettings: the model behind the integrations tab of the settings
// window: the connector catalog and the company's connections, the items with
// an operation in flight, the last failed action with its retry, the verdicts
// of connection tests, a browser authorisation being waited for, and a
// credential save that outlives its form.
//
//   auto integrations = session->integrations();     // made once per settings session
//   integrations->load();
//   if (auto page = co_await integrations->startBrowserAuthorization(connector))
//       openExternalLink(*page);
//   std::optional<AppError> failure = co_await integrations->createConnection(connector, name, values);
//
// Main thread only. Loads keep no generation: the last reply to arrive
// decides. A credential save keeps its exact request (idempotency key
// included) until the platform confirmed it; while its outcome is unknown (no
// reply, still in flight, a 5xx) a retry first reads the list and sends
// nothing when the change is already there. The values typed into a form are
// never kept or logged: only the body of the one write carries them.

#include "app/auth/Identity.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/runtime/TaskRegistry.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/service/LoadState.h"
#include "app/integrations/Connection.h"
#include "app/integrations/ConnectionChecks.h"
#include "app/integrations/ConnectionWrites.h"
#include "app/integrations/Connector.h"
#include "app/settings/SettingsFailedAction.h"

#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace velko {

class LinkOpener;

// A credential save of the integrations tab, kept until the platform
// confirmed it (declared here, not inside the model, for clang's sake).
struct IntegrationCredentialSave
{
    QUuid id;
    QString name;
    QString busyID;                      // the connector's id for a create, the connection's for an update
    std::optional<QString> connectionID; // the connection updated; none for a create
    // The write exactly as sent (its idempotency key included) while it is
    // not confirmed; none once it was accepted and only the read-back remains.
    std::optional<vrax::RequestSpec> write;
    // The last send of the write ended without a verdict (no reply, still
    // in flight, a 5xx): it may have taken effect.
    bool outcomeUnknown = false;
    // How the connection list shows that the write took effect.
    ConnectionWriteCheck check;
};

class IntegrationSettings : public Model
{
    Q_OBJECT

public:
    // Use makeModel<IntegrationSettings>(client, identity, contextIsCurrent).
    // `contextIsCurrent` answers whether the sign-in the model was made for
    // is still the one shown and still allows editing integrations.
    IntegrationSettings(vrax::VRAXClient client, const Identity &identity, std::function<bool()> contextIsCurrent);
    ~IntegrationSettings() override;

    using FailedAction = SettingsFailedAction;

    using CredentialSave = IntegrationCredentialSave;

    // --- Observed state ------------------------------------------------------

    const LoadState<QList<Connector>> &catalog() const { return m_catalog; }
    const LoadState<QList<Connection>> &connections() const { return m_connections; }
    const QSet<QString> &busyIds() const { return m_busyIds; }
    const std::optional<FailedAction> &failedAction() const { return m_failedAction; }
    const QHash<QString, ConnectionTestResult> &testResults() const { return m_testResults; }
    const std::optional<PendingConnection> &pending() const { return m_pending; }
    bool pendingTimedOut() const { return m_pendingTimedOut; }
    bool isSavingCredentials() const { return m_isSavingCredentials; }
    const std::optional<AppError> &credentialSaveError() const { return m_credentialSaveError; }
    const std::optional<QUuid> &completedCredentialSaveID() const { return m_completedCredentialSaveID; }
    const std::optional<CredentialSave> &credentialSave() const { return m_credentialSave; }

    bool canEdit() const { return m_canEdit; }
    const std::optional<QString> &headAgentId() const { return m_headAgentId; }
    const vrax::VRAXClient &client() const { return m_client; }

    // Called when a request fails because the sign-in ended; set by the session.
    std::function<void()> onSessionEnded;
    // Where a retried browser authorisation opens its page (the person's
    // browser through the link guard unless a test puts a recorder here).
    void setLinkOpener(LinkOpener *opener) { m_linkOpener = opener; }

    // --- Loads -----------------------------------------------------------------

    // Loads the catalog and the connections; returns at once.
    void load();
    // Reads the connection list again (a reply without a list reads as empty).
    vrax::Task<void> reloadConnections();
    // The catalog's connector of a connection; none when there is none.
    std::optional<Connector> connector(const Connection &connection) const;
    // Clears the failed action, then runs its retry.
    void retryFailedAction();

    // --- Browser authorisation -------------------------------------------------

    // Starts the browser sign-in of an OAuth connector and waits for its new
    // connection; the address to open, or none (refused, or failed: see
    // failedAction). Only an https address with a host is ever returned.
    vrax::Task<std::optional<QUrl>> startBrowserAuthorization(Connector connector);
    void stopWaitingForConnection();
    // Reads the list once more while a browser sign-in is waited for.
    void applicationDidBecomeActive();

    // --- Credential saves ----------------------------------------------------------

    // None once the connection is saved and listed, else the error (also kept
    // in credentialSaveError once a save exists).
    vrax::Task<std::optional<AppError>> createConnection(Connector connector, QString name,
                                                         QHash<QString, Connector::FieldValue> values);
    vrax::Task<std::optional<AppError>> updateConnection(Connection connection, Connector connector, QString name,
                                                         QHash<QString, Connector::FieldValue> values);
    // The retry of the held save whose error has `errorID`; empty when none is offered.
    std::function<void()> credentialRetryAction(const QUuid &errorID);
    void discardCredentialSave(const QUuid &errorID);
    // The held write was refused by the platform (a 4xx): the person may drop it and edit.
    bool canDiscardCredentialSave() const;
    // A plain refusal of the values: the form drops the save and shows the error itself.
    bool isKnownCredentialRejection() const;
    // A save that may still take effect, or has not been confirmed.
    bool hasUnsettledCredentialSave() const;

    // --- Test and removal ------------------------------------------------------------

    void testConnection(Connection connection);
    void removeConnection(Connection connection);

private:
    void reportSessionEnded(const AppError &error);
    void setFailedAction(std::optional<FailedAction> action);
    void insertBusy(const QString &id);
    void removeBusy(const QString &id);
    bool isContextCurrent() const { return m_contextIsCurrent && m_contextIsCurrent(); }
    void completionCheck(const QList<Connection> &list);
    void beginPendingConnection(const QString &connectorId);
    void completePendingConnection();
    void retryBrowserAuthorization(const Connector &connector);
    vrax::Task<std::optional<AppError>> beginCredentialSave(CredentialSave save);
    void finishCredentialSave(const QString &busyID);
    void retryCredentialSave(const QUuid &saveID, const QUuid &errorID);
    bool retryConditionsHold(const QUuid &saveID, const QUuid &errorID) const;

    static vrax::Task<void> loadCatalogTask(WeakModel<IntegrationSettings> weak);
    static vrax::Task<void> reloadTask(WeakModel<IntegrationSettings> weak);
    static vrax::Task<void> reloadConnectionsOf(std::shared_ptr<IntegrationSettings> self);
    static vrax::Task<std::optional<QUrl>> runBrowserAuthorization(std::shared_ptr<IntegrationSettings> self,
                                                                   Connector connector);
    static vrax::Task<void> openBrowserAuthorizationAgain(WeakModel<IntegrationSettings> weak, Connector connector);
    static vrax::Task<void> pollPendingConnection(WeakModel<IntegrationSettings> weak);
    static vrax::Task<std::optional<AppError>> runCredentialSave(WeakModel<IntegrationSettings> weak, QUuid id);
    static vrax::Task<std::optional<AppError>> runCredentialSaveSteps(WeakModel<IntegrationSettings> weak, QUuid id);
    static vrax::Task<void> retryCredentialSaveTask(WeakModel<IntegrationSettings> weak, QUuid saveID, QUuid errorID);
    static vrax::Task<void> runTest(WeakModel<IntegrationSettings> weak, Connection connection);
    static vrax::Task<void> runRemoval(WeakModel<IntegrationSettings> weak, Connection connection);

    vrax::VRAXClient m_client;
    bool m_canEdit = false;
    std::optional<QString> m_headAgentId;
    std::function<bool()> m_contextIsCurrent;
    LinkOpener *m_linkOpener = nullptr;

    LoadState<QList<Connector>> m_catalog;
    LoadState<QList<Connection>> m_connections;
    QSet<QString> m_busyIds;
    std::optional<FailedAction> m_failedAction;
    QHash<QString, ConnectionTestResult> m_testResults;
    std::optional<PendingConnection> m_pending;
    bool m_pendingTimedOut = false;
    bool m_isSavingCredentials = false;
    std::optional<AppError> m_credentialSaveError;
    std::optional<QUuid> m_completedCredentialSaveID;
    std::optional<CredentialSave> m_credentialSave;

    vrax::TaskHandle<std::optional<AppError>> m_saveTask;
    vrax::TaskHandle<> m_pollTask;
    vrax::TaskHandle<> m_credentialRetryTask;
    // Loads, tests, removals and retries the model starts and does not keep;
    // they end with it.
    TaskRegistry m_background;
};

} // namespace velko
