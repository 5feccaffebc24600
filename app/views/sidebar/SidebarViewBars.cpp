// The sidebar's bars and overlay: the agent filter bar above the list, the
// filter bar below it, and what is centred over the list when it has nothing
// to list (loading, empty, failed, no search results, an agent without
// conversations).

#include "app/views/sidebar/SidebarView.h"

#include "app/agents/MentionRouting.h"
#include "app/conversations/ConversationListModel.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/platform/Preferences.h"
#include "app/views/components/ErrorActionsView.h"
#include "app/views/components/MenuText.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/sidebar/SidebarSymbols.h"
#include "app/views/sidebar/SidebarTreeView.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QActionGroup>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidgetAction>

namespace velko {

namespace {

const char *const sidebarBarsContext = "Sidebar";

QString sidebarBarsText(const char *source, const char *comment)
{
    return QCoreApplication::translate(sidebarBarsContext, source, comment);
}

QColor sidebarBarsSecondary(const QWidget *widget)
{
    QColor colour = widget->palette().color(QPalette::Text);
    colour.setAlphaF(0.55);
    return colour;
}

// The overlay's spinner, turned by the sidebar's one timer.
class SidebarOverlaySpinner : public QWidget
{
public:
    SidebarOverlaySpinner(const int *phase, QWidget *parent) : QWidget(parent), m_phase(phase) { setFixedSize(24, 24); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintSidebarSpinner(painter, QRectF(rect()), *m_phase, sidebarBarsSecondary(this));
    }

private:
    const int *m_phase;
};

QLabel *sidebarOverlayLabel(const QString &text, TextStyle style, QWidget *parent, bool secondary = false)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    ScaledFont::apply(label, style, style == TextStyle::title3 ? std::optional(QFont::DemiBold) : std::nullopt);
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, sidebarBarsSecondary(label));
        label->setPalette(palette);
    }
    return label;
}

} // namespace

// --- The filter bar -------------------------------------------------------------------------

void SidebarView::buildFilterBar(QWidget *bar)
{
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    m_filterButton = new QToolButton(bar);
    m_filterButton->setAutoRaise(true);
    m_filterButton->setPopupMode(QToolButton::InstantPopup);
    m_filterButton->setStyleSheet(QString()); // no menu indicator drawn by a style sheet
    const QString label = sidebarBarsText("Filter and View Options", "Accessibility label of the sidebar filter menu");
    m_filterButton->setToolTip(label);
    m_filterButton->setAccessibleName(label);
    auto *menu = new QMenu(m_filterButton);
    m_filterButton->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu]() {
        menu->clear();
        menu->addSection(sidebarBarsText("Show", "Sidebar filter menu section"));
        auto *group = new QActionGroup(menu);
        for (SidebarFilter filter : allSidebarFilters()) {
            QAction *choice = menu->addAction(sidebarFilterLabel(filter));
            choice->setCheckable(true);
            choice->setChecked(filter == m_state.filter);
            group->addAction(choice);
            connect(choice, &QAction::triggered, this, [this, filter]() { setFilter(filter, true); });
        }
        menu->addSeparator();
        QAction *previews = menu->addAction(
            sidebarBarsText("Show Message Previews", "Sidebar option: the latest message under each title"));
        previews->setCheckable(true);
        previews->setChecked(showsPreviews());
        connect(previews, &QAction::triggered, this, [this](bool on) { setShowsPreviews(on); });
    });
    row->addWidget(m_filterButton);

    m_filterReset = new QToolButton(bar);
    m_filterReset->setAutoRaise(true);
    m_filterReset->setToolTip(sidebarBarsText("Show All Conversations", "Button that turns the sidebar filter off"));
    QPalette accent = m_filterReset->palette();
    accent.setColor(QPalette::ButtonText, accent.color(QPalette::Highlight));
    m_filterReset->setPalette(accent);
    connect(m_filterReset, &QToolButton::clicked, this, [this]() { setFilter(SidebarFilter::all, true); });
    row->addWidget(m_filterReset);
    row->addStretch(1);
}

void SidebarView::setFilter(SidebarFilter filter, bool fromBar)
{
    if (fromBar)
        m_state.extraSelection.clear();
    if (m_state.filter == filter) {
        if (fromBar)
            m_model->scheduleRebuild();
        return;
    }
    m_state.filter = filter;
    if (m_environment.storeFilter)
        m_environment.storeFilter(filter);
    emit filterChanged(filter);
    updateBars();
    m_model->scheduleRebuild();
}

