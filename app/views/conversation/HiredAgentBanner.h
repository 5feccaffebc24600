#pragma once

// The note above the composer while the conversation's agent is a hired
// outside agent that is not online: its connect command expired or it was
// disconnected (with "Get a New Command"), or it is offline and messages
// wait for it. Shows nothing for an online agent.

#include "app/agents/AgentHire.h"

#include <QtWidgets/QWidget>

#include <functional>

class QPushButton;

namespace velko {

class ConversationSymbolLabel;

class HiredAgentBanner : public QWidget
{
    Q_OBJECT

public:
    HiredAgentBanner(std::function<void()> getNewCommand, QWidget *parent = nullptr);

    void setPresence(AgentHire::Presence presence);
    AgentHire::Presence presence() const { return m_presence; }
    QString text() const;
    QPushButton *newCommandButton() const { return m_button; }

    static QString expiredText();
    static QString disconnectedText();
    static QString offlineText();
    static QString newCommandTitle();

private:
    std::function<void()> m_getNewCommand;
    AgentHire::Presence m_presence = AgentHire::Presence::online;
    ConversationSymbolLabel *m_label;
    QPushButton *m_button;
};

} // namespace velko
