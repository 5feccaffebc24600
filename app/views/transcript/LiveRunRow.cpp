#include "app/views/transcript/LiveRunRow.h"

#include "app/conversations/ConversationModel.h"
#include "app/conversations/LiveText.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/markdown/MarkdownTextView.h"
#include "app/views/transcript/DecisionCard.h"
#include "app/views/transcript/Disclosures.h"
#include "app/views/transcript/MessageRows.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace velko {

namespace {

using LiveKind = RunStatusValue::Kind;

bool liveStatusIsOneOf(const RunStatusValue &status, std::initializer_list<LiveKind> kinds)
{
    return std::find(kinds.begin(), kinds.end(), status.kind()) != kinds.end();
}

bool liveStatusIsSettled(const RunStatusValue &status)
{
    return liveStatusIsOneOf(status, {LiveKind::completed, LiveKind::failed, LiveKind::cancelled, LiveKind::timeout,
                                      LiveKind::guardrailBlocked, LiveKind::rejected});
}

QString runStatusText(const char *text)
{
    //: Run status
    return QCoreApplication::translate("RunStatusLine", text);
}

} // namespace

QString RunStatusLine::statusText(const LiveRun &run, const QString &name, bool isFinishing)
{
    if (isFinishing)
        //: Run status while the transcript is reconciled
        return QCoreApplication::translate("RunStatusLine", "Finishing…");
    if (run.isCancelling)
        return runStatusText("Stopping…");
    switch (run.status.kind()) {
    case LiveKind::queued:
        if (!run.queuePosition || *run.queuePosition < 1)
            return runStatusText("Waiting in the queue…");
        //: Run status with the position in the queue
        return QCoreApplication::translate("RunStatusLine", "Waiting in the queue · place %1").arg(*run.queuePosition);
    case LiveKind::completed:
        return runStatusText("Done");
    case LiveKind::failed:
    case LiveKind::timeout:
    case LiveKind::guardrailBlocked:
        return runStatusText("Didn't finish");
    case LiveKind::cancelled:
        return runStatusText("Stopped");
    case LiveKind::paused:
        return runStatusText("Paused");
    case LiveKind::awaitingApproval:
        //: Run status
        return QCoreApplication::translate("RunStatusLine", "%1 is waiting for your approval").arg(name);
    case LiveKind::awaitingInput:
        //: Run status
        return QCoreApplication::translate("RunStatusLine", "%1 asked you a question").arg(name);
    case LiveKind::authRequired:
        return runStatusText("An integration needs to be connected");
    case LiveKind::rejected:
        //: Run history status
        return QCoreApplication::translate("RunStatusLine", "Declined");
    case LiveKind::running:
    case LiveKind::unknown:
        break;
    }
    if (run.activity == LiveRun::Activity::writing)
        //: Run status
        return QCoreApplication::translate("RunStatusLine", "%1 is writing…").arg(name);
    if (run.step)
        return *run.step;
    switch (run.activity) {
    case LiveRun::Activity::starting:
        //: Run status
        return QCoreApplication::translate("RunStatusLine", "%1 is starting…").arg(name);
    case LiveRun::Activity::thinking:
        //: Run status
        return QCoreApplication::translate("RunStatusLine", "%1 is thinking…").arg(name);
    default:
        break;
    }
    if (!run.stepIndex)
        //: Run status
        return QCoreApplication::translate("RunStatusLine", "%1 is using tools…").arg(name);
    //: Run status with step
    return QCoreApplication::translate("RunStatusLine", "%1 is using tools · step %2").arg(name).arg(*run.stepIndex);
}

RunStatusLine::RunStatusLine(const LiveRun &run, const QString &agentName, bool isFinishing, QWidget *parent)
    : QWidget(parent), m_text(statusText(run, agentName, isFinishing))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QColor secondary = transcript::secondaryColour(this);
    QString symbol;
    QColor colour = secondary;
    bool spins = isFinishing || run.isCancelling;
    if (!spins) {
        switch (run.status.kind()) {
        case LiveKind::completed:
            symbol = QStringLiteral("checkmark.circle");
            break;
        case LiveKind::failed:
        case LiveKind::cancelled:
        case LiveKind::timeout:
        case LiveKind::guardrailBlocked:
            symbol = QStringLiteral("xmark.circle");
            break;
        case LiveKind::paused:
            symbol = QStringLiteral("pause.circle");
            break;
        case LiveKind::awaitingApproval:
        case LiveKind::awaitingInput:
        case LiveKind::authRequired:
            symbol = QStringLiteral("hand.raised.fill");
            colour = QColor(0xff, 0x95, 0x00);
            break;
        case LiveKind::rejected:
            symbol = QStringLiteral("hand.raised");
            break;
        default:
            spins = true;
        }
    }
    if (spins) {
        row->addWidget(transcript::spinner(this));
    } else {
        auto *icon = new QLabel(this);
        icon->setPixmap(symbolIcon(symbol, colour, 14).pixmap(14, 14));
        row->addWidget(icon);
    }
    auto *words = transcript::label(m_text, int(TextStyle::caption), true, this);
    words->setObjectName(QStringLiteral("statusText"));
    row->addWidget(words, 1);
    setAccessibleName(spins ? transcript::inProgressText() + QLatin1Char(' ') + m_text : m_text);
}

QString RunStatusLine::text() const
{
    return m_text;
}

