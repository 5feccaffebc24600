#include "app/views/inspector/AgentsInspector.h"

#include "app/agents/AgentDirectory.h"
#include "app/agents/MentionRouting.h"
#include "app/conversations/ConversationActivity.h"
#include "app/conversations/ConversationModel.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/views/components/AgentStatusLabel.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/components/mascot/AgentAvatar.h"
#include "app/views/inspector/ActionErrorRow.h"
#include "app/views/inspector/InspectorLabel.h"
#include "app/views/inspector/LoadStateRows.h"

#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

namespace velko {

AgentsInspectorSetup AgentsInspectorSetup::forWorkspace(const std::shared_ptr<WorkspaceSession> &workspace)
{
    AgentsInspectorSetup setup;
    if (!workspace)
        return setup;
    setup.agents = workspace->agents();
    setup.scopes = workspace->identity().scopes;
    setup.headAgentId = workspace->identity().workspace.headAgentId;
    const std::weak_ptr<WorkspaceSession> weak = workspace;
    setup.agentName = [weak](const std::optional<QString> &id) {
        const auto session = weak.lock();
        return session ? session->agentName(id) : QString();
    };
    setup.agentFace = [weak](const std::optional<QString> &id) -> std::optional<AgentFace> {
        const auto session = weak.lock();
        return session ? session->agentFace(id) : std::nullopt;
    };
    setup.canTalk = [weak](const QString &id) {
        const auto session = weak.lock();
        return session && session->canStartConversation(id);
    };
    setup.talk = [weak](const QString &id) {
        if (const auto session = weak.lock())
            session->startNewConversation(std::optional<QString>(id));
    };
    setup.showAgent = [weak](const QString &) {
        if (const auto session = weak.lock())
            session->setSelection(ConversationSelection::agents());
    };
    return setup;
}

AgentsInspector::AgentsInspector(std::shared_ptr<ConversationModel> model, AgentsInspectorSetup setup, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_setup(std::move(setup))
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(8, 4, 8, 8);
    m_column->setSpacing(6);
    //: Inspector pane section
    auto *header = inspectorLabel(tr("In This Conversation"), TextStyle::caption, this, true, QFont::DemiBold);
    m_column->addWidget(header);
    m_list = new QListWidget(this);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    //: Inspector pane: the agents taking part in the conversation
    m_list->setAccessibleName(tr("Participants"));
    m_column->addWidget(m_list, 1);
    connect(m_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        const QListWidgetItem *item = m_list->itemAt(position);
        if (!item)
            return;
        const auto entries = menuEntries(item->data(Qt::UserRole).toString());
        if (entries.isEmpty())
            return;
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (const auto &entry : entries)
            connect(menu->addAction(entry.first), &QAction::triggered, this, entry.second);
        menu->popup(m_list->viewport()->mapToGlobal(position));
    });
    connect(m_model.get(), &ConversationModel::transcriptChanged, this, &AgentsInspector::scheduleRebuild);
    connect(m_model.get(), &Model::changed, this, &AgentsInspector::scheduleRebuild);
    connect(m_model->activity().get(), &Model::changed, this, &AgentsInspector::scheduleRebuild);
    if (m_setup.agents)
        connect(m_setup.agents.get(), &Model::changed, this, &AgentsInspector::scheduleRebuild);
    rebuild();
}

AgentsInspector::~AgentsInspector() = default;

bool AgentsInspector::has(const QString &scope) const
{
    return m_setup.scopes.contains(QStringLiteral("*")) || m_setup.scopes.contains(scope);
}

void AgentsInspector::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_loadedIds.clear();
    loadProfiles();
}

void AgentsInspector::loadProfiles()
{
    if (!isVisible())
        return;
    QStringList ids;
    for (const Participant &participant : std::as_const(m_participants))
        ids.append(participant.id);
    if (ids == m_loadedIds)
        return;
    m_loadedIds = ids;
    if (m_setup.agents && has(QStringLiteral("agents:read")) && !ids.isEmpty())
        m_setup.agents->loadAgents(ids);
}

void AgentsInspector::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this]() {
        m_rebuildQueued = false;
        rebuild();
    });
}

std::optional<QString> AgentsInspector::nameOf(const Participant &participant) const
{
    if (participant.isHeadAgent)
        return m_setup.agentName ? m_setup.agentName(participant.id) : participant.id;
    if (m_setup.agents)
        if (const auto info = m_setup.agents->loadState(participant.id).carriedValue())
            return info->name;
    return std::nullopt;
}

