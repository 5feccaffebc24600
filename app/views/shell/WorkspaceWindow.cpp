#include "app/views/shell/WorkspaceWindow.h"

#include "app/agents/AgentDirectory.h"
#include "app/agents/HireAgentPresenter.h"
#include "app/auth/AuthController.h"
#include "app/company/CompanyModel.h"
#include "app/company/CompanyOverviewModel.h"
#include "app/conversations/ConversationListModel.h"
#include "app/conversations/ConversationModel.h"
#include "app/conversations/ConversationSearch.h"
#include "app/conversations/ProjectListModel.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/foundation/runtime/NotificationBus.h"
#include "app/platform/Preferences.h"
#include "app/shell/AppModel.h"
#include "app/views/agents/HireSheetHost.h"
#include "app/views/shell/TransientNoticeBanner.h"
#include "app/views/shell/WorkspaceMenu.h"
#include "app/views/shell/WorkspaceWindowActivity.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QUndoStack>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolBar>

namespace velko {

namespace {

// A place whose feature view is not in this build: its title, centred.
QWidget *workspacePlaceholder(const QString &title, const QString &objectName, QWidget *parent)
{
    auto *placeholder = new QWidget(parent);
    placeholder->setObjectName(objectName);
    auto *layout = new QVBoxLayout(placeholder);
    auto *label = new QLabel(title, placeholder);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    label->setFont(font);
    layout->addStretch();
    layout->addWidget(label);
    layout->addStretch();
    return placeholder;
}

bool selectionHasConversation(const std::optional<ConversationSelection> &selection)
{
    return selection
           && (selection->kind() == ConversationSelection::Kind::session
               || selection->kind() == ConversationSelection::Kind::draft);
}

} // namespace

WorkspaceWindow::WorkspaceWindow(const SceneEnvironment &scene, std::shared_ptr<WorkspaceSession> session,
                                 QWidget *parent)
    : QWidget(parent), m_scene(scene), m_session(std::move(session))
{
    setObjectName(QStringLiteral("WorkspaceWindow"));
    setMinimumSize(720, 520);
    // The window's one undo stack: the sidebar's changes and the draft's
    // discard register here, and Undo and Redo take them back from anywhere
    // in the window (a text field keeps the keys for its own text).
    m_undo = new QUndoStack(this);
    QAction *undo = m_undo->createUndoAction(this);
    undo->setObjectName(QStringLiteral("undo"));
    undo->setShortcut(QKeySequence::Undo);
    undo->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(undo);
    QAction *redo = m_undo->createRedoAction(this);
    redo->setObjectName(QStringLiteral("redo"));
    redo->setShortcut(QKeySequence::Redo);
    redo->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(redo);
    // The window's commands answer their keys from anywhere in it (the list,
    // an empty detail, a page); a sheet or alert over the window keeps its own
    // keys, and a text field that takes a key first (Find) says so itself.
    const auto addCommand = [this](const QString &name, const QKeySequence &keys) {
        auto *action = new QAction(this);
        action->setObjectName(name);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        return action;
    };
    connect(addCommand(QStringLiteral("findConversations"), QKeySequence::Find), &QAction::triggered, this, [this]() {
        // Through the bus, as every find command goes: the window in front answers.
        if (m_scene.model && m_scene.model->bus())
            m_scene.model->bus()->postFindConversationsRequested();
        else
            findConversations();
    });
    m_newConversationCommand = addCommand(QStringLiteral("newConversation"), QKeySequence::New);
    connect(m_newConversationCommand, &QAction::triggered, this, &WorkspaceWindow::startNewConversation);
    if (m_scene.model) {
        // Quitting goes through the one quit path, which asks about unsent work.
        connect(addCommand(QStringLiteral("quit"), QKeySequence(Qt::CTRL | Qt::Key_Q)), &QAction::triggered, this,
                [this]() { m_scene.model->requestQuit(); });
    }
    m_context.model = m_scene.model;
    m_context.session = m_session;
    m_context.scene = &m_scene;
    m_context.window = this;
    m_context.markdown.images = m_scene.images;
    m_context.markdown.platformOrigins = platformOrigins();
    if (m_scene.model) {
        m_context.markdown.bus = m_scene.model->bus().get();
        if (const auto &preferences = m_scene.model->preferences())
            m_context.markdown.textScale = preferences->doubleValue(QStringLiteral("content.textScale")).value_or(1.0);
    }

    // What this window showed when it was last open.
    if (m_scene.model && m_scene.model->preferences()) {
        const Preferences &stored = *m_scene.model->preferences();
        if (const QString key = sceneKey(QStringLiteral("inspector.isPresented")); !key.isEmpty())
            m_showsInspector = stored.boolValue(key).value_or(false);
        if (const QString key = sceneKey(QStringLiteral("inspector.tab")); !key.isEmpty())
            m_inspectorTab =
                inspectorTabFromValue(stored.stringValue(key).value_or(QString())).value_or(InspectorTab::activity);
        if (const QString key = sceneKey(QStringLiteral("sidebar.filter")); !key.isEmpty())
            m_context.sidebarFilter =
                sidebarFilterFromRawValue(stored.stringValue(key).value_or(QString())).value_or(SidebarFilter::all);
    }
    {
        const QPointer<WorkspaceWindow> self(this);
        m_context.storeSidebarFilter = [self](SidebarFilter filter) {
            if (!self)
                return;
            self->m_context.sidebarFilter = filter;
            self->storeSceneValue(QStringLiteral("sidebar.filter"), sidebarFilterRawValue(filter));
        };
    }

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildToolbar();
    outer->addWidget(m_toolbar);
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setChildrenCollapsible(false);
    outer->addWidget(m_split, 1);

    // The sidebar column: the company menu above the conversation list.
    m_sidebarColumn = new QWidget(m_split);
    m_sidebarColumn->setObjectName(QStringLiteral("sidebarColumn"));
    m_sidebarColumn->setMinimumWidth(240);
    m_sidebarColumn->setMaximumWidth(360);
    auto *sidebarLayout = new QVBoxLayout(m_sidebarColumn);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    if (m_scene.model) {
        WorkspaceMenu::Actions menuActions;
        const QPointer<WorkspaceWindow> self(this);
        menuActions.requestPause = [self]() {
            if (self)
                self->requestPauseCompany();
        };
        menuActions.showSettings = [self]() {
            if (self)
                self->m_session->setSelection(ConversationSelection::companySettings());
        };
        menuActions.newCompany = [self]() {
            if (self)
                self->showNewCompany();
        };
        menuActions.invitations = [self]() {
            if (self)
                self->showInvitations();
        };
        auto *menu = new WorkspaceMenu(*m_scene.model, m_session->identity(), m_session->company(),
                                       std::move(menuActions), m_sidebarColumn);
        auto *menuBox = new QVBoxLayout();
        menuBox->setContentsMargins(12, 6, 12, 10);
        menuBox->addWidget(menu);
        sidebarLayout->addLayout(menuBox);
    }
    QWidget *list = m_scene.views.sidebar ? m_scene.views.sidebar(m_context, m_sidebarColumn) : nullptr;
    if (!list)
        //: Placeholder of the conversation list in the sidebar.
        list = workspacePlaceholder(tr("Conversations"), QStringLiteral("sidebarPlaceholder"), m_sidebarColumn);
    sidebarLayout->addWidget(list, 1);
    m_sidebarList = list;

    // The detail column: the routed detail and, for a conversation, the inspector.
    m_detailColumn = new QWidget(m_split);
    m_detailColumn->setObjectName(QStringLiteral("detailColumn"));
    auto *detailLayout = m_detailLayout = new QVBoxLayout(m_detailColumn);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    if (m_scene.views.pausedBar) {
        m_pausedBar = m_scene.views.pausedBar(m_context, m_detailColumn);
        if (m_pausedBar) {
            detailLayout->addWidget(m_pausedBar, 0, Qt::AlignHCenter);
            m_pausedBar->hide();
        }
    }
    m_detailRow = new QHBoxLayout();
    m_detailRow->setContentsMargins(0, 0, 0, 0);
    m_detailRow->setSpacing(0);
    detailLayout->addLayout(m_detailRow, 1);

    m_detailColumn->installEventFilter(this);
    m_split->addWidget(m_sidebarColumn);
    m_split->addWidget(m_detailColumn);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({260, 1000});

    m_activity = new WorkspaceWindowActivity(this);
    connect(m_activity, &WorkspaceWindowActivity::activeChanged, this, &WorkspaceWindow::updateToolbar);

    // Hiring: the sheet over this window for the session's hire requests.
    m_hire = makeModel<HireAgentPresenter>();
    HireSheetEnvironment hiring = hireSheetEnvironment(m_scene);
    if (m_scene.model) {
        const std::weak_ptr<AuthController> auth = m_scene.model->auth();
        hiring.signedInClient = [auth]() -> std::optional<vrax::VRAXClient> {
            const auto a = auth.lock();
            return a ? a->client() : std::nullopt;
        };
    }
    m_hireHost = new HireSheetHost(m_hire, hiring, this);
    m_hire->setWorkspace(m_session);

    if (m_scene.model && m_scene.model->bus()) {
        connect(m_scene.model->bus().get(), &NotificationBus::findConversationsRequested, this,
                &WorkspaceWindow::findConversations);
    }

    connect(m_session.get(), &Model::changed, this, &WorkspaceWindow::route);
    connect(m_session.get(), &WorkspaceSession::modelsChanged, this, &WorkspaceWindow::route);
    if (const auto &company = m_session->company()) {
        connect(company.get(), &Model::changed, this, &WorkspaceWindow::updatePausedBar);
        connect(company.get(), &Model::changed, this, &WorkspaceWindow::presentPauseResult);
        if (company->overview())
            connect(company->overview().get(), &Model::changed, this, &WorkspaceWindow::updatePausedBar);
    }
    route();
    presentPauseResult();
}

WorkspaceWindow::~WorkspaceWindow()
{
    m_activity->detach();
}

void WorkspaceWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (window() != this)
        window()->setWindowTitle(m_title);
    if (!m_scene.model)
        return;
    const auto model = std::static_pointer_cast<AppModel>(m_scene.model->shared_from_this());
    QPointer<WorkspaceWindow> self(this);
    m_activity->attach(
        window(), m_session, model,
        [self](bool fits) {
            if (self)
                self->setHasRoomForThreeColumns(fits);
        },
        minimumThreeColumnWidth);
}

