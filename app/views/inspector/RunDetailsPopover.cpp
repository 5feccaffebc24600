#include "app/views/inspector/RunDetailsPopover.h"

#include "app/conversations/ConversationActivity.h"
#include "app/foundation/text/HumanizedIdentifier.h"
#include "app/views/components/CostText.h"
#include "app/views/components/InlineNote.h"
#include "app/views/components/MetadataLine.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/inspector/ActivityDetailsScrollContent.h"
#include "app/views/inspector/InspectorLabel.h"
#include "app/views/inspector/LoadStateRows.h"
#include "app/views/inspector/RunHistoryRow.h"
#include "app/views/transcript/TranscriptRow.h"

#include <QtCore/QTimer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

InlineNote *runDetailsErrorNote(const QString &text, TextStyle style, QWidget *parent)
{
    auto *note = new InlineNote(text, InlineNote::Kind::error, parent);
    ScaledFont::apply(note, style);
    return note;
}

QFrame *runDetailsDivider(QWidget *parent)
{
    auto *divider = new QFrame(parent);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    return divider;
}

bool runDetailsIsFinished(const RunStatusValue &status)
{
    using K = RunStatusValue::Kind;
    return status.is(K::completed) || status.is(K::failed) || status.is(K::cancelled) || status.is(K::timeout)
           || status.is(K::guardrailBlocked) || status.is(K::rejected);
}

// A tool's name as a person reads it: "web_search" is "Web search".
QString runDetailsToolName(const QString &name)
{
    QString tail = name.section(QLatin1Char('/'), -1);
    tail.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('-'), QLatin1Char(' '));
    const QString joined = tail.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    if (joined.isEmpty())
        return name;
    return joined.left(1).toUpper() + joined.mid(1);
}

QString runDetailsMetrics(const RunStepsReport::Step::Metrics &metrics)
{
    QStringList parts;
    const QString duration = runDurationText(metrics.durationMs);
    if (!duration.isEmpty())
        parts.append(duration);
    const qint64 tokens =
        metrics.inputTokens.value_or(0) + metrics.outputTokens.value_or(0) + metrics.thinkingTokens.value_or(0);
    if (tokens > 0)
        //: Run step metric; pluralized
        parts.append(RunDetailsPopover::tr("%n tokens", nullptr, int(tokens)));
    if (metrics.llmCalls.value_or(0) > 0)
        //: Run step metric; pluralized
        parts.append(RunDetailsPopover::tr("%n model calls", nullptr, int(*metrics.llmCalls)));
    return parts.join(QStringLiteral(" · "));
}

} // namespace

QString RunDetailsPopover::stepStatusText(const std::optional<QString> &rawStatus)
{
    if (!rawStatus)
        return {};
    if (*rawStatus == QLatin1String("running"))
        //: Mission status
        return tr("Running");
    if (*rawStatus == QLatin1String("completed"))
        //: Mission status
        return tr("Completed");
    if (*rawStatus == QLatin1String("failed"))
        //: Tool call status
        return tr("Failed");
    return humanizedIdentifier(*rawStatus);
}

RunDetailsPopover::RunDetailsPopover(RunItem run, std::shared_ptr<ConversationActivity> activity, QWidget *parent)
    : QFrame(parent), m_run(std::move(run)), m_activity(std::move(activity))
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    const double scale = contentTextScale(this);
    setFixedWidth(int(380 + 140 * (scale - 1)));
    setMaximumHeight(640);
    ScaledFont::apply(this, TextStyle::callout);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 16, 16, 16);
    m_layout->setSpacing(10);
    m_scroll = new ActivityDetailsScrollContent(this);
    if (m_activity) {
        connect(m_activity.get(), &Model::changed, this, [this]() {
            if (m_rebuildQueued)
                return;
            m_rebuildQueued = true;
            QTimer::singleShot(0, this, [this]() {
                m_rebuildQueued = false;
                activityChanged();
            });
        });
    }
    rebuild();
}

bool RunDetailsPopover::event(QEvent *event)
{
    const bool handled = QFrame::event(event);
    followContentSize(this, event);
    return handled;
}

void RunDetailsPopover::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    if (m_activity)
        m_activity->loadRunSteps(m_run.id);
}

void RunDetailsPopover::activityChanged()
{
    // The run as the activity holds it now: a new status while the popover
    // is open means new steps, so they load again.
    if (m_activity) {
        for (const RunItem &current : m_activity->currentRuns()) {
            if (current.id != m_run.id)
                continue;
            const bool statusChanged = !(current.status == m_run.status);
            m_run = current;
            if (statusChanged && isVisible())
                m_activity->loadRunSteps(m_run.id);
            break;
        }
    }
    rebuild();
}

QStringList RunDetailsPopover::texts() const
{
    QStringList out;
    for (const QLabel *label : findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            out.append(QString(label->text()).replace(QChar::Nbsp, QLatin1Char(' ')));
    }
    return out;
}