LiveRunRow::LiveRunRow(TranscriptRowContext &context, QWidget *parent)
    : TranscriptRow(TranscriptItemKind::live, context, parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_layout = new AgentMessageLayout(context.environment.agentName, std::nullopt, true, false,
                                      context.environment.agentFace, context.environment.isWithHeadAgent, this);
    // The mascot's mood follows the run's affect events without rebuilding the row.
    DropAffectTracker *mood = context.model->affect().get();
    m_layout->setAffect(mood->affect());
    connect(mood, &DropAffectTracker::affectChanged, this, [this, mood] { m_layout->setAffect(mood->affect()); });
    column->addWidget(m_layout);
    MarkdownEnvironment markdown = context.environment.markdown;
    markdown.selectableProse = true;
    m_content = new MarkdownTextView(markdown, nullptr, nullptr, this);
    m_content->hide();
    m_layout->content()->addWidget(m_content);
    m_statusBlock = new QWidget(this);
    new QVBoxLayout(m_statusBlock);
    m_statusBlock->layout()->setContentsMargins(0, 0, 0, 0);
    m_layout->content()->addWidget(m_statusBlock);

    LiveText *text = &context.model->liveText();
    connect(text, &LiveText::contentChanged, this, &LiveRunRow::followContent);
    connect(text, &LiveText::thinkingChanged, this, &LiveRunRow::followThinking);
}

void LiveRunRow::followContent()
{
    const QString &content = m_context.model->liveText().content();
    if (content == m_shownContent)
        return;
    if (!m_shownContent.isEmpty() && content.startsWith(m_shownContent))
        m_content->appendMarkdown(QStringView(content).mid(m_shownContent.size()));
    else
        m_content->setMarkdown(content);
    m_shownContent = content;
    m_content->setVisible(!content.isEmpty());
    if (m_context.rowChanged)
        m_context.rowChanged(this);
}

void LiveRunRow::followThinking()
{
    const QString &thinking = m_context.model->liveText().thinking();
    if (!m_context.environment.showsAgentDetails || thinking.isEmpty()) {
        delete m_reasoning;
        m_reasoning = nullptr;
        return;
    }
    const bool open = m_context.expanded.contains(m_runId + QStringLiteral("|reasoning"));
    delete m_reasoning;
    TranscriptRowContext *context = &m_context;
    const QString key = m_runId + QStringLiteral("|reasoning");
    m_reasoning = makeReasoningDisclosure(thinking, true, open, [context, key](bool on) {
        if (on)
            context->expanded.insert(key);
        else
            context->expanded.remove(key);
    });
    m_layout->content()->addWidget(m_reasoning);
    m_reasoning->show();
}

void LiveRunRow::bind(const TranscriptItem &)
{
    const auto &model = m_context.model;
    if (!model->live())
        return;
    const LiveRun &run = *model->live();
    if (run.runId != m_runId) {
        m_runId = run.runId;
        m_shownContent.clear();
        followContent();
        followThinking();
    }
    const bool isLive = liveStatusIsOneOf(run.status, {LiveKind::queued, LiveKind::running, LiveKind::unknown});
    m_layout->setHeader(m_context.environment.agentName, std::nullopt, isLive, false);
    Shown shown{run,
                model->isFinishing(),
                model->isEnded(),
                model->canCancelRun(),
                model->canWrite(),
                model->canDecideApproval(),
                bool(model->unresolvedDecisionRecovery()),
                model->approvalOptions().size()};
    if (m_shown && *m_shown == shown)
        return;
    m_shown = shown;
    rebuildStatus(shown);
}

void LiveRunRow::rebuildStatus(const Shown &shown)
{
    const LiveRun &run = shown.run;
    const QString &name = m_context.environment.agentName;
    QLayout *block = m_statusBlock->layout();
    while (QLayoutItem *item = block->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_card = nullptr;
    m_status = nullptr;
    if (!run.pending || liveStatusIsSettled(run.status)) {
        m_status = new RunStatusLine(run, name, shown.isFinishing, m_statusBlock);
        block->addWidget(m_status);
    } else {
        m_card = new DecisionCard(m_context.model, *run.pending, run, name, m_context.environment.markdown.bus,
                                  m_statusBlock);
        block->addWidget(m_card);
        if (run.isCancelling || shown.isFinishing) {
            m_status = new RunStatusLine(run, name, shown.isFinishing, m_statusBlock);
            block->addWidget(m_status);
        }
    }
    if (!liveStatusIsSettled(run.status) && shown.isEnded) {
        QString text;
        QString spoken;
        if (shown.canCancel) {
            //: Chat run status while a run outlives its conversation
            text = QCoreApplication::translate("LiveRunRow", "This conversation ended; %1 finishes its last run · "
                                                             "Ctrl+. to stop")
                       .arg(name);
            //: Spoken name of the Ctrl+. shortcut
            spoken = text;
            spoken.replace(QStringLiteral("Ctrl+."), QCoreApplication::translate("LiveRunRow", "Control-Period"));
            spoken.replace(QStringLiteral(" · "), QStringLiteral(", "));
        } else {
            //: Ended conversation bar title
            text = QCoreApplication::translate("LiveRunRow", "This conversation has ended.");
            spoken = text;
        }
        auto *note = transcript::label(text, int(TextStyle::caption), true, m_statusBlock);
        note->setAccessibleName(spoken);
        block->addWidget(note);
    }
    // Made inside a shown row: shown now, not on the next turn, so the row measures them.
    for (int i = 0; i < block->count(); ++i)
        block->itemAt(i)->widget()->show();
}

} // namespace velko
