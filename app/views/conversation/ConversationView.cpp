#include "app/views/conversation/ConversationView.h"

#include "app/agents/AgentDirectory.h"
#include "app/agents/HireConnection.h"
#include "app/conversations/ConversationAttachments.h"
#include "app/conversations/ConversationListModel.h"
#include "app/conversations/ConversationModel.h"
#include "app/conversations/ConversationRunRefinement.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/files/FileDirectory.h"
#include "app/foundation/runtime/NotificationBus.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/platform/AccessibilityAnnouncer.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/composer/ComposerView.h"
#include "app/views/conversation/ContextMeterView.h"
#include "app/views/conversation/ConversationDialogQueue.h"
#include "app/views/conversation/ConversationExportFlow.h"
#include "app/views/conversation/ConversationSymbolLabel.h"
#include "app/views/conversation/ConversationToolsPresenter.h"
#include "app/views/conversation/EndedConversationBar.h"
#include "app/views/conversation/HiredAgentBanner.h"
#include "app/views/conversation/InlineFilePreviewPresenter.h"
#include "app/views/conversation/QueuedFollowUpRow.h"
#include "app/views/conversation/RunRefinementSheet.h"
#include "app/views/conversation/StatusBanner.h"
#include "app/views/conversation/WindowScreenshotCapturing.h"
#include "app/views/inspector/FilesInspector.h"
#include "app/views/shell/ConversationActionsBundle.h"
#include "app/views/transcript/TranscriptView.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QUndoStack>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

// Takes this one conversation out of the Archive; a failure shows on the
// conversation as its action error.
vrax::Task<> unarchiveConversation(std::weak_ptr<ConversationListModel> weakList, QString id,
                                   std::weak_ptr<ConversationModel> weakModel, QPointer<QPushButton> button)
{
    std::optional<AppError> failure;
    try {
        const auto list = weakList.lock();
        if (!list)
            co_return;
        const QList<QString> ids{id};
        co_await list->setArchived(ids, false);
    } catch (const AppError &error) {
        failure = error;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (button)
        button->setEnabled(true);
    const auto model = weakModel.lock();
    if (failure && model && failure->kind != AppError::Kind::cancelled)
        model->reportActionError(*failure);
}

// The highlight over the transcript while files are dragged over it: the
// accent colour's border inside a rounded rectangle, a faint fill, and no
// part in mouse handling.
class TranscriptDropHighlight : public QWidget
{
public:
    explicit TranscriptDropHighlight(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = palette().color(QPalette::Highlight);
        QColor fill = accent;
        fill.setAlphaF(0.06);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(7.5, 7.5, -7.5, -7.5), 12, 12);
        painter.fillPath(path, fill);
        painter.setPen(QPen(accent, 3));
        painter.drawPath(path);
    }
};

} // namespace

QString ConversationView::archivedText()
{
    return QCoreApplication::translate("ConversationView", "This conversation is in the Archive.");
}

QString ConversationView::unarchiveTitle()
{
    return QCoreApplication::translate("ConversationView", "Unarchive Conversation");
}

QString ConversationView::readOnlyText(const std::optional<QString> &refusal)
{
    if (!refusal)
        return QCoreApplication::translate("ConversationView", "You can read this conversation.");
    //: Read-only composer note; the argument says why sending is unavailable
    return QCoreApplication::translate("ConversationView", "You can read this conversation. %1").arg(*refusal);
}

QString ConversationView::subtitleText(const QString &agentName, const std::optional<QString> &projectName,
                                       const std::optional<QString> &hireLabel)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    //: Kind of agent in the window subtitle
    const QString kind = hireLabel ? *hireLabel : QCoreApplication::translate("ConversationView", "AI agent");
    return (projectName ? *projectName + dot : QString()) + agentName + dot + kind;
}

int ConversationView::bottomBarMaxHeight(int height, double textScale)
{
    QFont font = ScaledFont::font(TextStyle::body, 1);
    font.setPointSizeF(textStylePointSize(TextStyle::body) * textScale);
    const double line = QFontMetricsF(font).lineSpacing();
    const int reserved = std::max(int(std::ceil(line)) * 4 + 32, 120);
    return std::max(height - reserved, 0);
}

