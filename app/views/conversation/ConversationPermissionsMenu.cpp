#include "app/views/conversation/ConversationPermissionsMenu.h"

#include "app/agents/AgentConfiguration.h"
#include "app/agents/AgentConfigurationValues.h"
#include "app/views/components/SymbolIcon.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QActionGroup>
#include <QtGui/QPixmap>
#include <QtWidgets/QMenu>

namespace velko {

namespace {

QString permissionsText(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("ConversationPermissionsMenu", text, comment);
}

} // namespace

QString ConversationPermissionsMenu::optionText(AutonomyLevel level)
{
    switch (level) {
    case AutonomyLevel::manual:
        return permissionsText("Ask Before Every Action");
    case AutonomyLevel::approveRisky:
        return permissionsText("Ask Before Risky Actions");
    case AutonomyLevel::fullAuto:
        break;
    }
    return permissionsText("Automatic (Reported)");
}

QString ConversationPermissionsMenu::toolbarTitle(std::optional<AutonomyLevel> level)
{
    if (!level)
        return permissionsText("Permissions");
    switch (*level) {
    case AutonomyLevel::manual:
        return permissionsText("Ask: Every Action");
    case AutonomyLevel::approveRisky:
        return permissionsText("Ask: Risky Actions");
    case AutonomyLevel::fullAuto:
        break;
    }
    return permissionsText("Automatic");
}

QString ConversationPermissionsMenu::levelDescription(std::optional<AutonomyLevel> level)
{
    if (!level)
        return permissionsText("Not Reported");
    if (*level == AutonomyLevel::fullAuto)
        return permissionsText("Automatic");
    return optionText(*level);
}

ConversationPermissionsMenu::ConversationPermissionsMenu(std::shared_ptr<AgentConfiguration> configuration,
                                                         QString agentName,
                                                         std::function<void(AutonomyLevel)> chooseAutonomy,
                                                         std::function<void(const QString &)> open, QWidget *parent)
    : QToolButton(parent), m_configuration(std::move(configuration)), m_agentName(std::move(agentName)),
      m_chooseAutonomy(std::move(chooseAutonomy)), m_open(std::move(open)), m_menu(new QMenu(this))
{
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setMenu(m_menu);
    setAccessibleName(permissionsText("Agent Permissions"));
    connect(m_menu, &QMenu::aboutToShow, this, &ConversationPermissionsMenu::rebuildMenu);
    if (m_configuration)
        connect(m_configuration.get(), &Model::changed, this, &ConversationPermissionsMenu::refresh);
    refresh();
}

ConversationPermissionsMenu::~ConversationPermissionsMenu() = default;

std::optional<AutonomyLevel> ConversationPermissionsMenu::storedLevel() const
{
    if (!m_configuration)
        return std::nullopt;
    const auto snapshot = m_configuration->configuration().carriedValue();
    return snapshot ? snapshot->autonomy() : std::nullopt;
}

bool ConversationPermissionsMenu::isSaving() const
{
    return m_configuration && m_configuration->busyIDs().contains(QStringLiteral("autonomy"));
}

QAction *ConversationPermissionsMenu::action(const QString &text) const
{
    for (QAction *action : m_menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

void ConversationPermissionsMenu::refresh()
{
    const auto level = storedLevel();
    const bool saving = isSaving();
    setText(toolbarTitle(level));
    const QColor ink = palette().color(QPalette::ButtonText);
    if (saving) {
        // The symbol gives way to the write in progress.
        QPixmap clear(16, 16);
        clear.fill(Qt::transparent);
        setIcon(QIcon(clear));
    } else {
        setIcon(symbolIcon(QStringLiteral("checkmark.shield"), ink, 16));
    }
    const QString savingPrefix = saving ? permissionsText("Saving…") + QLatin1Char(' ') : QString();
    setAccessibleDescription(savingPrefix + levelDescription(level));
    setToolTip(savingPrefix
               + permissionsText("Permissions for all conversations with %1. Rules for individual actions also apply.")
                     .arg(m_agentName));
    setEnabled(m_configuration != nullptr);
    rebuildMenu();
}

void ConversationPermissionsMenu::rebuildMenu()
{
    m_menu->clear();
    const auto &configuration = m_configuration;
    if (configuration && configuration->configuration().carriedValue()) {
        const auto stored = storedLevel();
        const auto shown = configuration->displayedAutonomy(stored);
        const bool editable = configuration->canEdit() && configuration->busyIDs().isEmpty();
        m_menu->addSection(permissionsText("When to Ask"));
        auto *group = new QActionGroup(m_menu);
        group->setExclusive(true);
        const auto addOption = [&](const QString &text, std::optional<AutonomyLevel> level, bool selectable) {
            QAction *option = m_menu->addAction(text);
            option->setCheckable(true);
            option->setChecked(shown == level);
            option->setEnabled(selectable && editable);
            group->addAction(option);
            if (selectable && level) {
                const AutonomyLevel chosen = *level;
                connect(option, &QAction::triggered, this, [this, chosen]() {
                    if (storedLevel() != chosen && m_chooseAutonomy)
                        m_chooseAutonomy(chosen);
                });
            }
        };
        addOption(optionText(AutonomyLevel::manual), AutonomyLevel::manual, true);
        addOption(optionText(AutonomyLevel::approveRisky), AutonomyLevel::approveRisky, true);
        if (stored == AutonomyLevel::fullAuto)
            addOption(optionText(AutonomyLevel::fullAuto), AutonomyLevel::fullAuto, false);
        else if (!stored)
            addOption(permissionsText("Not Reported"), std::nullopt, false);
        m_menu->addSeparator();
    }
    const auto addTool = [&](const QString &text, const QString &command, bool enabled) {
        QAction *tool = m_menu->addAction(text);
        tool->setEnabled(configuration && enabled);
        connect(tool, &QAction::triggered, this, [this, command]() {
            if (m_open)
                m_open(command);
        });
    };
    addTool(permissionsText("Agent Settings…"), QStringLiteral("agentSettings"), true);
    addTool(permissionsText("Find Skills…"), QStringLiteral("skills"), true);
    addTool(permissionsText("MCP Servers…"), QStringLiteral("mcp"), configuration && configuration->canReadMCP());
}

} // namespace velko