bool SidebarView::showsPreviews() const
{
    return m_environment.preferences
               ? m_environment.preferences->boolValue(QStringLiteral("sidebar.showsPreviews")).value_or(true)
               : true;
}

void SidebarView::setShowsPreviews(bool shows)
{
    if (m_environment.preferences)
        m_environment.preferences->setValue(QStringLiteral("sidebar.showsPreviews"), shows);
    // Row heights change with the subtitle line.
    m_model->rebuild();
    m_tree->doItemsLayout();
}

// --- The agent filter bar ---------------------------------------------------------------------

void SidebarView::buildAgentBar(QWidget *bar)
{
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 4, 12, 6);
    m_agentButton = new QToolButton(bar);
    m_agentButton->setAutoRaise(true);
    m_agentButton->setPopupMode(QToolButton::InstantPopup);
    m_agentButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_agentButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_agentButton->setToolTip(
        sidebarBarsText("Show conversations with one agent", "Tooltip of the sidebar agent filter"));
    m_agentButton->setAccessibleName(
        sidebarBarsText("Agent Filter", "Accessibility label of the sidebar agent filter"));
    auto *menu = new QMenu(m_agentButton);
    m_agentButton->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu]() {
        menu->clear();
        menu->addSection(sidebarBarsText("Show Conversations With", "Sidebar agent filter menu title"));
        auto *group = new QActionGroup(menu);
        const auto &list = m_session->list();
        QAction *all = menu->addAction(sidebarBarsText("All Agents", "Sidebar agent filter: no filter"));
        all->setCheckable(true);
        all->setChecked(!list->agentFilter());
        group->addAction(all);
        const std::weak_ptr<ConversationListModel> weak = list;
        connect(all, &QAction::triggered, this, [weak]() {
            if (const auto list = weak.lock())
                list->setAgentFilter(std::nullopt);
        });
        menu->addSeparator();
        for (const AgentChoice &choice : m_session->filterAgentChoices()) {
            QAction *action = menu->addAction(menuText(choice.name));
            action->setCheckable(true);
            action->setChecked(list->agentFilter() == choice.id);
            group->addAction(action);
            const QString id = choice.id;
            connect(action, &QAction::triggered, this, [weak, id]() {
                if (const auto list = weak.lock())
                    list->setAgentFilter(id);
            });
        }
    });
    row->addWidget(m_agentButton, 1);
    m_agentClear = new QToolButton(bar);
    m_agentClear->setAutoRaise(true);
    m_agentClear->setMinimumSize(28, 28);
    m_agentClear->setIcon(sidebarSymbolIcon(QStringLiteral("xmark.circle.fill"), sidebarBarsSecondary(bar), 14));
    m_agentClear->setToolTip(sidebarBarsText("Clear Agent Filter", "Sidebar filter reset"));
    m_agentClear->setAccessibleName(m_agentClear->toolTip());
    connect(m_agentClear, &QToolButton::clicked, this, [this]() { m_session->list()->setAgentFilter(std::nullopt); });
    row->addWidget(m_agentClear);
}

void SidebarView::updateBars()
{
    const auto &agentFilter = m_session->list()->agentFilter();
    m_showsAgentFilter = m_showsAgentFilter || m_session->list()->agentIds().size() > 1;
    m_agentBar->setVisible(m_showsAgentFilter || agentFilter.has_value());
    const QString title = agentFilter ? m_session->agentName(agentFilter)
                                      : sidebarBarsText("All Agents", "Sidebar agent filter: no filter");
    m_agentButton->setText(menuText(title));
    m_agentButton->setAccessibleDescription(title);
    m_agentButton->setIcon(sidebarSymbolIcon(agentFilter ? QStringLiteral("person.crop.circle.fill")
                                                         : QStringLiteral("person.crop.circle"),
                                             palette().color(QPalette::Text), 14));
    m_agentClear->setVisible(agentFilter.has_value());

    const bool filtered = m_state.filter != SidebarFilter::all;
    m_filterButton->setIcon(sidebarSymbolIcon(filtered ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                                                       : QStringLiteral("line.3.horizontal.decrease.circle"),
                                              palette().color(QPalette::Text), 16));
    m_filterButton->setAccessibleDescription(sidebarFilterLabel(m_state.filter));
    m_filterReset->setVisible(filtered);
    m_filterReset->setText(sidebarFilterLabel(m_state.filter));
}

// --- The overlay ------------------------------------------------------------------------------------

