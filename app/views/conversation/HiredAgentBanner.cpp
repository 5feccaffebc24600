#include "app/views/conversation/HiredAgentBanner.h"

#include "app/views/conversation/ConversationSymbolLabel.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace velko {

QString HiredAgentBanner::expiredText()
{
    return QCoreApplication::translate("HiredAgentBanner",
                                       "The command has expired. Get a new command to connect this agent.");
}

QString HiredAgentBanner::disconnectedText()
{
    return QCoreApplication::translate("HiredAgentBanner",
                                       "This agent is disconnected. Get a new command to bring it back.");
}

QString HiredAgentBanner::offlineText()
{
    return QCoreApplication::translate("HiredAgentBanner",
                                       "The agent is offline. Your message will wait until it connects.");
}

QString HiredAgentBanner::newCommandTitle()
{
    return QCoreApplication::translate("HiredAgentBanner", "Get a New Command");
}

HiredAgentBanner::HiredAgentBanner(std::function<void()> getNewCommand, QWidget *parent)
    : QWidget(parent), m_getNewCommand(std::move(getNewCommand)),
      m_label(new ConversationSymbolLabel(QString(), QString(), TextStyle::callout, true, this)),
      m_button(new QPushButton(newCommandTitle(), this))
{
    setMaximumWidth(760);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_label, 1);
    row->addWidget(m_button);
    ScaledFont::apply(m_button, TextStyle::callout);
    connect(m_button, &QPushButton::clicked, this, [this]() {
        if (m_getNewCommand)
            m_getNewCommand();
    });
    setPresence(AgentHire::Presence::online);
}

QString HiredAgentBanner::text() const
{
    return m_label->text();
}

void HiredAgentBanner::setPresence(AgentHire::Presence presence)
{
    m_presence = presence;
    switch (presence) {
    case AgentHire::Presence::expired:
        m_label->setSymbol(QStringLiteral("clock.badge.exclamationmark"));
        m_label->setText(expiredText());
        break;
    case AgentHire::Presence::disconnected:
        m_label->setSymbol(QStringLiteral("bolt.horizontal.circle"));
        m_label->setText(disconnectedText());
        break;
    case AgentHire::Presence::waiting:
    case AgentHire::Presence::offline:
        m_label->setSymbol(QStringLiteral("moon.zzz"));
        m_label->setText(offlineText());
        break;
    case AgentHire::Presence::online:
        m_label->setText(QString());
        break;
    }
    const bool offersCommand =
        presence == AgentHire::Presence::expired || presence == AgentHire::Presence::disconnected;
    m_button->setVisible(offersCommand);
    m_label->textLabel()->setAlignment(offersCommand ? Qt::AlignLeft : Qt::AlignHCenter);
    setVisible(presence != AgentHire::Presence::online);
}

} // namespace velko
