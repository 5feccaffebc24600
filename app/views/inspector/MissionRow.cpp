#include "app/views/inspector/MissionRow.h"

#include "app/conversations/ConversationActivity.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/inspector/ActivityTexts.h"
#include "app/views/inspector/LoadStateRows.h"
#include "app/views/inspector/MissionReviewPopover.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

QToolButton *missionRowIconButton(const QString &symbol, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setMinimumSize(28, 28);
    button->setIcon(symbolIcon(symbol, parent->palette().color(QPalette::WindowText), 16));
    button->setObjectName(symbol);
    return button;
}

} // namespace

bool MissionRow::isFinished(const MissionItem &mission)
{
    return mission.status.is(MissionStatusValueKind::completed) || mission.status.is(MissionStatusValueKind::failed)
           || mission.status.is(MissionStatusValueKind::aborted);
}

MissionRow::MissionRow(const MissionItem &mission, std::shared_ptr<ConversationActivity> activity, QWidget *parent)
    : QWidget(parent), m_mission(mission), m_activity(std::move(activity))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    auto *main = new QWidget(this);
    auto *column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto *goalLine = new QHBoxLayout;
    goalLine->setSpacing(6);
    // The desktop's symbol set has no flag: the flag character stands in.
    auto *flag = new QLabel(QStringLiteral("\u2691"), main);
    flag->setForegroundRole(QPalette::PlaceholderText);
    flag->setAccessibleName(QString());
    goalLine->addWidget(flag, 0, Qt::AlignTop);
    auto *goal = new QLabel(mission.goal, main);
    goal->setWordWrap(true);
    ScaledFont::apply(goal, TextStyle::body);
    goalLine->addWidget(goal, 1);
    column->addLayout(goalLine);
    auto *statusLine = new QHBoxLayout;
    statusLine->setSpacing(6);
    using K = MissionStatusValueKind;
    if (mission.status.is(K::planning) || mission.status.is(K::executing) || mission.status.is(K::verifying)) {
        QWidget *spinner = loadStateSpinner(main);
        spinner->setMaximumWidth(16);
        statusLine->addWidget(spinner);
    }
    auto *status = new QLabel(missionStatusLabel(mission), main);
    status->setWordWrap(true);
    status->setForegroundRole(QPalette::PlaceholderText);
    ScaledFont::apply(status, TextStyle::caption);
    statusLine->addWidget(status, 1);
    column->addLayout(statusLine);
    main->setToolTip(mission.resultSummary.value_or(QString()));
    main->setAccessibleName(mission.goal + QStringLiteral(", ") + missionStatusLabel(mission));
    row->addWidget(main, 1);

    m_menu = new QMenu(this);
    if (isFinished(mission)) {
        m_reviewButton = missionRowIconButton(QStringLiteral("info.circle"), this);
        m_reviewButton->setObjectName(QStringLiteral("doc.text.magnifyingglass"));
        //: Tooltip and accessibility label of the mission review button
        m_reviewButton->setToolTip(tr("Mission review"));
        m_reviewButton->setAccessibleName(tr("Mission review"));
        connect(m_reviewButton, &QToolButton::clicked, this, &MissionRow::showReview);
        row->addWidget(m_reviewButton, 0, Qt::AlignTop);
        return;
    }
    if (!m_activity || !m_activity->canAuthorizeMissions())
        return;
    if (m_activity->busyIds().contains(mission.id)) {
        m_spinner = loadStateSpinner(this);
        m_spinner->setMaximumWidth(28);
        row->addWidget(m_spinner, 0, Qt::AlignTop);
        return;
    }
    const std::weak_ptr<ConversationActivity> weak = m_activity;
    const QString id = mission.id;
    if (mission.status.is(K::executing) && !mission.isPausing) {
        //: Mission action
        QAction *pause = m_menu->addAction(tr("Pause"));
        connect(pause, &QAction::triggered, this, [weak, id]() {
            if (const auto activity = weak.lock())
                activity->pauseMission(id);
        });
        m_menu->addSeparator();
    }
    //: Mission action
    QAction *stop = m_menu->addAction(tr("Stop Mission…"));
    connect(stop, &QAction::triggered, this, &MissionRow::askToStop);
    m_menuButton = missionRowIconButton(QStringLiteral("ellipsis.circle"), this);
    m_menuButton->setIcon(QIcon());
    m_menuButton->setText(QStringLiteral("\u22EF"));
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setMenu(m_menu);
    //: Tooltip
    m_menuButton->setToolTip(tr("Mission actions"));
    //: Accessibility label of an actions menu; the argument is the task title, mission goal or memory entry
    m_menuButton->setAccessibleName(tr("Actions for “%1”").arg(mission.goal));
    row->addWidget(m_menuButton, 0, Qt::AlignTop);
}

QList<QAction *> MissionRow::missionActions() const
{
    QList<QAction *> out;
    for (QAction *action : m_menu->actions()) {
        if (!action->isSeparator())
            out.append(action);
    }
    return out;
}

QMenu *MissionRow::buildContextMenu()
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (isFinished(m_mission)) {
        //: Context menu of a finished mission in the inspector
        connect(menu->addAction(tr("Show Mission Review")), &QAction::triggered, this, &MissionRow::showReview);
    } else if (m_menuButton) {
        menu->addActions(m_menu->actions());
    }
    return menu;
}

QStringList MissionRow::contextMenuTexts() const
{
    QMenu *menu = const_cast<MissionRow *>(this)->buildContextMenu();
    QStringList out;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            out.append(action->text());
    }
    delete menu;
    return out;
}

void MissionRow::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = buildContextMenu();
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

void MissionRow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isFinished(m_mission))
        showReview();
    QWidget::mouseDoubleClickEvent(event);
}

void MissionRow::showReview()
{
    if (!isFinished(m_mission))
        return;
    if (!m_review) {
        // Owned by the window: the inspector makes its rows afresh while the popover is open.
        m_review = new MissionReviewPopover(m_mission, m_activity, window());
        m_review->setWindowFlag(Qt::Popup);
        m_review->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_review->adjustSize();
    const QWidget *anchor = m_reviewButton ? static_cast<QWidget *>(m_reviewButton) : this;
    m_review->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    m_review->show();
}

void MissionRow::askToStop()
{
    if (m_confirmation)
        return;
    // Owned by the window, like the popover: the row may be made afresh meanwhile.
    auto *box = new QMessageBox(window());
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    //: Confirmation title
    box->setText(tr("Stop this mission?"));
    //: Confirmation message
    box->setInformativeText(
        tr("Work done so far is kept in its after-action review. A stopped mission can't be resumed."));
    //: Button
    QPushButton *stop = box->addButton(tr("Stop Mission"), QMessageBox::DestructiveRole);
    //: Button
    box->setDefaultButton(box->addButton(tr("Cancel"), QMessageBox::RejectRole));
    const std::weak_ptr<ConversationActivity> weak = m_activity;
    const QString id = m_mission.id;
    connect(box, &QMessageBox::finished, box, [box, stop, weak, id]() {
        if (box->clickedButton() == stop) {
            if (const auto activity = weak.lock())
                activity->abortMission(id);
        }
        box->deleteLater();
    });
    m_confirmation = box;
    box->open();
}

} // namespace velko
