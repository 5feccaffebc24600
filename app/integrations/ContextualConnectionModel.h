#pragma once

// ContextualConnectionModel: connecting a service from one conversation, for
// its agent, when a run asks for it (the "Connect a Service" sheet). It loads
// the catalog and the connections, lets the person choose a connector and an
// existing connection or create one (credentials form or browser sign-in),
// verifies the connection for the agent (assigning it when the person may),
// and resumes the waiting run once.
//
//   auto model = ContextualConnectionModel::make(client, identity, source, contextIsCurrent, resume, isOnline);
//   model->onSessionEnded = ...;
//   model->load();
//   model->selectConnector(u"github"_s);
//   model->connectInBrowser();               // the sheet opens browserURL() when it changes
//   model->useConnection(connection);        // verifies; then canResume()
//   model->resumeRun(*model->verifiedConnectionID(), *model->selectedConnectorID());
//   model->close();                          // with the sheet
//
// Main thread only. A lifetime flag and the context test guard every
// operation and every late result; each kind of work (load, action, wait) has
// a generation, and a result of an older one changes nothing. A failed write
// keeps its exact request for the retry; while its outcome is unknown (no
// reply, still in flight, a 5xx) the retry first reads the list and sends
// nothing when the connection is already there.

#include "app/auth/Identity.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/service/LoadState.h"
#include "app/integrations/Connection.h"
#include "app/integrations/ConnectionWrites.h"
#include "app/integrations/Connector.h"

#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velko {

class AgentConfiguration;
class TwoFactorVerification;

// The conversation a contextual connection is made for.
struct ContextualConnectionSource
{
    QString workspaceID;
    QString agentID; // never empty
    std::optional<QString> sessionID;
    // The run that waits for the service; only when the conversation could
    // resume it when the model was made.
    std::optional<QString> runID;
    std::optional<QString> pendingID; // runID + ":integration"
    // A connector the context requires (fixes the selection); the
    // conversation window passes none.
    std::optional<QString> requiredConnectorID;

    // With `pendingID` derived from the run.
    static ContextualConnectionSource make(QString workspaceID, QString agentID, std::optional<QString> sessionID,
                                           std::optional<QString> runID);

    friend bool operator==(const ContextualConnectionSource &, const ContextualConnectionSource &) = default;
};

// One write of the contextual model exactly as sent, kept for its retry.
struct ContextualConnectionWrite
{
    enum class Kind { connection, browser };

    QUuid id; // while it runs, the model's action id
    QString connectorID;
    Kind kind = Kind::connection;
    std::optional<QString> expectedID; // an update: the connection it changes
    vrax::RequestSpec spec;            // the idempotency key included
    // The last send ended without a verdict: it may have taken effect.
    bool outcomeUnknown = false;
    ConnectionWriteCheck check;
};

// A second-factor check the sheet runs for a failed step.
struct ContextualConnectionAuthorization
{
    QUuid id;
    QUuid errorID;
    std::shared_ptr<TwoFactorVerification> verification;
};

class ContextualConnectionModel : public Model
{
    Q_OBJECT

public:
    // Shared with the agent configuration's context test: closing the model
    // ends both.
    struct Lifetime
    {
        bool isOpen = true;
    };
    using Write = ContextualConnectionWrite;

    // The model for a conversation: permissions from the identity, a new
    // lifetime and the agent's configuration model. `resume` is given only
    // when the conversation could resume its run; `isOnline` reads the
    // connectivity monitor.
    static std::shared_ptr<ContextualConnectionModel>
    make(vrax::VRAXClient client, const Identity &identity, ContextualConnectionSource source,
         std::function<bool()> contextIsCurrent, std::function<void()> resume, std::function<bool()> isOnline);

    // Use make().
    ContextualConnectionModel(vrax::VRAXClient client, ContextualConnectionSource source, bool canRead, bool canConnect,
                              std::shared_ptr<AgentConfiguration> configuration, std::shared_ptr<Lifetime> lifetime,
                              std::function<bool()> contextIsCurrent, std::function<void()> resume,
                              std::function<bool()> isOnline);
    ~ContextualConnectionModel() override;

    // --- Observed state ------------------------------------------------------

    const LoadState<QList<Connector>> &catalog() const { return m_catalog; }
    const LoadState<QList<Connection>> &connections() const { return m_connections; }
    const std::optional<QString> &selectedConnectorID() const { return m_selectedConnectorID; }
    const std::optional<QString> &verifiedConnectionID() const { return m_verifiedConnectionID; }
    const std::optional<QString> &savedConnectionID() const { return m_savedConnectionID; }
    // A new value each time a write is confirmed: the sheet leaves its form.
    const std::optional<QUuid> &savedReceiptID() const { return m_savedReceiptID; }
    bool isWorking() const { return m_isWorking; }
    bool isWaiting() const { return m_isWaiting; }
    bool waitingTimedOut() const { return m_waitingTimedOut; }
    bool pollingPaused() const { return m_pollingPaused; }
    // The sign-in page of a browser authorisation; the sheet opens it when it
    // changes, while the model is open and current.
    const std::optional<QUrl> &browserURL() const { return m_browserURL; }
    const std::optional<AppError> &actionError() const { return m_actionError; }
    const std::optional<QString> &notice() const { return m_notice; }
    bool hasResumed() const { return m_hasResumed; }