bool WorkspaceWindow::showsConversation() const
{
    return selectionHasConversation(m_session->selection());
}

std::optional<ConversationDetail> WorkspaceWindow::detailFor(WorkspaceSession &session,
                                                             const ConversationSelection &selection)
{
    const std::shared_ptr<ConversationModel> model = session.model(selection);
    if (!model)
        return std::nullopt;
    ConversationDetail detail{model, selection};
    detail.title = session.title(selection);
    detail.agentName = session.agentName(model->agentId());
    std::optional<QString> projectId;
    if (selection.kind() == ConversationSelection::Kind::draft)
        projectId = session.draftProjectId();
    else if (const auto summary = session.list()->summary(*selection.sessionId()))
        projectId = summary->projectId;
    if (projectId && !projectId->isEmpty())
        if (const auto project = session.projects()->project(*projectId))
            detail.projectName = project->name;
    const std::optional<QString> &head = session.identity().workspace.headAgentId;
    detail.isWithHeadAgent = head && !model->agentId().isEmpty() && *head == model->agentId();
    return detail;
}

void WorkspaceWindow::route()
{
    const std::optional<ConversationSelection> selection = m_session->selection();
    std::optional<ConversationDetail> detail;
    if (selectionHasConversation(selection) && !m_session->isTornDown())
        detail = detailFor(*m_session, *selection);
    const ConversationModel *model = detail ? detail->model.get() : nullptr;
    const bool sameDetail = m_routed && m_shownSelection == selection && m_shownModel == model;
    if (!sameDetail) {
        m_routed = true;
        m_shownSelection = selection;
        m_shownModel = model;
        QWidget *next = makeDetail(selection, detail);
        if (m_detail) {
            m_detailRow->removeWidget(m_detail);
            m_detail->hide();
            m_detail->deleteLater();
        }
        m_detail = next;
        m_detailRow->insertWidget(0, m_detail, 1);
        m_detail->show();
        placeInspector(detail);
        placeToolbarItems(detail);
        if (detail && !detail->model->agentId().isEmpty())
            m_session->agents()->loadAgents({detail->model->agentId()});
    }
    if (detail)
        setTitle(detail->title);
    else if (selection && selection->kind() != ConversationSelection::Kind::session)
        setTitle(m_session->title(*selection));
    else
        setTitle(m_session->identity().workspace.name);

    const bool condition = showsConversation() && m_showsInspector;
    if (condition != m_inspectorCondition) {
        m_inspectorCondition = condition;
        reconcile();
    }
    updateToolbar();
    presentNotice();
    updatePausedBar();
    presentRecoveryReview();
}

