#pragma once

// The one place where a conversation opens its tool sheets: the agent's
// settings at a section, "Remember" and "Schedule Task", the review of a
// window screenshot, and the confirmation of a permissions change. Requests
// come as the "ai.velko.mac.composerCommandRequested" notification; each is
// checked against the person's role and scopes, the conversation's state and
// what is already on screen, and dropped without a message when it does not
// fit. Its dialogs go through the window's dialog queue, so at most one is up.
//
// Late results (a capture, a sheet's save) carry a context check made when
// they began; once the conversation, its agent or the workspace changed, or
// the presenter restarted, the check fails and the result is dropped.

#include "app/agents/AutonomyLevel.h"
#include "app/conversations/ConversationSelection.h"
#include "app/conversations/PendingDecision.h"
#include "app/foundation/runtime/NotificationBus.h"
#include "app/foundation/service/AppError.h"
#include "app/shell/FocusedActions.h"
#include "app/views/conversation/ConversationEnvironment.h"
#include "app/views/conversation/WindowScreenshotCapturing.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velko {

class AgentConfiguration;
class ConversationDialogQueue;
class ContextualConnectionModel;
class ConversationModel;

// The generation of a presenter: closures made for it stop acting once it closes.
struct ConversationToolsLifetime
{
    bool isOpen = true;
};

// What a "Connect a Service" sheet depends on of the conversation's live run:
// any change of it closes the sheet.
struct ConnectionRunKey
{
    std::optional<QString> runID;
    std::optional<PendingDecision> pending;
    // The conversation can resume the run now (and holds no decision in doubt).
    bool isPaused = false;
    bool isDeciding = false;
    bool isCancelling = false;

    static ConnectionRunKey of(const ConversationModel &model);
    friend bool operator==(const ConnectionRunKey &, const ConnectionRunKey &) = default;
};

class ConversationToolsPresenter : public QObject
{
    Q_OBJECT

public:
    using ContextCheck = std::function<bool()>;

    enum class PresentationKind { agent, action, screenshot, connection };
    struct Presentation
    {
        QUuid id;
        PresentationKind kind;
        AgentConfigurationSection section = AgentConfigurationSection::autonomy;
        QByteArray png;
        ContextCheck check;
        std::shared_ptr<ContextualConnectionModel> connection;
        // For a connection: the live run it was opened under.
        ConnectionRunKey runKey;
    };
    struct AutonomyReview
    {
        AutonomyLevel level;
        QString agentID;
        std::weak_ptr<AgentConfiguration> configuration;
    };

    ConversationToolsPresenter(std::shared_ptr<ConversationModel> model, ConversationSelection selection,
                               QString agentName, ConversationEnvironment environment, ConversationDialogQueue *queue,
                               QWidget *window);
    ~ConversationToolsPresenter() override;

    // Runs one composer command ("agentSettings", "remember", "screenshot"…).
    void run(const QString &command, const std::optional<QString> &invocationDraft = std::nullopt);
    // A request as the notification carries it, for the conversation model `target`.
    void receive(const ObjectIdentity &target, const ComposerCommandRequest &request);
    void dismissPresentation();
    void reset();
    void restart();
    // The content is on screen (the view shows) or not.
    void appear();
    void disappear() { reset(); }
    void setSelection(const ConversationSelection &selection);

    ContextCheck makeContextCheck() const;

    const std::optional<Presentation> &presentation() const { return m_presentation; }
    const std::optional<AutonomyReview> &pendingAutonomy() const { return m_pendingAutonomy; }
    const std::optional<AppError> &captureError() const { return m_captureError; }
    bool isCapturing() const { return m_isCapturing; }
    bool isVisible() const { return m_isVisible; }
    // The agent's configuration the tools act on; none without the scope, for
    // a hired agent, or without a workspace.
    std::shared_ptr<AgentConfiguration> agentConfiguration() const;

    static QString autonomyConfirmationTitle();
    static QString autonomyConfirmationMessage();
    static QString changePermissionsTitle();
    static QString screenshotBusyMessage();
    // The attachment a screenshot becomes.
    static QString screenshotFileName() { return QStringLiteral("window-screenshot.png"); }

private:
    void requestAutonomy(AutonomyLevel level, const std::optional<QString> &agentID);
    void confirmAutonomy(const std::optional<AutonomyReview> &review);
    void present(Presentation presentation);
    void presentAgent(AgentConfigurationSection section);
    void loadConfiguration();
    void openAction(ComposerActionModel::Kind kind, const std::optional<QString> &invocationDraft);
    void presentConnection();
    void startScreenshot();
    void screenshotCompleted(const WindowScreenshotResult &result, const ContextCheck &check);
    void showCaptureError();
    void addScreenshot(const QByteArray &png, const ContextCheck &check);
    bool canAttach() const;
    bool isSheetUp() const;
    void watchConfiguration();
    void modelChanged();

    std::shared_ptr<ConversationModel> m_model;
    ConversationSelection m_selection;
    QString m_agentName;
    ConversationEnvironment m_environment;
    QPointer<ConversationDialogQueue> m_queue;
    QPointer<QWidget> m_window;
    std::shared_ptr<ConversationToolsLifetime> m_lifetime = std::make_shared<ConversationToolsLifetime>();
    std::optional<Presentation> m_presentation;
    std::optional<AutonomyReview> m_pendingAutonomy;
    std::optional<AppError> m_captureError;
    bool m_isCapturing = false;
    bool m_isVisible = false;
    std::optional<QString> m_seenSessionId;
    QString m_seenAgentId;
    bool m_seenCanAttach = false;
    std::weak_ptr<AgentConfiguration> m_watchedConfiguration;
    QMetaObject::Connection m_configurationConnection;
    std::optional<QUuid> m_seenConfigurationError;
};

} // namespace velko
