#include "app/views/inspector/ConversationInspector.h"

#include "app/views/components/SymbolIcon.h"

#include "app/conversations/ConversationModel.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

ConversationInspector::ConversationInspector(std::shared_ptr<ConversationModel> model, InspectorTab tab,
                                             TabView makeTabView, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_tab(tab), m_makeTabView(std::move(makeTabView))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    row->addWidget(divider);
    m_column = new QVBoxLayout;
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    row->addLayout(m_column, 1);

    auto *picker = new QWidget(this);
    //: Accessibility label of the inspector's pane picker
    picker->setAccessibleName(tr("Inspector Pane"));
    auto *segments = new QHBoxLayout(picker);
    segments->setContentsMargins(12, 8, 12, 8);
    segments->setSpacing(0);
    m_segments = new QButtonGroup(this);
    m_segments->setExclusive(true);
    for (const InspectorTab each : allTabs()) {
        auto *button = new QPushButton(title(each), picker);
        button->setCheckable(true);
        button->setChecked(each == m_tab);
        button->setToolTip(helpText(each));
        button->setObjectName(QStringLiteral("segment-") + inspectorTabValue(each));
        segments->addWidget(button, 1);
        m_segments->addButton(button, int(each));
    }
    connect(m_segments, &QButtonGroup::idClicked, this, [this](int id) {
        const auto chosen = InspectorTab(id);
        if (chosen == m_tab)
            return;
        m_tab = chosen;
        showTab();
        if (onTabChosen)
            onTabChosen(chosen);
    });
    m_commands = new QToolButton(picker);
    m_commands->setAutoRaise(true);
    m_commands->setMinimumSize(28, 28);
    m_commands->setIcon(symbolIcon(QStringLiteral("ellipsis.circle"), palette().color(QPalette::WindowText), 16));
    m_commands->setPopupMode(QToolButton::InstantPopup);
    //: Tooltip and accessibility label of the inspector's conversation commands
    m_commands->setToolTip(tr("Export or print this conversation"));
    m_commands->setAccessibleName(m_commands->toolTip());
    m_commandsMenu = new QMenu(m_commands);
    m_commands->setMenu(m_commandsMenu);
    m_commands->hide();
    segments->addSpacing(6);
    segments->addWidget(m_commands);
    m_column->addWidget(picker);
    showTab();
}

void ConversationInspector::setConversationCommands(std::function<void()> exportConversation,
                                                    std::function<bool()> canPrint, std::function<void()> print)
{
    m_commandsMenu->clear();
    //: Inspector command that saves the conversation as a file
    QAction *exporting = m_commandsMenu->addAction(tr("Export…"));
    connect(exporting, &QAction::triggered, this, [exportConversation]() {
        if (exportConversation)
            exportConversation();
    });
    //: Inspector command that prints the conversation
    QAction *printing = m_commandsMenu->addAction(tr("Print…"));
    printing->setShortcut(QKeySequence::Print);
    // Shown in the menu; the key itself is the menu bar's Print command.
    printing->setShortcutContext(Qt::WidgetShortcut);
    connect(printing, &QAction::triggered, this, [print]() {
        if (print)
            print();
    });
    connect(m_commandsMenu, &QMenu::aboutToShow, printing,
            [printing, canPrint]() { printing->setEnabled(canPrint && canPrint()); });
    printing->setEnabled(canPrint && canPrint());
    m_commands->setVisible(bool(exportConversation) || bool(print));
}

ConversationInspector::~ConversationInspector() = default;

QAbstractButton *ConversationInspector::segment(InspectorTab tab) const
{
    return m_segments->button(int(tab));
}

void ConversationInspector::setTab(InspectorTab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    if (auto *button = segment(tab))
        button->setChecked(true);
    showTab();
}

void ConversationInspector::showTab()
{
    if (m_view) {
        m_column->removeWidget(m_view);
        m_view->deleteLater();
        m_view = nullptr;
    }
    m_view = m_makeTabView ? m_makeTabView(m_tab, this) : nullptr;
    if (!m_view) {
        auto *placeholder = new QLabel(title(m_tab), this);
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setEnabled(false);
        m_view = placeholder;
    }
    m_view->setObjectName(m_view->objectName().isEmpty() ? QStringLiteral("tab-") + inspectorTabValue(m_tab)
                                                         : m_view->objectName());
    m_column->addWidget(m_view, 1);
}

QString ConversationInspector::title(InspectorTab tab)
{
    switch (tab) {
    case InspectorTab::agents:
        //: Inspector pane: the agents taking part in the conversation
        return tr("Participants");
    case InspectorTab::files:
        //: Inspector pane
        return tr("Files");
    case InspectorTab::activity:
        break;
    }
    //: Inspector pane
    return tr("Activity");
}

QString ConversationInspector::helpText(InspectorTab tab)
{
    switch (tab) {
    case InspectorTab::agents:
        //: Inspector pane tooltip
        return tr("The agents of this conversation and their memory");
    case InspectorTab::files:
        //: Inspector pane tooltip
        return tr("Files of this conversation");
    case InspectorTab::activity:
        break;
    }
    //: Inspector pane tooltip
    return tr("What waits, runs and is scheduled in this conversation");
}

} // namespace velko
