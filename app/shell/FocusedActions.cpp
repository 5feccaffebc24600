#include "app/shell/FocusedActions.h"

#include "app/conversations/ConversationListModel.h"
#include "app/conversations/ConversationModel.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/foundation/runtime/NotificationBus.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>

#include <algorithm>

namespace velko {

namespace {

// A window-modal window standing over another: what the desktop shows as a sheet.
bool isSheetWindow(const QWindow *window)
{
    return window && window->modality() == Qt::WindowModal && window->transientParent();
}

bool hasSheetOver(const QWindow *window)
{
    const QWindowList windows = QGuiApplication::allWindows();
    return std::any_of(windows.begin(), windows.end(), [window](const QWindow *other) {
        return other != window && other->isVisible() && other->transientParent() == window
               && other->modality() == Qt::WindowModal;
    });
}

} // namespace

bool keyWindowIsFree()
{
    const QWindow *key = QGuiApplication::focusWindow();
    if (!key)
        return true;
    return !isSheetWindow(key) && !hasSheetOver(key);
}

// --- ConversationActions ----------------------------------------------------------

std::shared_ptr<WorkspaceSession> ConversationActions::liveWorkspace() const
{
    return workspace.lock();
}

bool ConversationActions::mayReachAgent(bool needsDeveloperRole, const QString &scope) const
{
    if (!model || !keyWindowIsFree())
        return false;
    const auto session = liveWorkspace();
    if (!session)
        return false;
    const Identity &identity = session->identity();
    if (needsDeveloperRole && !identity.role.isDeveloperOrHigher())
        return false;
    if (!identity.allows(scope))
        return false;
    const QString &agentId = model->agentId();
    if (agentId.isEmpty())
        return false;
    // A hired machine agent is configured on its machine, not here.
    return !session->agentHasHire(agentId);
}

bool ConversationActions::canConfigureAgent() const
{
    return mayReachAgent(false, QStringLiteral("agents:read"));
}

bool ConversationActions::canRemember() const
{
    return mayReachAgent(true, QStringLiteral("memory:write"));
}

bool ConversationActions::canSendMessages() const
{
    if (!model || !keyWindowIsFree())
        return false;
    const auto session = liveWorkspace();
    if (!session)
        return false;
    const Identity &identity = session->identity();
    if (!identity.role.isDeveloperOrHigher() || !identity.allows(QStringLiteral("sessions:write")))
        return false;
    if (model->agentId().isEmpty())
        return false;
    if (model->sessionId())
        return true;
    // A conversation not made yet starts a run when its first message goes.
    return identity.allows(QStringLiteral("runs:create"));
}

std::optional<ComposerCommandQuery::Invocation> ConversationActions::typedCommand() const
{
    if (!model)
        return std::nullopt;
    const std::optional<ComposerCommandQuery::Invocation> invocation = ComposerCommandQuery::parse(model->draftText());
    if (!invocation)
        return std::nullopt;
    const bool allowed =
        invocation->id == ComposerCommandQuery::CommandID::remember ? canRemember() : canSendMessages();
    return allowed ? invocation : std::nullopt;
}

QString ConversationActions::typedCommandRawValue(ComposerCommandQuery::CommandID id)
{
    switch (id) {
    case ComposerCommandQuery::CommandID::remember:
        return QStringLiteral("remember");
    case ComposerCommandQuery::CommandID::schedule:
        return QStringLiteral("schedule");
    }
    return QString();
}

void ConversationActions::sendOrRunCommand() const
{
    if (!model || !keyWindowIsFree())
        return;
    const std::optional<ComposerCommandQuery::Invocation> command = typedCommand();
    if (command) {
        // The composer runs it with the whole draft; the draft is not sent.
        if (bus) {
            ComposerCommandRequest request;
            request.command = typedCommandRawValue(command->id);
            request.invocationDraft = model->draftText();
            bus->postComposerCommandRequested(model.get(), request);
        }
        return;
    }
    if (model->canSend())
        model->send();
}

void ConversationActions::requestComposerCommand(const QString &command) const
{
    if (!model || !bus)
        return;
    ComposerCommandRequest request;
    request.command = command;
    bus->postComposerCommandRequested(model.get(), request);
}

QList<TranscriptEntry> ConversationActions::currentEntries() const
{
    if (!model)
        return {};
    return model->transcript().carriedValue().value_or(QList<TranscriptEntry>());
}

bool ConversationActions::canPrint() const
{
    if (!model || !printableEntries || !printTranscript || !keyWindowIsFree())
        return false;
    return !printableEntries(currentEntries()).isEmpty();
}

void ConversationActions::printConversation() const
{
    if (!canPrint())
        return;
    const auto session = liveWorkspace();
    //: Title of a printed conversation the conversation list does not know.
    QString title = QCoreApplication::translate("velko::ConversationActions", "Conversation");
    if (session && model->sessionId()) {
        if (const auto summary = session->list()->summary(*model->sessionId()))
            title = summary->displayTitle();
    }
    // A conversation with no agent of its own talks to the workspace's agent.
    const std::optional<QString> agentId =
        model->agentId().isEmpty() ? std::nullopt : std::optional<QString>(model->agentId());
    const QString agentName = session ? session->agentName(agentId)
                                      //: Agent name of a printed conversation without its company's names.
                                      : QCoreApplication::translate("velko::ConversationActions", "Agent");
    printTranscript(title, agentName, currentEntries());
}

QStringList ConversationActions::pendingApprovalToolNames() const
{
    if (!model || !model->live() || !model->live()->pending)
        return {};
    const auto *approval = model->live()->pending->getIf<PendingDecision::Approval>();
    if (!approval)
        return {};
    QStringList names;
    for (const PendingToolCall &call : approval->calls)
        if (!call.name.isEmpty() && !names.contains(call.name))
            names.append(call.name);
    // Plain string order, not the locale's.
    std::sort(names.begin(), names.end());
    return names;
}

// --- File-preview sheets ------------------------------------------------------------

void SheetFilePreviewContext::renew()
{
    m_id = QUuid::createUuid();
    emit changed();
}

void SheetFilePreviewContext::attach(QWindow *window)
{
    if (m_hasWindow == (window != nullptr) && m_window == window)
        return;
    m_window = window;
    m_hasWindow = window != nullptr;
    const QPointer<QWindow> attached = window;
    const bool attachedNone = window == nullptr;
    // Held by this context: the step goes with it when the context goes first.
    QTimer::singleShot(0, this, [this, attached, attachedNone]() {
        const bool same = attachedNone ? !m_hasWindow : (attached && m_window == attached);
        if (same)
            renew();
    });
}

SheetFilePreviewActions SheetFilePreviewActions::make(std::shared_ptr<SheetFilePreviewContext> context,
                                                      FileActions actions)
{
    SheetFilePreviewActions made;
    made.contextID = context->id();
    if (context->window())
        made.windowID = static_cast<const void *>(context->window());
    made.context = std::move(context);
    made.actions = std::move(actions);
    return made;
}

bool SheetFilePreviewActions::isCurrent() const
{
    if (!context || !context->isVisible || context->id() != contextID)
        return false;
    QWindow *window = context->window();
    if (!window || !windowID || static_cast<const void *>(window) != *windowID)
        return false;
    return QGuiApplication::focusWindow() == window && isSheetWindow(window) && !hasSheetOver(window);
}

std::optional<FileActions> SheetFilePreviewActions::menuFileActions() const
{
    if (!isCurrent() || actions.canQuickLook != true)
        return std::nullopt;
    FileActions reduced;
    reduced.id = contextID.toString(QUuid::WithoutBraces).toUpper() + u'|' + actions.id;
    reduced.canOpen = false;
    reduced.canQuickLook = true;
    reduced.canPrint = false;
    reduced.open = []() {};
    reduced.saveAs = []() {};
    reduced.print = []() {};
    const SheetFilePreviewActions copy = *this;
    reduced.quickLook = [copy]() { copy.quickLook(); };
    return reduced;
}

void SheetFilePreviewActions::quickLook() const
{
    if (isCurrent() && actions.quickLook)
        actions.quickLook();
}

} // namespace velko
