#pragma once

// ConversationInspector: the column at the trailing side of a main window,
// a picker of three tabs ("Activity", "Participants", "Files") over the view
// of the chosen one. The window keeps the chosen tab (its "inspector.tab");
// the inspector shows what it is given and reports the person's choice.
// Only the chosen tab's view exists: choosing another makes it afresh.

#include "app/conversations/InspectorTab.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QButtonGroup;
class QAbstractButton;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace velko {

class ConversationModel;

class ConversationInspector : public QWidget
{
    Q_OBJECT

public:
    // Makes the view of a tab (null: a plain placeholder stands there).
    using TabView = std::function<QWidget *(InspectorTab, QWidget *parent)>;

    ConversationInspector(std::shared_ptr<ConversationModel> model, InspectorTab tab, TabView makeTabView,
                          QWidget *parent = nullptr);
    ~ConversationInspector() override;

    InspectorTab tab() const { return m_tab; }
    // Shows another tab (the window chose it); reports nothing.
    void setTab(InspectorTab tab);
    QWidget *tabView() const { return m_view; }
    QAbstractButton *segment(InspectorTab tab) const;

    static QString title(InspectorTab tab);
    static QString helpText(InspectorTab tab);
    static QList<InspectorTab> allTabs() { return {InspectorTab::activity, InspectorTab::agents, InspectorTab::files}; }

    // The person chose a tab.
    std::function<void(InspectorTab)> onTabChosen;

    // The conversation's commands beside the tabs: "Export…" (the conversation
    // window's export) and "Print…" (enabled while `canPrint` holds).
    void setConversationCommands(std::function<void()> exportConversation, std::function<bool()> canPrint,
                                 std::function<void()> print);
    QToolButton *commandsButton() const { return m_commands; }
    // The commands' menu as it is about to show.
    QMenu *commandsMenu() const { return m_commandsMenu; }

private:
    void showTab();

    std::shared_ptr<ConversationModel> m_model;
    InspectorTab m_tab;
    TabView m_makeTabView;
    QButtonGroup *m_segments = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_view = nullptr;
    QToolButton *m_commands = nullptr;
    QMenu *m_commandsMenu = nullptr;
};

} // namespace velko
