#pragma once

// MCPServiceConnector: connecting business services (the platform's MCP
// servers) to one agent. It reads the catalog of connectable services and
// arranges it in searchable sections, and it runs one connection attempt at a
// time: connect a catalog service, or renew the sign-in of a server the agent
// has. When the platform asks for it, the attempt runs a web sign-in at the
// service, reads the address it comes back on and hands the code to the
// platform to complete the connection.
//
//   MCPServiceConnector::Setup setup(client);
//   setup.agentID = agentId;
//   setup.canBrowse = canReadMCP;
//   setup.canConnect = canReadMCP && canEdit;
//   setup.contextIsCurrent = [weakConfiguration] { ... };
//   auto connector = velko::makeModel<velko::MCPServiceConnector>(setup);
//   connector->loadCatalog();
//   connector->start(target, [signIn](QUrl address, auto belongs) { return signIn->signIn(address, belongs); });
//   if (auto retry = connector->retryAction(errorId)) retry();
//   connector->close();                                   // the configuration view went away
//
// A completion whose reply never came (or came as 202) is held with its
// idempotency key, and a retry sends exactly that request again without a new
// sign-in; a completion the platform answered otherwise is not held, so the
// retry starts a new sign-in. Results arrive only while the connector is open,
// its context holds and the attempt they belong to is still the current one.
// Main thread only.

#include "app/agents/MCPCatalog.h"

#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/service/LoadState.h"

#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace velko {

class MCPServiceConnector : public Model
{
    Q_OBJECT

public:
    // The address the service's sign-in returns to.
    static QString callbackAddress() { return QStringLiteral("velko://mcp/oauth/callback"); }

    // Tells whether an address that came back belongs to the attempt waiting
    // for it (carries the state the platform issued for it).
    using ReturnCheck = std::function<bool(const QString &address)>;
    // Runs the web sign-in at `address` (https) and gives the address it came
    // back on, none when the person closed it. An address the check refuses is
    // dropped and the sign-in keeps waiting, so a stray or forged return cannot
    // end a connection attempt. May throw.
    using SignIn = std::function<vrax::Task<std::optional<QString>>(QUrl, ReturnCheck)>;

    struct Target
    {
        enum class Kind { catalog, reconnect };

        QString subjectID; // the catalog entry's id, or the server's id for a reconnect
        QString name;      // the service's display name, used in texts
        Kind kind = Kind::catalog;
        std::optional<bool> readOnly; // catalog only: sent when set

        static Target catalog(QString id, QString name, std::optional<bool> readOnly = std::nullopt)
        {
            return Target{std::move(id), std::move(name), Kind::catalog, readOnly};
        }
        static Target reconnect(QString serverId, QString name)
        {
            return Target{std::move(serverId), std::move(name), Kind::reconnect, std::nullopt};
        }
        friend bool operator==(const Target &, const Target &) = default;
    };

    struct State
    {
        enum class Kind { connected, failed, idle, connecting, authorizing, completing };

        Kind kind = Kind::idle;
        std::optional<MCPConnectOutcome> outcome; // connected
        std::optional<AppError> error;            // failed

        bool isInProgress() const
        {
            return kind == Kind::connecting || kind == Kind::authorizing || kind == Kind::completing;
        }
        friend bool operator==(const State &, const State &) = default;
    };

    struct Attempt
    {
        QUuid id;
        Target target;
        State state;
        std::optional<QString> explanation; // shown with a failure

        friend bool operator==(const Attempt &, const Attempt &) = default;
    };

    struct Setup
    {
        explicit Setup(vrax::VRAXClient signedIn) : client(std::move(signedIn)) {}

        QString agentID;
        bool canBrowse = false;
        bool canConnect = false;
        vrax::VRAXClient client;
        std::function<bool()> contextIsCurrent;
        std::function<void()> onConnected;
        std::function<void()> onSessionEnded;
    };

    // Use makeModel<MCPServiceConnector>(setup).
    explicit MCPServiceConnector(Setup setup);
    ~MCPServiceConnector() override;

    const LoadState<QList<MCPCatalogEntry>> &catalog() const { return m_catalog; }
    const std::optional<Attempt> &attempt() const { return m_attempt; }
    const QString &agentID() const { return m_setup.agentID; }
    bool isClosed() const { return m_isClosed; }
    // The completion that a retry would send again.
    const std::optional<vrax::RequestSpec> &heldCompletion() const { return m_heldCompletion; }

    bool canStartAttempt() const;
    // The current attempt when it is for `subjectID`.
    std::optional<Attempt> attemptFor(const QString &subjectID) const;

    void loadCatalog();
    // The catalog's sections holding the entries whose name, shown description
    // or category title contains `text` (case and diacritics ignored).
    QList<MCPCatalogSection> sections(const QString &text, const QStringList &localizations) const;

    void start(const Target &target, SignIn signIn);
    // Retries the failed attempt whose error has `errorId`; empty when it cannot.
    std::function<void()> retryAction(const QUuid &errorId);

    void close();

private:
    bool isCurrent(const QUuid &attemptID) const;
    bool isOpenForWork() const;
    void setAttempt(std::optional<Attempt> attempt);
    void setAttemptState(State state);
    void finish(const MCPConnectReply &reply, const QUuid &attemptID);
    void fail(const AppError &error, const QUuid &attemptID, const std::optional<QString> &explanation);
    void cancelAttempt();
    std::optional<QList<MCPCatalogEntry>> knownEntries() const { return m_catalog.carriedValue(); }

    static vrax::Task<void> fetchCatalog(WeakModel<MCPServiceConnector> weak, quint64 generation);
    static vrax::Task<void> runAttempt(WeakModel<MCPServiceConnector> weak, Target target, QUuid attemptID,
                                       SignIn signIn);
    static vrax::Task<void> sendCompletion(WeakModel<MCPServiceConnector> weak, vrax::RequestSpec request,
                                           QUuid attemptID);
    static vrax::Task<MCPConnectReply> send(WeakModel<MCPServiceConnector> weak, vrax::RequestSpec request,
                                            QUuid attemptID);

    Setup m_setup;
    LoadState<QList<MCPCatalogEntry>> m_catalog;
    std::optional<Attempt> m_attempt;
    bool m_isClosed = false;
    quint64 m_catalogGeneration = 0;
    vrax::TaskHandle<void> m_catalogTask;
    vrax::TaskHandle<void> m_attemptTask;
    SignIn m_signIn;
    std::optional<vrax::RequestSpec> m_heldCompletion;
};

// What the person is told about a failed attempt, and the error to keep.
struct MCPFailureWording
{
    AppError error;
    std::optional<QString> explanation;
};
MCPFailureWording mcpFailureWording(const AppError &error, MCPServiceConnector::State::Kind failedStep,
                                    const MCPServiceConnector::Target &target);

} // namespace velko