QString AgentsInspector::captionText(const Participant &participant, const std::optional<QString> &name) const
{
    if (m_setup.headAgentId && participant.id == *m_setup.headAgentId)
        return headAgentCaption(name);
    //: Participant kind
    const QString aiAgent = tr("AI agent");
    if (participant.isHeadAgent)
        return aiAgent;
    const LoadState<AgentInfo> entry =
        m_setup.agents ? m_setup.agents->loadState(participant.id) : LoadState<AgentInfo>();
    if (entry.isFailed() && !entry.carriedValue()) {
        if (entry.error()->kind == AppError::Kind::notFound)
            //: Participant caption for an agent that was deleted
            return tr("This agent no longer exists");
        return entry.error()->title();
    }
    const auto info = m_setup.agents ? m_setup.agents->agentInfo(participant.id) : std::nullopt;
    //: Participant kind
    QStringList parts{info && info->isMachine ? tr("Local machine") : aiAgent};
    if (participant.runCount() > 0)
        //: Runs a conversation's agent started for a participant; pluralized
        parts.append(tr("%n runs", nullptr, int(participant.runCount())));
    if (participant.messages > 0)
        //: Messages a participant received; pluralized
        parts.append(tr("%n messages received", nullptr, int(participant.messages)));
    if (participant.tasks > 0)
        //: Tasks assigned to a participant; pluralized
        parts.append(tr("%n tasks assigned", nullptr, int(participant.tasks)));
    return parts.join(QStringLiteral(" · "));
}

QList<QPair<QString, std::function<void()>>> AgentsInspector::menuEntries(const QString &participantId) const
{
    QList<QPair<QString, std::function<void()>>> entries;
    bool listed = false;
    for (const Participant &participant : m_participants)
        listed = listed || participant.id == participantId;
    if (!listed)
        return entries;
    const LoadState<AgentInfo> entry =
        m_setup.agents ? m_setup.agents->loadState(participantId) : LoadState<AgentInfo>();
    const bool gone = entry.isFailed() && entry.error()->kind == AppError::Kind::notFound;
    const auto info = m_setup.agents ? m_setup.agents->agentInfo(participantId) : std::nullopt;
    const bool machine = info && info->isMachine;
    if (m_setup.showAgent && has(QStringLiteral("agents:read")) && !gone) {
        const auto show = m_setup.showAgent;
        //: Participant menu
        entries.append({tr("Show Agent"), [show, participantId]() { show(participantId); }});
    }
    if (participantId != m_model->agentId() && !gone && !machine && m_setup.canTalk && m_setup.canTalk(participantId)
        && m_setup.talk) {
        const auto talk = m_setup.talk;
        //: Participant menu
        entries.append({tr("Talk Directly"), [talk, participantId]() { talk(participantId); }});
    }
    return entries;
}

QStringList AgentsInspector::menuTexts(const std::optional<QString> &participantId) const
{
    QStringList out;
    if (!participantId)
        return out;
    for (const auto &entry : menuEntries(*participantId))
        out.append(entry.first);
    return out;
}

void AgentsInspector::triggerMenuEntry(const QString &participantId, const QString &text)
{
    for (const auto &entry : menuEntries(participantId))
        if (entry.first == text)
            entry.second();
}

QList<QPair<QString, QString>> AgentsInspector::rowTexts() const
{
    QList<QPair<QString, QString>> out;
    for (int i = 0; i < m_list->count(); ++i) {
        const QWidget *row = m_list->itemWidget(m_list->item(i));
        const auto *name = row ? row->findChild<QLabel *>(QStringLiteral("name")) : nullptr;
        const auto *caption = row ? row->findChild<QLabel *>(QStringLiteral("caption")) : nullptr;
        out.append({name ? name->text() : QString(), caption ? caption->text() : QString()});
    }
    return out;
}

