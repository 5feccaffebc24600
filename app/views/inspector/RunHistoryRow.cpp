#include "app/views/inspector/RunHistoryRow.h"

#include "app/conversations/ConversationActivity.h"
#include "app/views/components/CostText.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/inspector/RunDetailsPopover.h"
#include "app/views/transcript/TranscriptRow.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace velko {

QString runDurationText(std::optional<double> milliseconds)
{
    if (!milliseconds || *milliseconds < 0)
        return {};
    const qint64 seconds = qint64(std::llround(*milliseconds / 1000.0));
    if (seconds < 60)
        //: Run duration in seconds
        return RunHistoryRow::tr("%1 s").arg(seconds);
    //: Run duration in minutes and seconds
    return RunHistoryRow::tr("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}

RunHistoryRow::RunHistoryRow(const RunItem &run, std::shared_ptr<ConversationActivity> activity, QWidget *parent)
    : QWidget(parent), m_run(run), m_activity(std::move(activity))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    //: A run without a summary
    auto *title = new QLabel(run.summary.value_or(tr("Run")), this);
    title->setWordWrap(true);
    ScaledFont::apply(title, TextStyle::body);
    column->addWidget(title);
    QStringList parts{transcript::runStatusLabel(run.status)};
    const QString duration = runDurationText(run.durationMs);
    if (!duration.isEmpty())
        parts.append(duration);
    auto *meta = new QLabel(parts.join(QStringLiteral(" · ")), this);
    meta->setForegroundRole(QPalette::PlaceholderText);
    ScaledFont::apply(meta, TextStyle::caption);
    column->addWidget(meta);
    row->addLayout(column, 1);
    if (run.costUsd) {
        auto *cost = new QLabel(costText(*run.costUsd), this);
        cost->setForegroundRole(QPalette::PlaceholderText);
        ScaledFont::apply(cost, TextStyle::caption);
        row->addWidget(cost, 0, Qt::AlignTop);
    }
    //: Accessibility hint of a run row
    setAccessibleDescription(tr("Shows the run's steps"));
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
    m_popover->move(mapToGlobal(QPoint(0, height())));
    m_popover->show();
}

void RunHistoryRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        showDetails();
    QWidget::mouseReleaseEvent(event);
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
