#include "app/views/conversation/ConversationToolsPresenter.h"

#include "app/agents/AgentConfiguration.h"
#include "app/agents/AgentConfigurationValues.h"
#include "app/conversations/ComposerCommandQuery.h"
#include "app/conversations/ConversationAttachments.h"
#include "app/conversations/ConversationModel.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/integrations/ContextualConnectionModel.h"
#include "app/views/conversation/ConversationDialogQueue.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

using Queue = ConversationDialogQueue;

QString toolsText(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("ConversationToolsPresenter", text, comment);
}

// The review of a captured window: the picture, "Add" and "Cancel".
QDialog *screenshotReviewSheet(const QByteArray &png, std::function<void()> add, QWidget *window)
{
    auto *dialog = new QDialog(window);
    dialog->setWindowTitle(toolsText("Window Screenshot"));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto *picture = new QLabel(dialog);
    QImage image = QImage::fromData(png, "PNG");
    if (!image.isNull())
        picture->setPixmap(QPixmap::fromImage(image.scaled(480, 360, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    //: Accessibility label of the captured window's picture
    picture->setAccessibleName(toolsText("Captured window"));
    column->addWidget(picture, 1, Qt::AlignCenter);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    //: Button
    auto *cancel = new QPushButton(toolsText("Cancel", "Button"), dialog);
    //: Button that attaches the captured window to the draft
    auto *addButton = new QPushButton(toolsText("Add", "Attach the window screenshot"), dialog);
    addButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(addButton);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(addButton, &QPushButton::clicked, dialog, [dialog, add = std::move(add)]() {
        add();
        dialog->accept();
    });
    return dialog;
}

} // namespace

ConnectionRunKey ConnectionRunKey::of(const ConversationModel &model)
{
    ConnectionRunKey key;
    key.isPaused = model.canResumeRun() && !model.unresolvedDecisionRecovery();
    if (const auto &live = model.live()) {
        key.runID = live->runId;
        key.pending = live->pending;
        key.isDeciding = live->isDeciding;
        key.isCancelling = live->isCancelling;
    }
    return key;
}

QString ConversationToolsPresenter::autonomyConfirmationTitle()
{
    return toolsText("Change Permissions for All Conversations?");
}

QString ConversationToolsPresenter::autonomyConfirmationMessage()
{
    return toolsText("This changes when this agent asks in all its conversations. Rules for individual actions still "
                     "apply.");
}

QString ConversationToolsPresenter::changePermissionsTitle()
{
    return toolsText("Change Permissions");
}

QString ConversationToolsPresenter::screenshotBusyMessage()
{
    return toolsText("Finish the other window screenshot first.");
}

ConversationToolsPresenter::ConversationToolsPresenter(std::shared_ptr<ConversationModel> model,
                                                       ConversationSelection selection, QString agentName,
                                                       ConversationEnvironment environment,
                                                       ConversationDialogQueue *queue, QWidget *window)
    : QObject(window), m_model(std::move(model)), m_selection(std::move(selection)), m_agentName(std::move(agentName)),
      m_environment(std::move(environment)), m_queue(queue), m_window(window), m_seenSessionId(m_model->sessionId()),
      m_seenAgentId(m_model->agentId()), m_seenCanAttach(canAttach())
{
    if (m_environment.bus)
        connect(m_environment.bus, &NotificationBus::composerCommandRequested, this,
                &ConversationToolsPresenter::receive);
    connect(m_model.get(), &Model::changed, this, &ConversationToolsPresenter::modelChanged);
    connect(m_model.get(), &ConversationModel::liveChanged, this, &ConversationToolsPresenter::modelChanged);
    watchConfiguration();
}

ConversationToolsPresenter::~ConversationToolsPresenter()
{
    m_lifetime->isOpen = false;
    if (m_isCapturing && m_environment.screenshots)
        m_environment.screenshots->cancel();
}

std::shared_ptr<AgentConfiguration> ConversationToolsPresenter::agentConfiguration() const
{
    const auto workspace = m_environment.workspace.lock();
    if (!workspace || m_model->agentId().isEmpty() || !workspace->identity().allows(QStringLiteral("agents:read"))
        || workspace->agentHasHire(m_model->agentId()))
        return nullptr;
    return workspace->agentConfiguration(m_model->agentId());
}

ConversationToolsPresenter::ContextCheck ConversationToolsPresenter::makeContextCheck() const
{
    const auto workspace = m_environment.workspace.lock();
    std::optional<QString> workspaceID;
    if (workspace)
        workspaceID = workspace->identity().workspace.id;
    return [lifetime = m_lifetime, weakModel = std::weak_ptr<ConversationModel>(m_model),
            weakWorkspace = m_environment.workspace, sessionID = m_model->sessionId(), agentID = m_model->agentId(),
            workspaceID]() {
        const auto model = weakModel.lock();
        const auto session = weakWorkspace.lock();
        return lifetime->isOpen && model && model->sessionId() == sessionID && model->agentId() == agentID && session
               && workspaceID && session->identity().workspace.id == *workspaceID;
    };
}

bool ConversationToolsPresenter::canAttach() const
{
    return m_model->isComposerEnabled() && m_model->canAttachFiles();
}

bool ConversationToolsPresenter::isSheetUp() const
{
    // Another window-modal dialog of the window (the export, a system panel).
    if (m_queue && m_queue->shownDialog())
        return true;
    QWidget *modal = QApplication::activeModalWidget();
    return modal && m_window && modal != m_window->window() && modal->parentWidget()
           && modal->parentWidget()->window() == m_window->window();
}

void ConversationToolsPresenter::receive(const ObjectIdentity &target, const ComposerCommandRequest &request)
{
    if (!target.is(m_model.get()))
        return;
    if (request.agentID && *request.agentID != m_model->agentId())
        return;
    if (request.autonomy) {
        if (const auto level = autonomyLevelFromWire(*request.autonomy))
            requestAutonomy(*level, request.agentID);
        return;
    }
    if (request.command)
        run(*request.command, request.invocationDraft);
}

void ConversationToolsPresenter::run(const QString &command, const std::optional<QString> &invocationDraft)
{
    const auto workspace = m_environment.workspace.lock();
    if (!m_isVisible || !m_lifetime->isOpen || m_presentation || m_isCapturing || !workspace
        || m_model->agentId().isEmpty() || isSheetUp())
        return;
    const Identity &identity = workspace->identity();
    const bool works = identity.role.isDeveloperOrHigher();
    const auto configuration = agentConfiguration();
    if (command == u"agentSettings" || command == u"integrations" || command == u"skills") {
        if (configuration)
            presentAgent(command == u"agentSettings"  ? AgentConfigurationSection::autonomy
                         : command == u"integrations" ? AgentConfigurationSection::integrations
                                                      : AgentConfigurationSection::skills);
    } else if (command == u"mcp") {
        if (configuration && configuration->canReadMCP())
            presentAgent(AgentConfigurationSection::mcp);
    } else if (command == u"remember") {
        if (works && identity.allows(QStringLiteral("memory:write")))
            openAction(ComposerActionModel::Kind::remember, invocationDraft);
    } else if (command == u"schedule") {
        if (works && identity.allows(QStringLiteral("sessions:write"))
            && (m_model->sessionId() || identity.allows(QStringLiteral("runs:create"))))
            openAction(ComposerActionModel::Kind::schedule, invocationDraft);
    } else if (command == u"screenshot") {
        if (canAttach())
            startScreenshot();
    } else if (command == u"connectService") {
        // Also for a hired agent, whose settings stay closed: the sheet only connects.
        if (identity.allows(QStringLiteral("agents:read")) && m_environment.sheets.connectService)
            presentConnection();
    }
    // "files" and "workspaceFiles" are the composer's own.
}

void ConversationToolsPresenter::presentConnection()
{
    const auto workspace = m_environment.workspace.lock();
    if (!workspace)
        return;
    // The run waits for a service while it asks for one, or while the
    // conversation could resume it now; only then is the run named, and only
    // while it stays exactly as it is does the sheet act for it.
    const ConnectionRunKey key = ConnectionRunKey::of(*m_model);
    const bool integrationPending = key.pending && key.pending->is<PendingDecision::Integration>();
    const bool waits = integrationPending || key.isPaused;
    const std::optional<QString> runID = waits ? key.runID : std::nullopt;
    const ContextCheck check = makeContextCheck();
    const std::weak_ptr<ConversationModel> weakModel = m_model;
    auto contextIsCurrent = [check, weakModel, waits, key]() {
        const auto model = weakModel.lock();
        return check() && model && (!waits || ConnectionRunKey::of(*model) == key);
    };
    std::function<void()> resume;
    if (key.isPaused)
        resume = [contextIsCurrent, weakModel]() {
            const auto model = weakModel.lock();
            if (contextIsCurrent() && model && model->canResumeRun() && !model->unresolvedDecisionRecovery())
                model->resumeRun();
        };
    const std::weak_ptr<ConnectivityMonitor> connectivity = workspace->connectivity();
    auto isOnline = [connectivity]() {
        const auto monitor = connectivity.lock();
        return monitor && monitor->isOnline();
    };
    auto model = ContextualConnectionModel::make(workspace->client(), workspace->identity(),
                                                 ContextualConnectionSource::make(workspace->identity().workspace.id,
                                                                                  m_model->agentId(),
                                                                                  m_model->sessionId(), runID),
                                                 contextIsCurrent, resume, isOnline);
    model->onSessionEnded = m_model->onSessionEnded;
    Presentation p;
    p.kind = PresentationKind::connection;
    p.runKey = key;
    // The last holder (this presentation or the sheet) closes the model.
    p.connection =
        std::shared_ptr<ContextualConnectionModel>(model.get(), [model](ContextualConnectionModel *held) mutable {
            held->close();
            model.reset();
        });
    present(p);
}

void ConversationToolsPresenter::present(Presentation presentation)
{
    presentation.id = QUuid::createUuid();
    m_presentation = presentation;
    if (!m_queue)
        return;
    const QUuid id = presentation.id;
    QPointer<ConversationToolsPresenter> self(this);
    m_queue->request(
        Queue::Slot::tool,
        [self, id](QWidget *window) -> QDialog * {
            if (!self || !self->m_presentation || self->m_presentation->id != id)
                return nullptr;
            const Presentation &p = *self->m_presentation;
            switch (p.kind) {
            case PresentationKind::agent:
                if (const auto configuration = self->agentConfiguration();
                    configuration && self->m_environment.sheets.agentSettings)
                    return self->m_environment.sheets.agentSettings(configuration, p.section, window);
                return nullptr;
            case PresentationKind::action:
                return nullptr; // made by openAction itself
            case PresentationKind::connection:
                return self->m_environment.sheets.connectService(p.connection, self->m_agentName, window);
            case PresentationKind::screenshot: {
                const QByteArray png = p.png;
                const ContextCheck check = p.check;
                return screenshotReviewSheet(
                    png,
                    [self, png, check]() {
                        if (self)
                            self->addScreenshot(png, check);
                    },
                    window);
            }
            }
            return nullptr;
        },
        [self, id]() {
            // The person closed the sheet.
            if (self && self->m_presentation && self->m_presentation->id == id)
                self->m_presentation.reset();
        });
    // A sheet that could not be made leaves nothing presented.
    if (m_queue && !m_queue->isRequested(Queue::Slot::tool) && m_presentation && m_presentation->id == id)
        m_presentation.reset();
}

void ConversationToolsPresenter::presentAgent(AgentConfigurationSection section)
{
    Presentation p;
    p.kind = PresentationKind::agent;
    p.section = section;
    present(p);
}

void ConversationToolsPresenter::openAction(ComposerActionModel::Kind kind,
                                            const std::optional<QString> &invocationDraft)
{
    if (!m_environment.sheets.composerAction || !m_queue)
        return;
    // The content: the argument of the same command typed in the draft, else the draft.
    QString content = m_model->draftText();
    std::optional<QString> argument;
    if (invocationDraft) {
        const auto query = ComposerCommandQuery::parse(*invocationDraft);
        const auto id = kind == ComposerActionModel::Kind::remember ? ComposerCommandQuery::CommandID::remember
                                                                    : ComposerCommandQuery::CommandID::schedule;
        if (query && query->id == id) {
            argument = query->argument;
            content = query->argument;
        }
    }
    Presentation p;
    p.kind = PresentationKind::action;
    p.id = QUuid::createUuid();
    m_presentation = p;
    const QUuid id = p.id;
    QPointer<ConversationToolsPresenter> self(this);
    auto make = m_environment.sheets.composerAction;
    auto model = m_model;
    m_queue->request(
        Queue::Slot::tool, [make, kind, model, content](QWidget *window) { return make(kind, model, content, window); },
        [self, id]() {
            if (self && self->m_presentation && self->m_presentation->id == id)
                self->m_presentation.reset();
        });
    if (!m_queue->isRequested(Queue::Slot::tool)) {
        m_presentation.reset();
        return;
    }
    if (argument && invocationDraft && m_model->draftText() == *invocationDraft)
        m_model->setDraftText(*argument);
}

void ConversationToolsPresenter::dismissPresentation()
{
    m_presentation.reset();
    if (m_queue)
        m_queue->withdraw(Queue::Slot::tool);
}

void ConversationToolsPresenter::reset()
{
    m_isVisible = false;
    m_lifetime->isOpen = false;
    dismissPresentation();
    if (m_isCapturing && m_environment.screenshots)
        m_environment.screenshots->cancel();
    m_isCapturing = false;
    m_captureError.reset();
    m_pendingAutonomy.reset();
    if (m_queue) {
        m_queue->withdraw(Queue::Slot::captureError);
        m_queue->withdraw(Queue::Slot::autonomy);
    }
}

void ConversationToolsPresenter::restart()
{
    reset();
    m_lifetime = std::make_shared<ConversationToolsLifetime>();
    m_isVisible = true;
    watchConfiguration();
    loadConfiguration();
}

void ConversationToolsPresenter::appear()
{
    m_isVisible = true;
    m_lifetime->isOpen = true;
    watchConfiguration();
    loadConfiguration();
}

void ConversationToolsPresenter::loadConfiguration()
{
    // The permissions picker and the composer's capability and skill menus
    // read these; without them the agent's settings never show.
    const auto configuration = agentConfiguration();
    if (!configuration)
        return;
    configuration->loadConfiguration();
    configuration->loadIntegrations();
    configuration->loadMCP();
    configuration->loadReadiness();
}

void ConversationToolsPresenter::setSelection(const ConversationSelection &selection)
{
    if (selection == m_selection)
        return;
    const bool draftBecameSession = m_selection.kind() == ConversationSelection::Kind::draft && selection.isSession()
                                    && selection.sessionId() == m_model->sessionId();
    m_selection = selection;
    if (draftBecameSession && m_presentation && m_presentation->kind == PresentationKind::action)
        return;
    restart();
}

void ConversationToolsPresenter::modelChanged()
{
    const bool attach = canAttach();
    if (m_seenCanAttach && !attach) {
        // No more attachments: the screenshot flow ends.
        if (m_isCapturing && m_environment.screenshots)
            m_environment.screenshots->cancel();
        m_isCapturing = false;
        if (m_presentation && m_presentation->kind == PresentationKind::screenshot)
            dismissPresentation();
    }
    m_seenCanAttach = attach;

    // A connection sheet belongs to the live run it was opened under, waiting or not.
    if (m_presentation && m_presentation->kind == PresentationKind::connection
        && ConnectionRunKey::of(*m_model) != m_presentation->runKey)
        dismissPresentation();

    const auto sessionId = m_model->sessionId();
    const QString agentId = m_model->agentId();
    if (agentId != m_seenAgentId) {
        m_seenAgentId = agentId;
        m_seenSessionId = sessionId;
        restart();
        return;
    }
    if (sessionId != m_seenSessionId) {
        const bool created = !m_seenSessionId && sessionId;
        m_seenSessionId = sessionId;
        if (!(created && m_presentation && m_presentation->kind == PresentationKind::action))
            restart();
    }
}

void ConversationToolsPresenter::watchConfiguration()
{
    const auto configuration = agentConfiguration();
    if (configuration == m_watchedConfiguration.lock())
        return;
    disconnect(m_configurationConnection);
    m_watchedConfiguration = configuration;
    m_seenConfigurationError.reset();
    if (!configuration)
        return;
    if (configuration->actionError())
        m_seenConfigurationError = configuration->actionError()->id;
    m_configurationConnection = connect(configuration.get(), &Model::changed, this, [this]() {
        const auto configuration = m_watchedConfiguration.lock();
        if (!configuration)
            return;
        const auto &error = configuration->actionError();
        const std::optional<QUuid> id = error ? std::optional<QUuid>(error->id) : std::nullopt;
        if (id == m_seenConfigurationError)
            return;
        m_seenConfigurationError = id;
        // A failed write (a permissions change) shows in the agent's settings.
        if (id && !m_presentation)
            run(QStringLiteral("agentSettings"));
    });
}

void ConversationToolsPresenter::requestAutonomy(AutonomyLevel level, const std::optional<QString> &agentID)
{
    const auto configuration = agentConfiguration();
    if (!m_isVisible || !m_lifetime->isOpen || m_presentation || !configuration || !agentID
        || *agentID != m_model->agentId() || !configuration->canEdit() || !configuration->busyIDs().isEmpty()
        || level == AutonomyLevel::fullAuto)
        return;
    if (const auto snapshot = configuration->configuration().carriedValue(); snapshot && snapshot->autonomy() == level)
        return;
    if (!configuration->needsAutonomyConfirmation(level)) {
        configuration->perform(AgentConfiguration::Intent::autonomy(level));
        return;
    }
    m_pendingAutonomy = AutonomyReview{level, m_model->agentId(), configuration};
    if (!m_queue)
        return;
    QPointer<ConversationToolsPresenter> self(this);
    m_queue->request(
        Queue::Slot::autonomy,
        [self](QWidget *window) -> QDialog * {
            if (!self || !self->m_pendingAutonomy)
                return nullptr;
            auto *box = new QMessageBox(window);
            box->setIcon(QMessageBox::Question);
            box->setText(autonomyConfirmationTitle());
            box->setInformativeText(autonomyConfirmationMessage());
            QPushButton *change = box->addButton(changePermissionsTitle(), QMessageBox::AcceptRole);
            box->addButton(toolsText("Cancel", "Button"), QMessageBox::RejectRole);
            box->setDefaultButton(change);
            // The box closes (and the review with it) before this runs: the review goes along.
            const AutonomyReview review = *self->m_pendingAutonomy;
            QObject::connect(change, &QPushButton::clicked, self, [self, review]() {
                if (self)
                    self->confirmAutonomy(review);
            });
            return box;
        },
        [self]() {
            if (self)
                self->m_pendingAutonomy.reset();
        });
}

void ConversationToolsPresenter::confirmAutonomy(const std::optional<AutonomyReview> &review)
{
    m_pendingAutonomy.reset();
    const auto configuration = agentConfiguration();
    if (!review || !m_isVisible || !m_lifetime->isOpen || !configuration
        || configuration != review->configuration.lock() || review->agentID != m_model->agentId()
        || !configuration->canEdit() || !configuration->busyIDs().isEmpty() || review->level == AutonomyLevel::fullAuto)
        return;
    configuration->perform(AgentConfiguration::Intent::autonomy(review->level));
}

void ConversationToolsPresenter::startScreenshot()
{
    if (!m_environment.screenshots || m_environment.screenshots->unavailableReason())
        return;
    const ContextCheck base = makeContextCheck();
    std::weak_ptr<ConversationModel> weakModel = m_model;
    const ContextCheck check = [base, weakModel]() {
        const auto model = weakModel.lock();
        return base() && model && model->isComposerEnabled() && model->canAttachFiles();
    };
    m_isCapturing = true;
    QPointer<ConversationToolsPresenter> self(this);
    m_environment.screenshots->start(m_window, [self, check](const WindowScreenshotResult &result) {
        if (self)
            self->screenshotCompleted(result, check);
    });
}

void ConversationToolsPresenter::screenshotCompleted(const WindowScreenshotResult &result, const ContextCheck &check)
{
    m_isCapturing = false;
    if (!check() || !canAttach())
        return;
    if (result.png) {
        Presentation p;
        p.kind = PresentationKind::screenshot;
        p.png = *result.png;
        p.check = check;
        present(p);
        return;
    }
    switch (result.failure) {
    case WindowScreenshotResult::Failure::cancelled:
        return;
    case WindowScreenshotResult::Failure::busy:
        m_captureError = AppError(AppError::Kind::conflict, ErrorRecovery::retry(), std::nullopt, std::nullopt,
                                  std::nullopt, QStringLiteral("screenshot_in_progress"));
        break;
    case WindowScreenshotResult::Failure::failed:
        m_captureError = AppError(AppError::Kind::unknown, ErrorRecovery::retry(),
                                  result.detail.isEmpty() ? std::nullopt : std::optional<QString>(result.detail));
        break;
    }
    showCaptureError();
}

void ConversationToolsPresenter::showCaptureError()
{
    if (!m_queue || !m_captureError)
        return;
    QPointer<ConversationToolsPresenter> self(this);
    m_queue->request(
        Queue::Slot::captureError,
        [self](QWidget *window) -> QDialog * {
            if (!self || !self->m_captureError)
                return nullptr;
            const AppError &error = *self->m_captureError;
            auto *box = new QMessageBox(window);
            box->setIcon(QMessageBox::Warning);
            box->setText(error.title());
            box->setInformativeText(error.code == u"screenshot_in_progress" ? screenshotBusyMessage()
                                                                            : error.message());
            //: Error recovery
            QPushButton *again = box->addButton(toolsText("Try Again", "Error recovery"), QMessageBox::AcceptRole);
            box->addButton(toolsText("Cancel", "Button"), QMessageBox::RejectRole);
            QObject::connect(again, &QPushButton::clicked, self, [self]() {
                if (!self)
                    return;
                self->m_captureError.reset();
                // Once this alert has gone, so the command finds no dialog up.
                QMetaObject::invokeMethod(
                    self,
                    [self]() {
                        if (self)
                            self->run(QStringLiteral("screenshot"));
                    },
                    Qt::QueuedConnection);
            });
            return box;
        },
        [self]() {
            if (self)
                self->m_captureError.reset();
        });
}

void ConversationToolsPresenter::addScreenshot(const QByteArray &png, const ContextCheck &check)
{
    if (check() && canAttach())
        m_model->attachmentStore().addData(png, screenshotFileName(), QStringLiteral("image/png"));
    m_presentation.reset();
}

} // namespace velko
