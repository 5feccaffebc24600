#include "app/views/inspector/RunHistoryRow.h"

#include "app/conversations/ConversationActivity.h"
#include "app/views/components/MetadataLine.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/inspector/ActivityTexts.h"
#include "app/views/inspector/RunDetailsPopover.h"
#include "app/views/transcript/TranscriptRow.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

QString runDurationText(std::optional<double> milliseconds)
{
    return activityDurationText(milliseconds);
}

QString runStatusSymbol(const RunStatusValue &status)
{
    using K = RunStatusValue::Kind;
    if (status.is(K::completed))
        return QStringLiteral("checkmark.circle");
    if (status.is(K::failed) || status.is(K::timeout) || status.is(K::guardrailBlocked))
        return QStringLiteral("exclamationmark.triangle");
    if (status.is(K::cancelled))
        return QStringLiteral("stop.circle");
    if (status.is(K::paused))
        return QStringLiteral("pause.circle");
    if (status.is(K::awaitingApproval) || status.is(K::awaitingInput) || status.is(K::authRequired)
        || status.is(K::rejected))
        return QStringLiteral("hand.raised");
    return QStringLiteral("circle.dotted");
}

QString RunHistoryRow::titleText(const RunItem &run)
{
    if (run.summary && !run.summary->isEmpty())
        return *run.summary;
    return transcript::runStatusLabel(run.status);
}

RunHistoryRow::RunHistoryRow(const RunItem &run, std::shared_ptr<ConversationActivity> activity, QWidget *parent)
    : QWidget(parent), m_run(run), m_activity(std::move(activity))
{
    setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    const QString symbol = runStatusSymbol(run.status);
    auto *icon = new QLabel(this);
    icon->setObjectName(symbol);
    icon->setPixmap(
        symbolIcon(symbol, palette().color(QPalette::PlaceholderText), 16).pixmap(QSize(16, 16), devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    const QString title = titleText(run);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setWordWrap(true);
    titleLabel->setToolTip(title);
    ScaledFont::apply(titleLabel, TextStyle::body);
    // At most three lines; the tooltip holds the whole summary.
    titleLabel->setMaximumHeight(titleLabel->fontMetrics().lineSpacing() * 3 + 2);
    column->addWidget(titleLabel);
    auto *meta = new MetadataLine({transcript::runStatusLabel(run.status), runDurationText(run.durationMs)},
                                  run.createdAt, this);
    meta->setForegroundRole(QPalette::PlaceholderText);
    ScaledFont::apply(meta, TextStyle::caption);
    column->addWidget(meta);
    row->addLayout(column, 1);

    m_detailsButton = new QToolButton(this);
    m_detailsButton->setAutoRaise(true);
    m_detailsButton->setMinimumSize(28, 28);
    m_detailsButton->setIcon(symbolIcon(QStringLiteral("info.circle"), palette().color(QPalette::WindowText), 16));
    //: Tooltip and accessibility label of the run details button
    m_detailsButton->setToolTip(tr("Run details"));
    //: Accessibility label of a run's details button; the argument is the run's summary
    m_detailsButton->setAccessibleName(tr("Details of “%1”").arg(title));
    connect(m_detailsButton, &QToolButton::clicked, this, &RunHistoryRow::showDetails);
    row->addWidget(m_detailsButton, 0, Qt::AlignTop);
    setAccessibleName(title);
}

void RunHistoryRow::showDetails()
{
    if (!m_popover) {
        // Owned by the window: the list may make its rows afresh while the
        // popover is open.
        m_popover = new RunDetailsPopover(m_run, m_activity, window());
        m_popover->setWindowFlag(Qt::Popup);
        m_popover->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_popover->adjustSize();
    m_popover->move(m_detailsButton->mapToGlobal(QPoint(0, m_detailsButton->height())));
    m_popover->show();
}

void RunHistoryRow::contextMenuEvent(QContextMenuEvent *event)
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    //: Context menu of a run in the inspector
    connect(menu->addAction(tr("Show Run Details")), &QAction::triggered, this, &RunHistoryRow::showDetails);
    menu->popup(event->globalPos());
}

void RunHistoryRow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        showDetails();
    QWidget::mouseDoubleClickEvent(event);
}

void RunHistoryRow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        showDetails();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace velko
