#pragma once

// The decision centre's view of one main window: what it shows and where it
// can go, answered by the window's workspace session. The window activity
// registers one of these each time its window comes to the front; once the
// session is gone (or torn down) it does nothing and says so.

#include "app/decisions/DecisionPresenter.h"

#include <memory>

namespace velko {

class WorkspaceSession;

class WorkspaceDecisionPresenter final : public DecisionPresenter
{
public:
    explicit WorkspaceDecisionPresenter(std::weak_ptr<WorkspaceSession> session);

    void selectConversation(const QString &sessionId, bool focusesAnswer) override;
    void selectInbox() override;
    void selectAgents() override;
    void openCompanySettings(std::optional<CompanySettingsPage> page) override;
    bool hasDraft() const override;
    void showDraft() override;
    void startNewConversation(std::optional<QString> agentId) override;
    bool isTornDown() const override;
    void clearShownAgent() override;
    bool allows(const QString &scope) const override;
    void setNotice(const WorkspaceNotice &notice) override;
    bool isWindowActive() const override;
    std::optional<QString> shownConversation() const override;
    bool showsInbox() const override;

private:
    std::shared_ptr<WorkspaceSession> live() const;

    std::weak_ptr<WorkspaceSession> m_session;
};

} // namespace velko
