#include "app/shell/WorkspaceDecisionPresenter.h"

#include "app/conversations/WorkspaceSession.h"

namespace velko {

WorkspaceDecisionPresenter::WorkspaceDecisionPresenter(std::weak_ptr<WorkspaceSession> session)
    : m_session(std::move(session))
{
}

std::shared_ptr<WorkspaceSession> WorkspaceDecisionPresenter::live() const
{
    auto session = m_session.lock();
    return session && !session->isTornDown() ? session : nullptr;
}

void WorkspaceDecisionPresenter::selectConversation(const QString &sessionId, bool focusesAnswer)
{
    if (const auto session = live()) {
        session->setSelection(ConversationSelection::session(sessionId));
        if (focusesAnswer)
            session->setComposerFocusRequest(ConversationSelection::session(sessionId));
    }
}

void WorkspaceDecisionPresenter::selectInbox()
{
    if (const auto session = live())
        session->setSelection(ConversationSelection::inbox());
}

void WorkspaceDecisionPresenter::selectAgents()
{
    if (const auto session = live())
        session->setSelection(ConversationSelection::agents());
}

void WorkspaceDecisionPresenter::openCompanySettings(std::optional<CompanySettingsPage> page)
{
    if (const auto session = live())
        session->openCompanySettings(page);
}

bool WorkspaceDecisionPresenter::hasDraft() const
{
    const auto session = live();
    return session && session->hasDraft();
}

void WorkspaceDecisionPresenter::showDraft()
{
    if (const auto session = live())
        session->showDraft();
}

void WorkspaceDecisionPresenter::startNewConversation(std::optional<QString> agentId)
{
    if (const auto session = live())
        session->startNewConversation(agentId);
}

bool WorkspaceDecisionPresenter::isTornDown() const
{
    return !live();
}

void WorkspaceDecisionPresenter::clearShownAgent()
{
    if (const auto session = live())
        session->setShownAgentId(std::nullopt);
}

bool WorkspaceDecisionPresenter::allows(const QString &scope) const
{
    const auto session = live();
    return session && session->identity().allows(scope);
}

void WorkspaceDecisionPresenter::setNotice(const WorkspaceNotice &notice)
{
    if (const auto session = live())
        session->setNotice(notice);
}

bool WorkspaceDecisionPresenter::isWindowActive() const
{
    const auto session = live();
    return session && session->isWindowActive;
}

std::optional<QString> WorkspaceDecisionPresenter::shownConversation() const
{
    const auto session = live();
    if (!session || !session->selection())
        return std::nullopt;
    return session->selection()->sessionId();
}

bool WorkspaceDecisionPresenter::showsInbox() const
{
    const auto session = live();
    return session && session->selection() == ConversationSelection::inbox();
}

} // namespace velko
