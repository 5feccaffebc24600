#include "app/views/shell/MainWindow.h"

#include "app/auth/AuthController.h"
#include "app/company/TemplateInput.h"
#include "app/conversations/ConversationModel.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/decisions/DecisionCenter.h"
#include "app/decisions/DecisionItem.h"
#include "app/decisions/WorkspaceStatus.h"
#include "app/shell/AppModel.h"
#include "app/views/shell/WorkspaceWindow.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

namespace velko {

namespace {

// Runs-changed reports refresh the status counts once, this long after the last.
constexpr auto runsChangedStatusDelay = std::chrono::seconds(2);

} // namespace

std::optional<WorkspaceNotice> MainWindow::creationNotice(const std::optional<CompanyCreation> &note)
{
    if (!note || note->proposalId || note->proposalErrors.isEmpty())
        return std::nullopt;
    WorkspaceNotice notice;
    notice.title = QCoreApplication::translate(
        "MainWindow", "The company was created, but the template's changes couldn't be prepared. You can add from a "
                      "template in its Blueprint.");
    notice.message = note->proposalErrors.join(u'\n');
    notice.isTransient = false;
    return notice;
}

MainWindow::MainWindow(const SceneEnvironment &scene, Identity identity, QWidget *parent)
    : QWidget(parent), m_scene(scene), m_identity(std::move(identity))
{
    setObjectName(QStringLiteral("MainWindow"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    showLoading();
    QTimer::singleShot(0, this, &MainWindow::open);
}

MainWindow::~MainWindow()
{
    // The views go before the session they observe ends.
    delete m_content;
    m_content = nullptr;
    m_workspaceWindow = nullptr;
    closeWorkspace();
}

void MainWindow::showLoading()
{
    auto *loading = new QWidget(this);
    loading->setObjectName(QStringLiteral("openingCompany"));
    loading->setMinimumSize(720, 480);
    auto *column = new QVBoxLayout(loading);
    auto *progress = new QProgressBar(loading);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(200);
    //: Accessible label of the progress indicator while a company's window opens.
    progress->setAccessibleName(tr("Opening the company"));
    column->addStretch();
    column->addWidget(progress, 0, Qt::AlignCenter);
    column->addStretch();
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_workspaceWindow = nullptr;
    m_content = loading;
    m_layout->addWidget(m_content);
}

void MainWindow::showWorkspace(const std::shared_ptr<WorkspaceSession> &session)
{
    auto *window = new WorkspaceWindow(m_scene, session, this);
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = window;
    m_workspaceWindow = window;
    m_layout->addWidget(window);
    window->show();
    emit workspaceOpened();
}

QStringList MainWindow::unsentWork() const
{
    if (!m_workspace || m_workspace->isTornDown())
        return {};
    return AppModel::unsentWorkOf(*m_workspace);
}

void MainWindow::setIdentity(const Identity &identity)
{
    const bool sameCompany = identity.workspace.id == m_identity.workspace.id;
    m_identity = identity;
    if (sameCompany)
        return;
    closeWorkspace();
    showLoading();
    open();
}

void MainWindow::closeWorkspace()
{
    m_opening.cancel();
    if (m_scene.model && !m_unsentWorkToken.isNull())
        m_scene.model->removeUnsentWorkSource(m_unsentWorkToken);
    m_unsentWorkToken = QUuid();
    if (m_workspace)
        m_workspace->tearDown();
}

void MainWindow::open()
{
    if (!m_scene.model)
        return;
    m_opening.cancel();
    const auto model = std::static_pointer_cast<AppModel>(m_scene.model->shared_from_this());
    m_opening = vrax::spawn(openTask(QPointer<MainWindow>(this), model, m_identity));
}

vrax::Task<> MainWindow::openTask(QPointer<MainWindow> self, std::weak_ptr<AppModel> weakModel, Identity identity)
{
    std::shared_ptr<AppModel> model = weakModel.lock();
    if (!model || !self)
        co_return;
    const std::optional<vrax::VRAXClient> client = model->auth()->client();
    if (!client)
        co_return;
    // The session of an earlier opening goes before the new one is made.
    self->closeWorkspace();
    const std::shared_ptr<DecisionCenter> decisions = model->decisions();
    decisions->bind(identity, *client);
    const std::shared_ptr<WorkspaceInbox> inbox = decisions->inbox();
    const std::shared_ptr<AuthController> auth = model->auth();
    model.reset();
    auto asking = auth->queueOwnerID(identity);
    const std::optional<QString> queueOwner = co_await std::move(asking);
    model = weakModel.lock();
    if (!model || !self)
        co_return;

    const std::weak_ptr<AuthController> weakAuth = auth;
    TaskRegistry *tasks = &model->tasks();
    const vrax::VRAXClient endedClient = *client;
    auto onSessionEnded = [weakAuth, tasks, endedClient]() {
        if (const auto a = weakAuth.lock())
            tasks->spawn(a->handleSessionEnd(endedClient));
    };
    const std::shared_ptr<WorkspaceSession> session =
        makeModel<WorkspaceSession>(identity, *client, model->connectivity(), inbox, queueOwner, model->preferences(),
                                    std::move(onSessionEnded), model->bus());
    if (const auto outboxes = ConversationModel::defaultOutboxDirectory())
        session->keepOutboxesIn(*outboxes);
    const std::weak_ptr<DecisionCenter> weakDecisions = decisions;
    session->onConversationShown = [weakDecisions](const QString &id) {
        if (const auto d = weakDecisions.lock())
            d->conversationShown(id);
    };
    session->onReplyFinished = [weakDecisions](const ReplyNotice &notice) {
        if (const auto d = weakDecisions.lock())
            d->noteReply(notice);
    };
    const std::weak_ptr<WorkspaceStatus> weakStatus = model->status();
    session->onRunsChanged = [weakStatus]() {
        if (const auto status = weakStatus.lock(); status && status->isEnabled() && status->isBound())
            status->scheduleRefresh(runsChangedStatusDelay);
    };
    model->addWorkspaceSession(session);
    const std::weak_ptr<WorkspaceSession> weakSession = session;
    self->m_unsentWorkToken = model->addUnsentWorkSource([weakSession]() {
        const auto s = weakSession.lock();
        return s && !s->isTornDown() ? AppModel::unsentWorkOf(*s) : QStringList();
    });
    self->m_workspace = session;
    self->showWorkspace(session);

    if (const std::optional<WorkspaceNotice> notice = creationNotice(auth->takeCreationNote(identity.workspace.id)))
        session->setNotice(*notice);

    std::optional<ConversationSelection> first = ConversationSelection::company();
    if (model->nextWindowSelection && model->nextWindowSelection->workspaceId == identity.workspace.id) {
        first = model->nextWindowSelection->selection;
        model->nextWindowSelection.reset();
    }
    model.reset();
    auto starting = session->start(first);
    co_await std::move(starting);
}

} // namespace velko