bool WorkspaceWindow::showsPausedBar() const
{
    const auto &company = m_session->company();
    if (!company)
        return false;
    const std::optional<CompanyProfile> profile = company->profile().carriedValue();
    if (!profile || profile->status.kind() != CompanyStatus::Kind::paused)
        return false;
    // The company page says it itself once its overview has loaded.
    if (m_session->selection() == ConversationSelection::company())
        return !(company->overview() && company->overview()->overview().carriedValue());
    return true;
}

void WorkspaceWindow::updatePausedBar()
{
    if (m_pausedBar)
        m_pausedBar->setVisible(showsPausedBar());
}

void WorkspaceWindow::presentNotice()
{
    const std::optional<WorkspaceNotice> notice = m_session->notice();
    const bool transient = notice && notice->isTransient;
    // The banner.
    if (m_banner && (!transient || m_banner->notice().id != notice->id)) {
        m_banner->hide();
        m_banner->deleteLater();
        m_banner = nullptr;
    }
    if (transient && !m_banner) {
        const QUuid id = notice->id;
        QPointer<WorkspaceWindow> self(this);
        // Laid over the top of the detail: the content does not move.
        m_banner = new TransientNoticeBanner(
            *notice,
            [self, id]() {
                if (self)
                    self->dismissNotice(id);
            },
            m_scene.announcer, m_detailColumn);
        placeBanner();
        m_banner->show();
        m_banner->raise();
    }

    // The alert.
    const bool sticky = notice && !notice->isTransient;
    if (m_noticeAlert && (!sticky || m_alertNoticeId != notice->id)) {
        QMessageBox *old = m_noticeAlert;
        m_noticeAlert = nullptr;
        old->disconnect(this);
        old->close();
    }
    if (!sticky || m_noticeAlert)
        return;
    m_alertNoticeId = notice->id;
    auto *alert = new QMessageBox(this);
    alert->setIcon(QMessageBox::Information);
    alert->setText(notice->title);
    alert->setInformativeText(notice->message);
    alert->setTextFormat(Qt::PlainText);
    if (notice->action) {
        QPushButton *act = alert->addButton(notice->action->title, QMessageBox::AcceptRole);
        //: Button that closes a notice without taking its action.
        QPushButton *cancel = alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
        alert->setEscapeButton(cancel);
        act->setAutoDefault(notice->action->isDefault);
        cancel->setAutoDefault(false);
        if (notice->action->isDefault)
            alert->setDefaultButton(act);
        const std::function<void()> perform = notice->action->perform;
        connect(act, &QPushButton::clicked, this, [perform]() {
            if (perform)
                perform();
        });
    } else {
        //: Button that closes a notice.
        QPushButton *ok = alert->addButton(tr("OK"), QMessageBox::RejectRole);
        alert->setEscapeButton(ok);
    }
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    const QUuid id = notice->id;
    connect(alert, &QMessageBox::finished, this, [this, id]() { dismissNotice(id); });
    m_noticeAlert = alert;
    alert->open();
}

