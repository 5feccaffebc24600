#include "app/views/inspector/RunDetailsPopover.h"

#include "app/conversations/ConversationActivity.h"
#include "app/views/components/CostText.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/inspector/LoadStateRows.h"
#include "app/views/inspector/RunHistoryRow.h"
#include "app/views/transcript/TranscriptRow.h"

#include <QtCore/QTimer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

QLabel *runDetailsLabel(const QString &text, TextStyle style, QWidget *parent, bool secondary = false,
                        std::optional<QFont::Weight> weight = std::nullopt)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    ScaledFont::apply(label, style, weight);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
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

RunDetailsPopover::RunDetailsPopover(RunItem run, std::shared_ptr<ConversationActivity> activity, QWidget *parent)
    : QFrame(parent), m_run(std::move(run)), m_activity(std::move(activity))
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    const double scale = contentTextScale(this);
    setFixedWidth(int(380 + 140 * (scale - 1)));
    setMaximumHeight(640);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(14, 12, 14, 12);
    m_layout->setSpacing(6);
    if (m_activity) {
        connect(m_activity.get(), &Model::changed, this, [this]() {
            if (m_rebuildQueued)
                return;
            m_rebuildQueued = true;
            QTimer::singleShot(0, this, [this]() {
                m_rebuildQueued = false;
                rebuild();
            });
        });
    }
    rebuild();
}

void RunDetailsPopover::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    if (m_activity)
        m_activity->loadRunSteps(m_run.id);
}

QStringList RunDetailsPopover::texts() const
{
    QStringList out;
    for (const QLabel *label : findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            out.append(label->text());
    }
    return out;
}

void RunDetailsPopover::rebuild()
{
    if (m_content) {
        m_layout->removeWidget(m_content);
        delete m_content;
    }
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_layout->addWidget(m_content);

    column->addWidget(runDetailsLabel(RunHistoryRow::titleText(m_run), TextStyle::headline, m_content));
    QStringList meta{transcript::runStatusLabel(m_run.status)};
    const QString duration = runDurationText(m_run.durationMs);
    if (!duration.isEmpty())
        meta.append(duration);
    if (m_run.createdAt)
        meta.append(QLocale().toString(m_run.createdAt->toLocalTime(), QLocale::ShortFormat));
    column->addWidget(runDetailsLabel(meta.join(QStringLiteral(" · ")), TextStyle::caption, m_content, true));
    if (m_run.failure && m_run.failure->message && !m_run.failure->message->isEmpty())
        column->addWidget(runDetailsLabel(*m_run.failure->message, TextStyle::callout, m_content));
    auto *divider = new QFrame(m_content);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    const auto found = m_activity ? m_activity->runSteps().constFind(m_run.id)
                                  : QHash<QString, LoadState<RunStepsReport>>::const_iterator();
    const std::optional<RunStepsReport> report =
        m_activity && found != m_activity->runSteps().constEnd() ? found->carriedValue() : std::nullopt;
    const std::weak_ptr<ConversationActivity> weak = m_activity;
    const QString runId = m_run.id;
    const auto retry = [weak, runId]() {
        if (const auto activity = weak.lock())
            activity->loadRunSteps(runId);
    };
    if (!report) {
        if (m_activity && found != m_activity->runSteps().constEnd() && found->isFailed()) {
            column->addWidget(loadStateFailureBlock(*found->error(), retry, ErrorViewEnvironment(), m_content));
            adjustSize();
            return;
        }
        auto *row = new QHBoxLayout;
        auto *spinner = new QProgressBar(m_content);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setMaximumWidth(24);
        //: Accessibility label of a spinner
        spinner->setAccessibleName(tr("In Progress"));
        row->addWidget(spinner);
        //: Run details while steps load
        row->addWidget(runDetailsLabel(tr("Loading the steps…"), TextStyle::callout, m_content, true), 1);
        column->addLayout(row);
        return;
    }
    if (found->isFailed())
        column->addWidget(loadStateRefreshFailureBlock(*found->error(), retry, ErrorViewEnvironment(), m_content));
    if (report->steps.isEmpty()) {
        column->addWidget(runDetailsLabel(runDetailsIsFinished(m_run.status)
                                              //: Run details when the platform recorded no steps
                                              ? tr("The run finished without steps.")
                                              //: Run details for a run that hasn't recorded a step
                                              : tr("No steps yet."),
                                          TextStyle::callout, m_content, true));
    }
    for (qsizetype i = 0; i < report->steps.size(); ++i) {
        const auto &step = report->steps[i];
        auto *titleRow = new QHBoxLayout;
        //: Run step title; the argument is its number
        titleRow->addWidget(runDetailsLabel(tr("Step %1").arg(step.stepIndex.value_or(i + 1)), TextStyle::callout,
                                            m_content, false, QFont::DemiBold),
                            1);
        if (step.metrics && step.metrics->costUsd)
            titleRow->addWidget(runDetailsLabel(costText(*step.metrics->costUsd), TextStyle::callout, m_content));
        column->addLayout(titleRow);
        if (step.toolCalls && !step.toolCalls->isEmpty()) {
            QStringList tools;
            for (const QString &tool : *step.toolCalls)
                tools.append(runDetailsToolName(tool));
            column->addWidget(runDetailsLabel(tools.join(QStringLiteral(", ")), TextStyle::caption, m_content, true));
        }
        if (step.metrics) {
            const QString metrics = runDetailsMetrics(*step.metrics);
            if (!metrics.isEmpty())
                column->addWidget(runDetailsLabel(metrics, TextStyle::caption, m_content, true));
        }
        if (step.error && !step.error->isEmpty())
            column->addWidget(runDetailsLabel(*step.error, TextStyle::caption, m_content));
    }
    if (report->outsideSteps && report->outsideSteps->llmCalls >= 1) {
        auto *row = new QHBoxLayout;
        //: Run details row for model calls outside the steps
        row->addWidget(runDetailsLabel(tr("Planning and checking"), TextStyle::callout, m_content, true), 1);
        row->addWidget(runDetailsLabel(costText(report->outsideSteps->costUsd), TextStyle::callout, m_content, true));
        column->addLayout(row);
    }
    const std::optional<double> total = report->totalCostUsd ? report->totalCostUsd : m_run.costUsd;
    if (total) {
        auto *row = new QHBoxLayout;
        //: Run details total row
        row->addWidget(runDetailsLabel(tr("Total"), TextStyle::callout, m_content, false, QFont::DemiBold), 1);
        row->addWidget(runDetailsLabel(costText(*total), TextStyle::callout, m_content, false, QFont::DemiBold));
        column->addLayout(row);
    } else if (!runDetailsIsFinished(m_run.status)) {
        //: Run details note while a run is still going
        column->addWidget(
            runDetailsLabel(tr("The cost is known once the run ends."), TextStyle::caption, m_content, true));
    }
    adjustSize();
}

} // namespace velko