    const ContextualConnectionSource &source() const { return m_source; }
    bool canRead() const { return m_canRead; }
    bool canConnect() const { return m_canConnect; }
    const std::shared_ptr<AgentConfiguration> &configuration() const { return m_configuration; }
    const vrax::VRAXClient &client() const { return m_client; }
    bool isOpen() const { return m_lifetime->isOpen; }
    bool contextIsCurrent() const { return m_contextIsCurrent && m_contextIsCurrent(); }

    std::function<void()> onSessionEnded;

    // --- Operations --------------------------------------------------------------

    void load();
    void selectConnector(const QString &connectorID);
    QList<Connection> connectionsForSelectedConnector() const;
    bool canResume() const;
    void connectInBrowser();
    void saveConnection(const Connector &connector, const std::optional<Connection> &existing, const QString &name,
                        const QHash<QString, Connector::FieldValue> &values);
    void useConnection(const Connection &connection);
    void resumeRun(const QString &connectionID, const QString &connectorID);
    void stopWaiting();
    void close();

    // The retry the sheet offers for the error with that id; empty when none.
    std::function<void()> retryAction(const QUuid &errorID);
    // The second-factor check for an error that asks for one; null otherwise.
    std::shared_ptr<ContextualConnectionAuthorization>
    authorization(const QUuid &errorID, std::function<void(int)> onRecoveryUsed, std::function<void()> onConfirmed);

private:
    bool isOpenAndCurrent() const { return isOpen() && contextIsCurrent(); }
    bool isCurrentFor(const QUuid &actionID, const vrax::CancellationToken &token) const;
    bool isOnline() const { return m_isOnline && m_isOnline(); }
    std::optional<QList<Connector>> catalogValue() const { return m_catalog.carriedValue(); }
    void resetAction();
    void applyFailure(AppError error);
    void installRetry(const QUuid &actionID, std::function<void()> action);
    bool needsTwoFactor(const QUuid &errorID) const;
    void perform(const Write &write);
    void startPolling(const QString &connectorID, const QUuid &actionID, bool resuming);
    void beginWaiting(const QString &connectorID, const QUuid &actionID);
    void endLoad(const QUuid &loadID);
    void finishPolling(const QUuid &pollID);
    void setNotice(std::optional<QString> notice);
    void setActionError(std::optional<AppError> error);

    static vrax::Task<void> runLoad(WeakModel<ContextualConnectionModel> weak, QUuid loadID);
    static vrax::Task<void> refreshConnections(WeakModel<ContextualConnectionModel> weak, std::optional<QUuid> loadID);
    static vrax::Task<void> runPoll(WeakModel<ContextualConnectionModel> weak, QUuid pollID, bool resuming,
                                    QUuid actionID, QString connectorID);
    static vrax::Task<void> runWrite(WeakModel<ContextualConnectionModel> weak, Write write);
    static vrax::Task<void> runUse(WeakModel<ContextualConnectionModel> weak, Connection connection, QUuid actionID);
    static vrax::Task<void> runResume(WeakModel<ContextualConnectionModel> weak, QString connectionID,
                                      QString connectorID, QUuid actionID);
    static vrax::Task<bool> verify(WeakModel<ContextualConnectionModel> weak, QString connectionID, QString connectorID,
                                   QUuid actionID, bool allowsAssignment);

    LoadState<QList<Connector>> m_catalog;
    LoadState<QList<Connection>> m_connections;
    std::optional<QString> m_selectedConnectorID;
    std::optional<QString> m_verifiedConnectionID;
    std::optional<QString> m_savedConnectionID;
    std::optional<QUuid> m_savedReceiptID;
    bool m_isWorking = false;
    bool m_isWaiting = false;
    bool m_waitingTimedOut = false;
    bool m_pollingPaused = false;
    std::optional<QUrl> m_browserURL;
    std::optional<AppError> m_actionError;
    std::optional<QString> m_notice;
    bool m_hasResumed = false;

    ContextualConnectionSource m_source;
    bool m_canRead = false;
    bool m_canConnect = false;
    std::shared_ptr<AgentConfiguration> m_configuration;
    vrax::VRAXClient m_client;
    std::shared_ptr<Lifetime> m_lifetime;
    std::function<bool()> m_contextIsCurrent;
    std::function<void()> m_resume;
    std::function<bool()> m_isOnline;

    // The handles are kept until replaced; whether a task of each kind still
    // counts as running is the flag beside it (a task clears its own flag).
    vrax::TaskHandle<> m_loadTask;
    bool m_hasLoadTask = false;
    vrax::TaskHandle<> m_actionTask;
    vrax::TaskHandle<> m_pollTask;
    bool m_hasPollTask = false;
    QUuid m_loadID = QUuid::createUuid();
    QUuid m_actionID = QUuid::createUuid();
    QUuid m_pollID = QUuid::createUuid();
    std::function<void()> m_retry;
    bool m_isRefreshingConnections = false;
};

} // namespace velko