QDialog *WorkspaceWindow::openSheet(const WorkspaceViews::Sheet &make)
{
    if (m_sheet || !make)
        return nullptr;
    QDialog *sheet = make(m_context, this);
    if (!sheet)
        return nullptr;
    m_sheet = sheet;
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}

void WorkspaceWindow::presentRecoveryReview()
{
    const std::optional<QueuedConversationRecovery> &review =
        m_session->isTornDown() ? std::nullopt : m_session->queuedRecoveryReview();
    if (m_reviewSheet && (!review || review->id != m_reviewedRecoveryId)) {
        QDialog *old = m_reviewSheet;
        m_reviewSheet = nullptr;
        old->disconnect(this);
        old->hide();
        old->deleteLater();
    }
    if (!review || m_reviewSheet || !m_scene.views.queuedRecoveryReview)
        return;
    QDialog *sheet = m_scene.views.queuedRecoveryReview(m_context, *review, this);
    if (!sheet)
        return;
    m_reviewSheet = sheet;
    m_reviewedRecoveryId = review->id;
    // However the sheet closes, the review ends (the recovery stays listed).
    const QString id = review->id;
    connect(sheet, &QDialog::finished, this, [this, id]() {
        const auto &current = m_session->queuedRecoveryReview();
        if (current && current->id == id)
            m_session->setQueuedRecoveryReview(std::nullopt);
    });
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

void WorkspaceWindow::presentPauseResult()
{
    const auto &company = m_session->company();
    const std::optional<CompanyPauseScope> scope =
        company && !m_session->isTornDown() ? company->lastPauseScope() : std::nullopt;
    if (m_pauseResultSheet && (!scope || scope->id != m_shownPauseScopeId)) {
        QDialog *old = m_pauseResultSheet;
        m_pauseResultSheet = nullptr;
        old->disconnect(this);
        old->hide();
        old->deleteLater();
    }
    // The result waits until the pause sheet has closed.
    if (!scope || m_pauseSheet || m_pauseResultSheet || !m_scene.views.pauseResult)
        return;
    QDialog *sheet = m_scene.views.pauseResult(m_context, *scope, this);
    if (!sheet)
        return;
    m_pauseResultSheet = sheet;
    m_shownPauseScopeId = scope->id;
    // Closing it forgets the result, so it shows once.
    const std::weak_ptr<CompanyModel> weak = company;
    const QUuid id = scope->id;
    connect(sheet, &QDialog::finished, this, [weak, id]() {
        const auto company = weak.lock();
        if (company && company->lastPauseScope() && company->lastPauseScope()->id == id)
            company->clearLastPauseScope();
    });
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

void WorkspaceWindow::showNewCompany()
{
    openSheet(m_scene.views.newCompany);
}

void WorkspaceWindow::showInvitations()
{
    openSheet(m_scene.views.invitations);
}

void WorkspaceWindow::requestPauseCompany()
{
    QDialog *sheet = openSheet(m_scene.views.pauseCompany);
    if (!sheet)
        return;
    m_pauseSheet = sheet;
    // The pause's result shows once this sheet has gone.
    connect(sheet, &QDialog::finished, this, [this, sheet]() {
        if (m_pauseSheet == sheet)
            m_pauseSheet = nullptr;
        QTimer::singleShot(0, this, &WorkspaceWindow::presentPauseResult);
    });
}

void WorkspaceWindow::placeBanner()
{
    if (!m_banner)
        return;
    const int width = std::min(560, m_detailColumn->width() - 32);
    m_banner->setFixedWidth(std::max(width, 200));
    const int height =
        m_banner->hasHeightForWidth() ? m_banner->heightForWidth(m_banner->width()) : m_banner->sizeHint().height();
    m_banner->setFixedHeight(height);
    m_banner->move((m_detailColumn->width() - m_banner->width()) / 2, 10);
}

bool WorkspaceWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_detailColumn && event->type() == QEvent::Resize)
        placeBanner();
    return QWidget::eventFilter(watched, event);
}