void RunDetailsPopover::rebuild()
{
    delete m_header;
    m_header = new QWidget(this);
    auto *header = new QVBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(10);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    const QString symbol = runStatusSymbol(m_run.status);
    auto *icon = new QLabel(m_header);
    icon->setObjectName(symbol);
    icon->setPixmap(
        symbolIcon(symbol, palette().color(QPalette::PlaceholderText), 16).pixmap(QSize(16, 16), devicePixelRatioF()));
    titleRow->addWidget(icon, 0, Qt::AlignTop);
    const QString title = RunHistoryRow::titleText(m_run);
    auto *titleLabel = inspectorLabel(title, TextStyle::headline, m_header);
    titleLabel->setToolTip(title);
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // At most three lines; the tooltip holds the whole title.
    titleLabel->setMaximumHeight(titleLabel->fontMetrics().lineSpacing() * 3 + 2);
    titleRow->addWidget(titleLabel, 1);
    header->addLayout(titleRow);
    auto *meta = new MetadataLine({transcript::runStatusLabel(m_run.status), runDurationText(m_run.durationMs)},
                                  m_run.createdAt, m_header);
    meta->setWordWrap(true);
    ScaledFont::apply(meta, TextStyle::caption);
    meta->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(meta);
    header->addWidget(runDetailsDivider(m_header));
    m_layout->insertWidget(0, m_header);

    const int scrolled = m_scroll->verticalScrollBar()->value();
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    fillBody(body, column);
    column->addStretch(1);
    m_scroll->setContent(body);
    if (m_layout->indexOf(m_scroll) < 0)
        m_layout->addWidget(m_scroll);
    m_scroll->verticalScrollBar()->setValue(scrolled);
    adjustSize();
}

void RunDetailsPopover::fillBody(QWidget *body, QVBoxLayout *column)
{
    if (m_run.failure && m_run.failure->message && !m_run.failure->message->isEmpty())
        column->addWidget(runDetailsErrorNote(*m_run.failure->message, TextStyle::callout, body));

    const auto found = m_activity ? m_activity->runSteps().constFind(m_run.id)
                                  : QHash<QString, LoadState<RunStepsReport>>::const_iterator();
    const bool hasEntry = m_activity && found != m_activity->runSteps().constEnd();
    const std::optional<RunStepsReport> report = hasEntry ? found->carriedValue() : std::nullopt;
    const std::weak_ptr<ConversationActivity> weak = m_activity;
    const QString runId = m_run.id;
    const auto retry = [weak, runId]() {
        if (const auto activity = weak.lock())
            activity->loadRunSteps(runId);
    };
    if (!report) {
        if (hasEntry && found->isFailed()) {
            column->addWidget(loadStateFailureBlock(*found->error(), retry, ErrorViewEnvironment(), body));
            return;
        }
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(loadStateSpinner(body));
        //: Run details while steps load
        row->addWidget(inspectorLabel(tr("Loading the steps…"), TextStyle::callout, body, true), 1);
        column->addLayout(row);
        return;
    }
    if (found->isFailed())
        column->addWidget(loadStateRefreshFailureBlock(*found->error(), retry, ErrorViewEnvironment(), body));
    auto *steps = new QVBoxLayout;
    steps->setSpacing(8);
    column->addLayout(steps);
    if (report->steps.isEmpty()) {
        steps->addWidget(inspectorLabel(runDetailsIsFinished(m_run.status)
                                            //: Run details when the platform recorded no steps
                                            ? tr("The run finished without steps.")
                                            //: Run details for a run that hasn't recorded a step
                                            : tr("No steps yet."),
                                        TextStyle::callout, body, true));
    }
    for (qsizetype i = 0; i < report->steps.size(); ++i) {
        const auto &step = report->steps[i];
        auto *stepRow = new QVBoxLayout;
        stepRow->setSpacing(2);
        auto *titleRow = new QHBoxLayout;
        titleRow->setSpacing(6);
        //: Run step title; the argument is its number
        titleRow->addWidget(inspectorLabel(tr("Step %1").arg(step.stepIndex.value_or(i + 1)), TextStyle::callout, body,
                                           false, QFont::DemiBold));
        const QString status = stepStatusText(step.rawStatus);
        if (!status.isEmpty())
            titleRow->addWidget(inspectorLabel(status, TextStyle::callout, body, true));
        titleRow->addStretch(1);
        if (step.metrics && step.metrics->costUsd)
            titleRow->addWidget(inspectorLabel(costText(*step.metrics->costUsd), TextStyle::callout, body, true));
        stepRow->addLayout(titleRow);
        if (step.toolCalls && !step.toolCalls->isEmpty()) {
            QStringList tools;
            for (const QString &tool : *step.toolCalls)
                tools.append(runDetailsToolName(tool));
            stepRow->addWidget(inspectorLabel(tools.join(QStringLiteral(", ")), TextStyle::caption, body, true));
        }
        if (step.metrics) {
            const QString metrics = runDetailsMetrics(*step.metrics);
            if (!metrics.isEmpty())
                stepRow->addWidget(inspectorLabel(metrics, TextStyle::caption, body, true));
        }
        if (step.error && !step.error->isEmpty())
            stepRow->addWidget(runDetailsErrorNote(*step.error, TextStyle::caption, body));
        steps->addLayout(stepRow);
    }
    if (report->outsideSteps && report->outsideSteps->llmCalls >= 1) {
        steps->addWidget(runDetailsDivider(body));
        auto *row = new QHBoxLayout;
        //: Run details row for model calls outside the steps
        row->addWidget(inspectorLabel(tr("Planning and checking"), TextStyle::callout, body, true), 1);
        row->addWidget(inspectorLabel(costText(report->outsideSteps->costUsd), TextStyle::callout, body, true));
        steps->addLayout(row);
    }
    const std::optional<double> total = report->totalCostUsd ? report->totalCostUsd : m_run.costUsd;
    if (total) {
        auto *row = new QHBoxLayout;
        //: Run details total row
        row->addWidget(inspectorLabel(tr("Total"), TextStyle::callout, body, false, QFont::DemiBold), 1);
        row->addWidget(inspectorLabel(costText(*total), TextStyle::callout, body, false, QFont::DemiBold));
        steps->addLayout(row);
    } else if (!runDetailsIsFinished(m_run.status)) {
        //: Run details note while a run is still going
        steps->addWidget(inspectorLabel(tr("The cost is known once the run ends."), TextStyle::caption, body, true));
    }
}

} // namespace velko