ConversationView::ConversationView(std::shared_ptr<ConversationModel> model, ConversationSelection selection,
                                   QString title, QString agentName, std::optional<QString> projectName,
                                   std::shared_ptr<ConnectivityMonitor> connectivity,
                                   ConversationEnvironment environment, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_selection(std::move(selection)), m_title(std::move(title)),
      m_agentName(std::move(agentName)), m_projectName(std::move(projectName)), m_connectivity(std::move(connectivity)),
      m_environment(std::move(environment)), m_topBar(new QWidget(this)), m_bottomBar(new QWidget(this)),
      m_bottomLayout(new QVBoxLayout(m_bottomBar))
{
    setWindowTitle(m_title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *topLayout = new QHBoxLayout(m_topBar);
    topLayout->setContentsMargins(16, 6, 16, 6);
    topLayout->setSpacing(12);
    // The desktop's title bars have no subtitle: the line under the toolbar says who the conversation is with.
    m_subtitleLabel = conversationTextLabel(m_topBar, TextStyle::caption, true);
    m_subtitleLabel->setWordWrap(false);
    m_subtitleLabel->setObjectName(QStringLiteral("conversationSubtitle"));
    topLayout->addWidget(m_subtitleLabel);
    topLayout->addStretch(1);
    column->addWidget(m_topBar);

    std::weak_ptr<WorkspaceSession> weakWorkspace = m_environment.workspace;
    ConversationSelection focusSelection = m_selection;
    auto focusComposer = [weakWorkspace, focusSelection]() {
        if (const auto session = weakWorkspace.lock())
            session->setComposerFocusRequest(focusSelection);
    };
    TranscriptEnvironment transcript;
    transcript.agentName = m_agentName;
    transcript.showsAgentDetails = m_environment.showsAgentDetails;
    transcript.focusComposer = focusComposer;
    transcript.isWithHeadAgent = m_environment.isWithHeadAgent;
    transcript.workspace = m_environment.workspace;
    transcript.markdown = m_environment.markdown;
    transcript.errors = m_environment.errors;
    transcript.announcer = m_environment.announcer;
    // Queued follow-ups stand in the transcript's column, after the unsent messages.
    {
        const std::weak_ptr<ConversationModel> weakModel = m_model;
        const ErrorViewEnvironment errors = m_environment.errors;
        QPointer<QUndoStack> undoStack = m_environment.undoStack;
        transcript.queuedFollowUpRow = [weakModel, focusComposer, errors, undoStack](const QUuid &id,
                                                                                     QWidget *parent) -> QWidget * {
            const auto model = weakModel.lock();
            if (!model)
                return nullptr;
            return new QueuedFollowUpRow(model, id, focusComposer, errors, undoStack.data(), parent);
        };
    }
    m_transcript = new TranscriptView(m_model, transcript, this);
    column->addWidget(m_transcript, 1);

    // The bottom bar: at most 760 wide, centred, sized to its content.
    auto *bottomRow = new QHBoxLayout;
    bottomRow->setContentsMargins(16, 0, 16, 14);
    bottomRow->addStretch(1);
    bottomRow->addWidget(m_bottomBar, 100);
    bottomRow->addStretch(1);
    column->addLayout(bottomRow);
    m_bottomBar->setMaximumWidth(760);
    m_bottomBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_bottomLayout->setContentsMargins(0, 8, 0, 0);
    m_bottomLayout->setSpacing(8);

    m_status = new StatusBanner(m_model, m_connectivity, m_environment.errors, m_environment.announcer, m_bottomBar);
    m_bottomLayout->addWidget(m_status);

    m_archived = new QWidget(m_bottomBar);
    auto *archivedRow = new QHBoxLayout(m_archived);
    archivedRow->setContentsMargins(0, 0, 0, 0);
    archivedRow->setSpacing(8);
    archivedRow->addWidget(
        new ConversationSymbolLabel(QStringLiteral("archivebox"), archivedText(), TextStyle::callout, true, m_archived),
        1);
    m_unarchive = new QPushButton(unarchiveTitle(), m_archived);
    ScaledFont::apply(m_unarchive, TextStyle::callout);
    archivedRow->addWidget(m_unarchive);
    connect(m_unarchive, &QPushButton::clicked, this, &ConversationView::unarchive);
    m_bottomLayout->addWidget(m_archived);

    m_hired = new HiredAgentBanner([this]() { openNewHireCommand(); }, m_bottomBar);
    m_bottomLayout->addWidget(m_hired);

    m_readOnly = new ConversationSymbolLabel(QStringLiteral("eye"), readOnlyText(m_model->writeRefusal()),
                                             TextStyle::callout, true, m_bottomBar);
    m_readOnly->setContentsMargins(12, 12, 12, 12);
    m_bottomLayout->addWidget(m_readOnly);

    m_dialogs = new ConversationDialogQueue(this);
    m_tools = new ConversationToolsPresenter(m_model, m_selection, m_agentName, m_environment, m_dialogs, this);
    m_export = new ConversationExportFlow(m_model, m_title, m_dialogs, this, m_environment.chooseExportDestination);
    if (m_environment.bus) {
        connect(m_environment.bus, &NotificationBus::exportRequested, this, [this](const ObjectIdentity &target) {
            if (target.is(m_model.get()))
                m_export->start();
        });
    }

    // The files inside the messages: one preview for the whole conversation.
    {
        InlineFilePreviewPresenter::Setup previews;
        previews.contextID = m_model.get();
        previews.contextIsCurrent = []() { return true; };
        const std::weak_ptr<WorkspaceSession> previewWorkspace = m_environment.workspace;
        previews.store = [previewWorkspace]() -> std::shared_ptr<FileDirectory> {
            const auto session = previewWorkspace.lock();
            return session ? session->fileStore() : nullptr;
        };
        const std::weak_ptr<ConversationModel> previewModel = m_model;
        previews.canReadFiles = [previewModel]() {
            const auto model = previewModel.lock();
            return model && model->canReadFiles();
        };
        m_filePreviews = new InlineFilePreviewPresenter(std::move(previews), this);
    }

    // The commands the menus find through the focus, for this model.
    m_actions = makeConversationActions(m_model, m_environment.workspace, m_environment.bus);

    // Files dropped on the transcript join the draft.
    m_transcript->setAcceptDrops(true);
    m_transcript->viewport()->setAcceptDrops(true);
    m_transcript->viewport()->installEventFilter(this);
    m_dropHighlight = new TranscriptDropHighlight(m_transcript->viewport());
    m_dropHighlight->hide();

    connect(m_model.get(), &Model::changed, this, &ConversationView::refresh);
    connect(m_model.get(), &ConversationModel::liveChanged, this, &ConversationView::refresh);
    connect(m_model.get(), &ConversationModel::outboxChanged, this, &ConversationView::refresh);
    if (const auto session = workspace()) {
        connect(session.get(), &Model::changed, this, &ConversationView::refreshArchived);
        connect(session.get(), &Model::changed, m_filePreviews, &InlineFilePreviewPresenter::refreshContext);
        connect(session.get(), &Model::changed, this, &ConversationView::takeFocusRequest, Qt::QueuedConnection);
        if (const auto &list = session->list())
            connect(list.get(), &Model::changed, this, &ConversationView::refreshArchived);
        if (const auto agents = session->agents()) {
            connect(agents.get(), &Model::changed, this, &ConversationView::refreshHire);
            // A hired agent's connection is read afresh while its conversation is open.
            if (const auto info = agents->agentInfo(m_model->agentId()); info && info->hire)
                agents->reloadAgent(m_model->agentId());
        }
    }
    m_announcementState = RunAnnouncement::State{m_model.get(), std::nullopt, std::nullopt};
    if (const auto &live = m_model->live())
        m_announcementState = RunAnnouncement::State{m_model.get(), live->runId, live->pending};
    refresh();
}

ConversationView::~ConversationView()
{
    m_unarchiveTask.cancel();
}

QString ConversationView::subtitle() const
{
    return m_subtitle;
}

QString ConversationView::readOnlyText() const
{
    return m_readOnly->text();
}

std::optional<AgentHire::Presence> ConversationView::hirePresence() const
{
    const auto session = workspace();
    if (!session || !session->agents())
        return std::nullopt;
    const auto info = session->agents()->agentInfo(m_model->agentId());
    if (!info || !info->hire)
        return std::nullopt;
    return info->hire->presence(m_environment.currentTime(), info->bridgeStatus);
}

bool ConversationView::canAcceptTranscriptDrop() const
{
    return m_model->canWrite() && !m_model->isEndedAndSettled() && m_model->isComposerEnabled()
           && m_model->canAttachFiles();
}

void ConversationView::refresh()
{
    const ConversationModel &model = *m_model;
    // Exactly one of the ended bar, the composer and the read-only note.
    const bool ended = model.isEndedAndSettled();
    const bool writes = !ended && model.canWrite();
    if (ended && !m_ended) {
        m_ended = new EndedConversationBar(m_model, m_environment.now, m_bottomBar);
        m_bottomLayout->insertWidget(m_bottomLayout->indexOf(m_readOnly), m_ended);
    } else if (!ended && m_ended) {
        m_ended->hide();
        m_ended->deleteLater();
        m_ended = nullptr;
    }
    if (writes && !m_composer) {
        ComposerEnvironment composer;
        composer.agentName = m_agentName;
        composer.selection = m_selection;
        composer.bus = m_environment.bus;
        if (const auto session = workspace()) {
            composer.workspace = ComposerWorkspace::of(session);
            composer.fileStore = session->fileStore();
            composer.workspaceName = session->identity().workspace.name;
            composer.mentionableAgents = session->mentionableAgentNames(model);
        }
        composer.canReadFiles = model.canReadFiles();
        composer.undoStack = m_environment.undoStack;
        composer.announcer = m_environment.announcer;
        composer.errors = m_environment.errors;
        std::weak_ptr<ConversationModel> weakModel = m_model;
        composer.pauseAndRefine = [weakModel]() {
            if (const auto model = weakModel.lock())
                model->beginRunRefinement();
        };
        WindowScreenshotCapturing *screenshots = m_environment.screenshots;
        composer.screenshotUnavailableReason = [screenshots]() -> std::optional<QString> {
            if (!screenshots)
                //: Why window screenshots are off
                return QCoreApplication::translate("ConversationView", "Window screenshots aren't available here.");
            return screenshots->unavailableReason();
        };
        // The desktop's viewer stands in for a preview of a local file the person attached,
        // only for a file that cannot be launched as a program.
        composer.previewFile = [](const QString &path) {
            if (FilesInspector::isSafeToOpen(path))
                QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        };
        m_composer = new ComposerView(m_model, composer, m_bottomBar);
        m_bottomLayout->insertWidget(m_bottomLayout->indexOf(m_readOnly), m_composer);
        QMetaObject::invokeMethod(this, &ConversationView::takeFocusRequest, Qt::QueuedConnection);
    } else if (!writes && m_composer) {
        m_composer->hide();
        m_composer->deleteLater();
        m_composer = nullptr;
    }
    m_readOnly->setText(readOnlyText(model.writeRefusal()));
    m_readOnly->setVisible(!ended && !model.canWrite());

    refreshArchived();
    refreshHire();
    refreshContext();
    refreshRefinement();
    watchAnnouncements();
    m_filePreviews->refreshContext();
}

void ConversationView::refreshRefinement()
{
    // The pause-and-refine sheet stands while the model holds a refinement.
    const auto refinement = m_model->runRefinement();
    const auto *shown = qobject_cast<RunRefinementSheet *>(
        m_dialogs->shownSlot() == ConversationDialogQueue::Slot::refinement ? m_dialogs->shownDialog() : nullptr);
    if (!refinement || (shown && shown->refinement() != refinement)) {
        m_dialogs->withdraw(ConversationDialogQueue::Slot::refinement);
        m_requestedRefinement.reset();
    }
    if (!refinement || m_requestedRefinement.lock() == refinement)
        return;
    m_requestedRefinement = refinement;
    std::weak_ptr<ConversationRunRefinement> weakRefinement = refinement;
    std::weak_ptr<ConversationModel> weakModel = m_model;
    const ErrorViewEnvironment errors = m_environment.errors;
    AccessibilityAnnouncer *announcer = m_environment.announcer;
    m_dialogs->request(
        ConversationDialogQueue::Slot::refinement,
        [weakRefinement, errors, announcer](QWidget *window) -> QDialog * {
            const auto current = weakRefinement.lock();
            return current ? new RunRefinementSheet(current, {}, errors, announcer, window) : nullptr;
        },
        [weakModel]() {
            // Closed by the person: the refinement ends and queued follow-ups may go out.
            if (const auto model = weakModel.lock())
                model->closeRunRefinement();
        });
}

void ConversationView::refreshArchived()
{
    bool archived = false;
    if (const auto session = workspace(); session && session->list()) {
        const auto &shown = session->selection();
        if (shown && shown->isSession() && m_model->sessionId()) {
            const auto summary = session->list()->summary(*shown->sessionId());
            archived = summary && summary->isArchived;
        }
    }
    m_archived->setVisible(archived);
}

void ConversationView::refreshHire()
{
    const auto presence = hirePresence();
    const bool shows =
        presence && *presence != AgentHire::Presence::online && m_model->canWrite() && !m_model->isEndedAndSettled();
    m_hired->setPresence(shows ? *presence : AgentHire::Presence::online);

    std::optional<QString> hireLabel;
    if (const auto session = workspace(); session && session->agents()) {
        if (const auto info = session->agents()->agentInfo(m_model->agentId()); info && info->hire)
            hireLabel = info->hire->label(m_agentName);
    }
    const QString subtitle = subtitleText(m_agentName, m_projectName, hireLabel);
    if (subtitle != m_subtitle) {
        m_subtitle = subtitle;
        m_subtitleLabel->setText(subtitle);
        emit subtitleChanged();
    }
}

void ConversationView::refreshContext()
{
    const auto &context = m_model->context();
    if (context && !m_meter) {
        m_meter = new ContextMeterView(*context, m_topBar);
        auto *topLayout = static_cast<QHBoxLayout *>(m_topBar->layout());
        topLayout->insertWidget(topLayout->indexOf(m_subtitleLabel) + 1, m_meter);
    } else if (context && m_meter && m_meter->context() != *context) {
        m_meter->setContext(*context);
    } else if (!context && m_meter) {
        m_meter->hide();
        m_meter->deleteLater();
        m_meter = nullptr;
    }
}

void ConversationView::watchAnnouncements()
{
    RunAnnouncement::State state{m_model.get(), std::nullopt, std::nullopt};
    if (const auto &live = m_model->live())
        state = RunAnnouncement::State{m_model.get(), live->runId, live->pending};
    if (m_announcementState && *m_announcementState == state)
        return;
    const auto previous = m_announcementState;
    m_announcementState = state;
    if (!previous || !m_environment.announcer)
        return;
    if (const auto announcement = RunAnnouncement::forChange(*previous, state, m_agentName, m_model->lastOutcome()))
        announcement->post(*m_environment.announcer);
}

void ConversationView::unarchive()
{
    // This one conversation, by its identifier: never the window's shared
    // archive request, which acts on whatever the sidebar has selected.
    const auto session = workspace();
    const auto id = m_model->sessionId();
    if (!session || !session->list() || !id)
        return;
    m_unarchive->setEnabled(false);
    m_unarchiveTask =
        vrax::spawn(unarchiveConversation(session->list(), *id, m_model, QPointer<QPushButton>(m_unarchive)));
}

void ConversationView::openNewHireCommand()
{
    const auto session = workspace();
    if (!session || !session->agents())
        return;
    if (const auto info = session->agents()->agentInfo(m_model->agentId()))
        session->setHireRequest(HireStart::newCommand(*info));
}

void ConversationView::takeFocusRequest()
{
    // The window asks that this conversation's composer take the keyboard focus.
    const auto session = workspace();
    if (!session || !m_composer || !session->composerFocusRequest())
        return;
    if (m_composer->takeFocusRequest(*session->composerFocusRequest()))
        session->setComposerFocusRequest(std::nullopt);
}

void ConversationView::setDropTargeted(bool targeted)
{
    // A drag over a conversation that cannot take files never shows the highlight.
    m_dropTargeted = targeted && canAcceptTranscriptDrop();
    m_dropHighlight->setGeometry(m_transcript->viewport()->rect());
    m_dropHighlight->setVisible(m_dropTargeted);
    if (m_dropTargeted)
        m_dropHighlight->raise();
}

bool ConversationView::acceptDrop(const QMimeData *data)
{
    // Files of this machine and pictures, as the composer takes a paste.
    return canAcceptTranscriptDrop() && data && m_model->attachmentStore().acceptMimeData(data);
}

bool ConversationView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_transcript->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDropEvent *>(event);
            const bool hasFiles = drag->mimeData()->hasUrls() || drag->mimeData()->hasImage();
            setDropTargeted(hasFiles);
            if (m_dropTargeted)
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::DragLeave:
            setDropTargeted(false);
            return true;
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            setDropTargeted(false);
            if (acceptDrop(drop->mimeData()))
                drop->acceptProposedAction();
            else
                drop->ignore();
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ConversationView::applyBottomBarHeight()
{
    m_bottomBar->setMaximumHeight(bottomBarMaxHeight(height(), contentTextScale(this)));
}

void ConversationView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_loadedOnce) {
        m_loadedOnce = true;
        if (m_model->transcript().isIdle() && !m_model->isLoading())
            m_model->load();
    }
    applyBottomBarHeight();
    m_tools->appear();
    m_filePreviews->appear();
}

void ConversationView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_tools->disappear();
    m_filePreviews->disappear();
}

void ConversationView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyBottomBarHeight();
}

void ConversationView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::DynamicPropertyChange)
        applyBottomBarHeight();
}

} // namespace velko