void SidebarView::updateOverlay()
{
    using Overlay = SidebarItemModel::Overlay;
    const Overlay kind = m_model->overlay();
    const auto &list = m_session->list();
    QString key = QString::number(int(kind));
    if (kind == Overlay::failed && list->state().error())
        key += list->state().error()->id.toString();
    if (kind == Overlay::noSearchResults)
        key += list->searchText();
    if (kind == Overlay::agentFilterEmpty)
        key += list->agentFilter().value_or(QString()) + m_session->agentName(list->agentFilter());
    if (kind == Overlay::empty)
        key += QString::number(m_model->canSendMessages());
    if (key == m_overlayKey)
        return;
    m_overlayKey = key;

    QLayout *layout = m_overlay->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    auto *column = static_cast<QVBoxLayout *>(layout);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    m_overlay->setVisible(kind != Overlay::none);
    const auto addSymbol = [&](const QString &name) {
        auto *symbol = new QLabel(m_overlay);
        symbol->setPixmap(sidebarSymbolIcon(name, sidebarBarsSecondary(m_overlay), 32).pixmap(32, 32));
        symbol->setAlignment(Qt::AlignCenter);
        column->addWidget(symbol, 0, Qt::AlignHCenter);
    };

    switch (kind) {
    case Overlay::none:
        return;
    case Overlay::loading: {
        auto *spinner = new SidebarOverlaySpinner(&m_phase, m_overlay);
        spinner->setAccessibleName(
            sidebarBarsText("Loading the conversations", "Accessibility label of the sidebar loading spinner"));
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        if (!m_spinTimer.isActive())
            m_spinTimer.start();
        break;
    }
    case Overlay::empty: {
        addSymbol(QStringLiteral("bubble.left.and.text.bubble.right"));
        column->addWidget(sidebarOverlayLabel(sidebarBarsText("No Conversations Yet", "Empty sidebar"),
                                              TextStyle::title3, m_overlay));
        const auto note = m_session->identity().conversationPermissionNote();
        column->addWidget(
            sidebarOverlayLabel(note ? *note : sidebarBarsText("Start one with Ctrl+N.", "Empty sidebar hint"),
                                TextStyle::callout, m_overlay, true));
        auto *start = new QPushButton(sidebarBarsText("New Conversation", "Button"), m_overlay);
        start->setEnabled(m_model->canSendMessages());
        connect(start, &QPushButton::clicked, this, [this]() {
            if (m_session->isTornDown())
                return;
            if (m_session->draftModel())
                m_session->showDraft();
            else
                m_session->startNewConversation(std::optional<QString>());
        });
        column->addWidget(start, 0, Qt::AlignHCenter);
        break;
    }
    case Overlay::failed: {
        const AppError error = *list->state().error();
        addSymbol(error.symbolName());
        column->addWidget(sidebarOverlayLabel(error.title(), TextStyle::title3, m_overlay));
        column->addWidget(sidebarOverlayLabel(error.message(), TextStyle::callout, m_overlay, true));
        const std::weak_ptr<ConversationListModel> weak = list;
        auto *actions = new ErrorActionsView(
            error, true,
            [this, weak]() {
                if (const auto list = weak.lock())
                    runRead(list->reload());
            },
            m_environment.errors, m_overlay);
        column->addWidget(actions, 0, Qt::AlignHCenter);
        break;
    }
    case Overlay::noSearchResults:
        addSymbol(QStringLiteral("magnifyingglass"));
        column->addWidget(sidebarOverlayLabel(
            sidebarBarsText("No Results for “%1”", "Sidebar search matched nothing; the argument is the search text")
                .arg(list->searchText().trimmed()),
            TextStyle::title3, m_overlay));
        column->addWidget(sidebarOverlayLabel(
            sidebarBarsText("Check the spelling or try a new search.", "Sidebar search matched nothing"),
            TextStyle::callout, m_overlay, true));
        break;
    case Overlay::agentFilterEmpty: {
        addSymbol(QStringLiteral("person.crop.circle"));
        column->addWidget(sidebarOverlayLabel(
            sidebarBarsText("No Conversations With %1", "Sidebar: the agent filter matches no conversation")
                .arg(m_session->agentName(list->agentFilter())),
            TextStyle::title3, m_overlay));
        auto *all = new QPushButton(
            sidebarBarsText("Show All Agents", "Button that turns the sidebar agent filter off"), m_overlay);
        connect(all, &QPushButton::clicked, this, [this]() { m_session->list()->setAgentFilter(std::nullopt); });
        column->addWidget(all, 0, Qt::AlignHCenter);
        break;
    }
    }
    m_overlay->setMaximumWidth(std::max(160, m_tree->width() - 16));
    m_overlay->adjustSize();
}

} // namespace velko