void WorkspaceWindow::dismissNotice(const QUuid &id)
{
    // A newer notice that replaced this one stays.
    const std::optional<WorkspaceNotice> current = m_session->notice();
    if (current && current->id == id)
        m_session->setNotice(std::nullopt);
}

QWidget *WorkspaceWindow::makeDetail(const std::optional<ConversationSelection> &selection,
                                     const std::optional<ConversationDetail> &detail)
{
    QWidget *made = nullptr;
    if (detail) {
        if (m_scene.views.conversation)
            made = m_scene.views.conversation(m_context, *detail, m_detailColumn);
        if (!made)
            made = workspacePlaceholder(detail->title, QStringLiteral("conversationPlaceholder"), m_detailColumn);
        made->setMinimumWidth(420);
        return made;
    }
    if (selection && !selectionHasConversation(selection)) {
        if (m_scene.views.page)
            made = m_scene.views.page(m_context, *selection, m_detailColumn);
        if (!made)
            made =
                workspacePlaceholder(m_session->title(*selection), QStringLiteral("pagePlaceholder"), m_detailColumn);
        return made;
    }
    return makeEmptyDetail();
}

QWidget *WorkspaceWindow::makeEmptyDetail()
{
    auto *empty = new QWidget(m_detailColumn);
    empty->setObjectName(QStringLiteral("emptyDetail"));
    auto *layout = new QVBoxLayout(empty);
    layout->addStretch();
    //: Title of the detail when no conversation is selected.
    auto *title = new QLabel(tr("No Conversation Selected"), empty);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    const std::optional<QString> note = m_session->identity().conversationPermissionNote();
    const QString description = note
                                    //: Empty detail text when the person may not start conversations; the
                                    //: reason follows.
                                    ? tr("Choose a conversation. ") + *note
                                    //: Empty detail text.
                                    : tr("Choose a conversation or start a new one with Ctrl+N.");
    auto *text = new QLabel(description, empty);
    text->setObjectName(QStringLiteral("emptyDetailDescription"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    //: Button of the empty detail that starts a new conversation.
    auto *start = new QPushButton(tr("New Conversation"), empty);
    start->setEnabled(!note);
    connect(start, &QPushButton::clicked, this, &WorkspaceWindow::startNewConversation);
    layout->addWidget(start, 0, Qt::AlignHCenter);
    layout->addStretch();
    return empty;
}

void WorkspaceWindow::placeInspector(const std::optional<ConversationDetail> &detail)
{
    if (m_inspector) {
        m_detailRow->removeWidget(m_inspector);
        m_inspector->hide();
        m_inspector->deleteLater();
        m_inspector = nullptr;
    }
    if (!detail || !m_showsInspector)
        return;
    QWidget *made = m_scene.views.inspector ? m_scene.views.inspector(m_context, *detail, m_detailColumn) : nullptr;
    if (!made)
        //: Placeholder of the inspector panel.
        made = workspacePlaceholder(tr("Inspector"), QStringLiteral("inspectorPlaceholder"), m_detailColumn);
    made->setFixedWidth(inspectorWidth);
    m_inspector = made;
    m_detailRow->addWidget(m_inspector);
    m_inspector->show();
}

void WorkspaceWindow::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    if (window() != this)
        window()->setWindowTitle(title);
    emit titleChanged(title);
}

// --- Sidebar and inspector ---------------------------------------------------------

QString WorkspaceWindow::sceneKey(const QString &name) const
{
    const QWidget *top = window();
    if (top == this || !top->objectName().startsWith(QLatin1String("main")))
        return {};
    return QStringLiteral("scene.") + top->objectName() + u'.' + name;
}

void WorkspaceWindow::storeSceneValue(const QString &name, const QVariant &value)
{
    const QString key = sceneKey(name);
    if (!key.isEmpty() && m_scene.model && m_scene.model->preferences())
        m_scene.model->preferences()->setValue(key, value);
}

void WorkspaceWindow::setInspectorShown(bool shown)
{
    if (m_showsInspector != shown) {
        m_showsInspector = shown;
        storeSceneValue(QStringLiteral("inspector.isPresented"), shown);
        std::optional<ConversationDetail> detail;
        if (showsConversation() && !m_session->isTornDown())
            detail = detailFor(*m_session, *m_session->selection());
        placeInspector(detail);
    }
    m_inspectorCondition = showsConversation() && m_showsInspector;
    reconcile();
    updateToolbar();
    emit layoutChanged();
}

void WorkspaceWindow::reconcile()
{
    if (showsConversation() && m_showsInspector && !m_hasRoomForThreeColumns) {
        if (m_sidebarVisibility == SidebarVisibility::detailOnly)
            return;
        m_sidebarBeforeInspector = m_sidebarVisibility;
        m_sidebarVisibility = SidebarVisibility::detailOnly;
        applyLayout();
        return;
    }
    if (m_sidebarBeforeInspector) {
        m_sidebarVisibility = *m_sidebarBeforeInspector;
        m_sidebarBeforeInspector.reset();
        applyLayout();
    }
}

void WorkspaceWindow::setSidebarVisibility(SidebarVisibility visibility)
{
    m_sidebarVisibility = visibility;
    applyLayout();
    if (visibility != SidebarVisibility::detailOnly && !m_hasRoomForThreeColumns && showsConversation()
        && m_showsInspector) {
        m_sidebarBeforeInspector.reset();
        setInspectorShown(false);
    }
    emit layoutChanged();
}

void WorkspaceWindow::toggleSidebar()
{
    setSidebarVisibility(m_sidebarVisibility == SidebarVisibility::detailOnly ? SidebarVisibility::all
                                                                              : SidebarVisibility::detailOnly);
}

void WorkspaceWindow::showSidebar()
{
    if (!m_hasRoomForThreeColumns)
        setInspectorShown(false);
    setSidebarVisibility(SidebarVisibility::all);
}

void WorkspaceWindow::revealAgentConversations(const QString &agentId)
{
    m_session->list()->setSearchText(QString());
    m_session->search()->search(QString());
    m_session->list()->setAgentFilter(agentId);
    showSidebar();
}

void WorkspaceWindow::startNewConversation()
{
    if (m_session->isTornDown())
        return;
    if (m_session->draftModel())
        m_session->showDraft();
    else
        m_session->startNewConversation(std::optional<QString>());
}

QString WorkspaceWindow::sidebarToggleTitle() const
{
    return m_sidebarVisibility == SidebarVisibility::detailOnly
               //: Toolbar button and menu item that shows the sidebar.
               ? tr("Show Sidebar")
               //: Toolbar button and menu item that hides the sidebar.
               : tr("Hide Sidebar");
}

void WorkspaceWindow::setHasRoomForThreeColumns(bool fits)
{
    m_hasRoomForThreeColumns = fits;
    reconcile();
    emit layoutChanged();
}

void WorkspaceWindow::applyLayout()
{
    m_sidebarColumn->setVisible(m_sidebarVisibility != SidebarVisibility::detailOnly);
    updateToolbar();
}

} // namespace velko