QStringList AgentsInspector::noteTexts() const
{
    QStringList out;
    if (!m_notes)
        return out;
    for (const QLabel *label : m_notes->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            out.append(label->text());
    return out;
}

void AgentsInspector::rebuild()
{
    m_participants = m_model->participants();
    const std::optional<QString> selected =
        m_list->currentItem() ? std::optional<QString>(m_list->currentItem()->data(Qt::UserRole).toString())
                              : std::nullopt;
    m_list->clear();
    for (const Participant &participant : std::as_const(m_participants)) {
        auto *item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, participant.id);
        auto *row = new QWidget(m_list);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(4, 2, 4, 2);
        line->setSpacing(10);
        const double s = contentTextScale(this);
        const auto info = m_setup.agents ? m_setup.agents->agentInfo(participant.id) : std::nullopt;
        if (info && info->isMachine) {
            auto *icon = new QLabel(row);
            const int size = int(24 * s);
            icon->setPixmap(
                symbolIcon(QStringLiteral("desktopcomputer"), palette().color(QPalette::PlaceholderText), size)
                    .pixmap(QSize(size, size), devicePixelRatioF()));
            line->addWidget(icon, 0, Qt::AlignTop);
        } else {
            line->addWidget(
                new AgentAvatar(m_setup.agentFace ? m_setup.agentFace(participant.id) : std::nullopt, 24 * s, row), 0,
                Qt::AlignTop);
        }
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        const std::optional<QString> name = nameOf(participant);
        const LoadState<AgentInfo> entry =
            m_setup.agents ? m_setup.agents->loadState(participant.id) : LoadState<AgentInfo>();
        //: A participant without a known name
        const QString shownName = name.value_or(tr("Agent"));
        auto *nameLabel = inspectorLabel(!name && entry.isLoading() ? QString() : shownName, TextStyle::body, row,
                                         false, QFont::Medium);
        nameLabel->setObjectName(QStringLiteral("name"));
        nameLabel->setToolTip(shownName);
        texts->addWidget(nameLabel);
        if (const auto held = entry.carriedValue())
            texts->addWidget(new AgentStatusLabel(held->status, row));
        auto *caption = inspectorLabel(captionText(participant, name), TextStyle::caption, row, true);
        caption->setObjectName(QStringLiteral("caption"));
        texts->addWidget(caption);
        line->addLayout(texts, 1);
        row->setAccessibleName(shownName + QStringLiteral(", ") + caption->text());
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
        if (selected && *selected == participant.id)
            m_list->setCurrentItem(item);
    }

    delete m_notes;
    m_notes = new QWidget(this);
    auto *notes = new QVBoxLayout(m_notes);
    notes->setContentsMargins(4, 0, 4, 0);
    notes->setSpacing(4);
    const auto &transcript = m_model->transcript();
    const auto &tasks = m_model->activity()->tasks();
    if (transcript.isFailed() && !transcript.carriedValue()) {
        const std::weak_ptr<ConversationModel> weak = m_model;
        notes->addWidget(new ActionErrorRow(
            *transcript.error(),
            [weak]() {
                if (const auto model = weak.lock())
                    model->load();
            },
            {}, ErrorViewEnvironment(), m_notes));
    } else if (tasks.isFailed() && !tasks.carriedValue()) {
        const std::weak_ptr<ConversationActivity> weak = m_model->activity();
        notes->addWidget(new ActionErrorRow(
            *tasks.error(),
            [weak]() {
                if (const auto activity = weak.lock())
                    activity->refresh();
            },
            {}, ErrorViewEnvironment(), m_notes));
    } else if (!transcript.carriedValue() || !tasks.carriedValue()) {
        notes->addWidget(loadStateSpinner(m_notes));
    } else if (m_participants.size() == 1) {
        const QString agent = m_setup.agentName ? m_setup.agentName(m_model->agentId().isEmpty()
                                                                        ? std::nullopt
                                                                        : std::optional<QString>(m_model->agentId()))
                                                : QString();
        //: Participants note when the conversation has only its own agent; the argument is its name
        notes->addWidget(inspectorLabel(tr("When %1 brings in other agents, they appear here.").arg(agent),
                                        TextStyle::caption, m_notes, true));
    }
    if (!has(QStringLiteral("agents:read")))
        //: Participants permission note
        notes->addWidget(inspectorLabel(tr("This key can't read agent profiles, so other agents show without names."),
                                        TextStyle::caption, m_notes, true));
    if (!has(QStringLiteral("memory:read"))) {
        //: Participants permission note
        auto *note =
            inspectorLabel(tr("This sign-in isn't allowed to see agents' memory."), TextStyle::caption, m_notes, true);
        //: Help text of a permission note; the argument is the scope's technical name
        note->setToolTip(tr("Permission: %1").arg(QStringLiteral("memory:read")));
        notes->addWidget(note);
    }
    m_column->addWidget(m_notes);
    loadProfiles();
}

} // namespace velko
