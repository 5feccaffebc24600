#include "app/views/transcript/TranscriptEntryRow.h"

#include "app/conversations/ConversationModel.h"
#include "app/conversations/ConversationReactions.h"
#include "app/conversations/RunOutcome.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/markdown/MarkdownTextView.h"
#include "app/views/transcript/Disclosures.h"
#include "app/views/transcript/MessageRows.h"
#include "app/views/transcript/ReactionBar.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QTextDocument>
#include <QtWidgets/QHBoxLayout>

#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

namespace velko {

namespace {

// "arrow.clockwise": an open circle whose end carries an arrowhead.
QIcon transcriptTryAgainIcon(const QColor &colour, int size)
{
    const double ratio = std::max<qreal>(1, qGuiApp ? qGuiApp->devicePixelRatio() : 1);
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double u = size / 16.0;
    painter.setPen(QPen(colour, std::max(1.0, 1.5 * u), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QRectF ring(2.5 * u, 2.5 * u, 11 * u, 11 * u);
    // From the top round the left, the bottom and the right, open above on the right.
    painter.drawArc(ring, 90 * 16, 300 * 16);
    // The arrowhead where the stroke ends at the top, pointing on clockwise.
    const QPointF tip(ring.center().x() + 0.6 * u, ring.top());
    painter.drawLine(tip, tip + QPointF(-2.4 * u, -2.4 * u));
    painter.drawLine(tip, tip + QPointF(-2.4 * u, 2.4 * u));
    painter.end();
    return QIcon(pixmap);
}

QString tryAgainText()
{
    //: Button under the latest reply: ask the same again for a new reply
    return QCoreApplication::translate("TranscriptView", "Try Again");
}

} // namespace

TranscriptEntryRow::TranscriptEntryRow(TranscriptRowContext &context, QWidget *parent)
    : TranscriptRow(TranscriptItemKind::entry, context, parent)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
}

void TranscriptEntryRow::clearBody()
{
    if (m_reply) {
        // The reply's text view is the costly part: kept for the next binding.
        m_reply->setParent(this);
        m_reply->hide();
    }
    m_replyShown = false;
    m_tryAgain = nullptr;
    m_reactionBar = nullptr;
    delete m_body;
    m_body = new QWidget(this);
    auto *box = new QVBoxLayout(m_body);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    m_column->addWidget(m_body);
}

void TranscriptEntryRow::bind(const TranscriptItem &item)
{
    if (m_body && item.key == m_item.key && item.revision == m_item.revision)
        return;
    m_item = item;
    clearBody();
    const TranscriptEntry &entry = *item.entry;
    switch (entry.role.kind()) {
    case TranscriptRoleKind::assistant:
        buildAssistant(entry);
        break;
    case TranscriptRoleKind::user:
        buildUser(entry);
        break;
    case TranscriptRoleKind::toolResult:
        buildToolResult(entry);
        break;
    case TranscriptRoleKind::system:
    case TranscriptRoleKind::other:
        buildSystem(entry);
        break;
    }
    if (item.endNote) {
        auto *note = transcript::iconLabel(transcript::runEndNoteSymbol(*item.endNote),
                                           transcript::runEndNoteText(*item.endNote), int(TextStyle::caption),
                                           transcript::secondaryColour(this), m_body);
        note->setContentsMargins(AgentMessageLayout::indent, 0, 0, 0);
        m_body->layout()->addWidget(note);
    }
    m_body->show();
}

bool TranscriptEntryRow::isExpanded(const QString &which) const
{
    return m_context.expanded.contains(m_item.entry->id + QLatin1Char('|') + which);
}

std::function<void(bool)> TranscriptEntryRow::disclosureToggle(const QString &which)
{
    const QString key = m_item.entry->id + QLatin1Char('|') + which;
    TranscriptRowContext *context = &m_context;
    return [context, key](bool open) {
        if (open)
            context->expanded.insert(key);
        else
            context->expanded.remove(key);
    };
}

void TranscriptEntryRow::buildAssistant(const TranscriptEntry &entry)
{
    const QString &agentName = m_context.environment.agentName;
    // Questions the agent asked through its tools, each with the person's answer.
    for (const auto &question : entry.questions()) {
        auto *asked = new AgentMessageLayout(agentName, std::nullopt, false, false, m_context.environment.agentFace,
                                             m_context.environment.isWithHeadAgent, m_body);
        asked->content()->addWidget(transcript::iconLabel(QStringLiteral("questionmark.bubble"), question.text,
                                                          int(TextStyle::callout),
                                                          palette().color(QPalette::WindowText)));
        m_body->layout()->addWidget(asked);
        if (question.answer)
            m_body->layout()->addWidget(new UserMessageRow(*question.answer, {}, std::nullopt, false, nullptr, m_body));
    }

    const QString name = entry.isTaskResult ? m_item.taskAgentName.value_or(QString()) : agentName;
    auto *bubble =
        new AgentMessageLayout(name, entry.timestamp, false, entry.isTaskResult, m_context.environment.agentFace,
                               m_context.environment.isWithHeadAgent, m_body);
    m_body->layout()->addWidget(bubble);
    if (!entry.text.isEmpty()) {
        if (!m_reply) {
            MarkdownEnvironment markdown = m_context.environment.markdown;
            markdown.selectableProse = true;
            MessageMenu menu;
            menu.id = QStringLiteral("transcript-reply");
            menu.items = [this](QObject *parent) { return messageMenuItems(parent); };
            markdown.messageMenu = menu;
            m_reply = new MarkdownTextView(markdown, nullptr, nullptr, this);
        }
        const QString text = entry.isTaskResult ? TranscriptEntry::preservingLineBreaks(entry.text) : entry.text;
        if (m_reply->markdown() != text)
            m_reply->setMarkdown(text);
        bubble->content()->addWidget(m_reply);
        m_reply->show();
        m_replyShown = true;
    }
    // Files the reply's tools made that its text does not already name.
    for (const QString &fileId : inlineFileIds(entry))
        bubble->content()->addWidget(m_context.files.make(fileId, QString()), 0, Qt::AlignLeft);
    if (m_item.partialNote)
        bubble->content()->addWidget(transcript::iconLabel(transcript::runEndNoteSymbol(*m_item.partialNote),
                                                           transcript::runEndNoteText(*m_item.partialNote),
                                                           int(TextStyle::caption), transcript::secondaryColour(this)));
    if (m_item.cutNote) {
        auto *cut = new QWidget;
        auto *lines = new QVBoxLayout(cut);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        const RunOutcome outcome{RunOutcome::Failed{*m_item.cutNote}};
        lines->addWidget(transcript::iconLabel(QStringLiteral("text.badge.xmark"), outcome.title(),
                                               int(TextStyle::caption), transcript::secondaryColour(this)));
        if (const auto detail = outcome.detail(QLocale())) {
            auto *words = transcript::label(*detail, int(TextStyle::caption), true);
            words->setContentsMargins(22, 0, 0, 0);
            lines->addWidget(words);
        }
        bubble->content()->addWidget(cut);
    }
    if (m_context.environment.showsAgentDetails && !entry.toolCalls.isEmpty()) {
        const bool succeeded = !entry.endedAs || entry.endedAs->is(RunStatusValue::Kind::completed);
        bubble->content()->addWidget(makeToolCallsDisclosure(entry.toolCalls, succeeded,
                                                             isExpanded(QStringLiteral("tools")),
                                                             disclosureToggle(QStringLiteral("tools"))));
    }
    if (m_context.environment.showsAgentDetails && entry.thinking)
        bubble->content()->addWidget(makeReasoningDisclosure(*entry.thinking, false,
                                                             isExpanded(QStringLiteral("reasoning")),
                                                             disclosureToggle(QStringLiteral("reasoning"))));
    if (reactionsApply() || m_item.tryAgain) {
        if (m_item.tryAgain) {
            m_tryAgain = new QToolButton;
            m_tryAgain->setAutoRaise(true);
            m_tryAgain->setIcon(transcriptTryAgainIcon(transcript::secondaryColour(this), 16));
            m_tryAgain->setIconSize(QSize(16, 16));
            m_tryAgain->setMinimumSize(28, 28);
            m_tryAgain->setToolTip(tryAgainText());
            m_tryAgain->setAccessibleName(tryAgainText());
            TranscriptRowContext *context = &m_context;
            connect(m_tryAgain, &QToolButton::clicked, this, [context] {
                if (context->retry)
                    context->retry();
            });
        }
        if (reactionsApply()) {
            // The thumbs with "Try Again" beside them, and the line of a failed reaction under both.
            m_reactionBar =
                new ReactionBar(m_context.model->reactions(), entry.id, entry.runId, m_context.environment.announcer);
            if (m_tryAgain)
                m_reactionBar->addTrailing(m_tryAgain);
            TranscriptRowContext *context = &m_context;
            m_reactionBar->onLayoutChanged = [this, context] {
                if (context->rowChanged)
                    context->rowChanged(this);
            };
            bubble->content()->addWidget(m_reactionBar);
        } else {
            auto *actions = new QHBoxLayout;
            actions->setContentsMargins(0, 0, 0, 0);
            actions->addWidget(m_tryAgain);
            actions->addStretch(1);
            bubble->content()->addLayout(actions);
        }
    }
}

QStringList TranscriptEntryRow::inlineFileIds(const TranscriptEntry &entry)
{
    QStringList ids;
    for (const TranscriptEntry::ToolCall &call : entry.toolCalls)
        for (const QString &id : call.fileIds)
            if (!id.isEmpty() && !entry.text.contains(id) && !ids.contains(id))
                ids.append(id);
    return ids;
}

bool TranscriptEntryRow::reactionsApply() const
{
    const TranscriptEntry &entry = *m_item.entry;
    return m_context.model && m_context.model->reactions() && entry.role.is(TranscriptRoleKind::assistant)
           && !entry.isLocal && !entry.endedAs && !entry.runId.isEmpty();
}

QList<QAction *> TranscriptEntryRow::messageMenuItems(QObject *parent)
{
    QList<QAction *> items;
    if (!m_item.entry)
        return items;
    const QString text = m_item.entry->text;
    //: Context menu of a reply: copies its text as it reads
    auto *copy = new QAction(QCoreApplication::translate("TranscriptView", "Copy Message"), parent);
    connect(copy, &QAction::triggered, copy, [text] {
        QTextDocument document;
        document.setMarkdown(text);
        transcript::copyPlainText(document.toPlainText());
    });
    items.append(copy);
    //: Context menu of a reply: copies its Markdown source
    auto *markdown = new QAction(QCoreApplication::translate("TranscriptView", "Copy as Markdown"), parent);
    connect(markdown, &QAction::triggered, markdown, [text] { transcript::copyPlainText(text); });
    items.append(markdown);
    if (reactionsApply() && m_context.model->reactions()->canReact())
        items.append(reactionMenuItems(m_context.model->reactions(), m_item.entry->id, m_item.entry->runId, parent));
    if (m_item.tryAgain) {
        auto *divider = new QAction(parent);
        divider->setSeparator(true);
        items.append(divider);
        auto *again = new QAction(transcriptTryAgainIcon(QGuiApplication::palette().color(QPalette::WindowText), 16),
                                  tryAgainText(), parent);
        TranscriptRowContext *context = &m_context;
        connect(again, &QAction::triggered, again, [context] {
            if (context->retry)
                context->retry();
        });
        items.append(again);
    }
    return items;
}

void TranscriptEntryRow::buildUser(const TranscriptEntry &entry)
{
    if (entry.localQuestion) {
        auto *asked =
            new AgentMessageLayout(m_context.environment.agentName, std::nullopt, false, false,
                                   m_context.environment.agentFace, m_context.environment.isWithHeadAgent, m_body);
        asked->content()->addWidget(transcript::iconLabel(QStringLiteral("questionmark.bubble"),
                                                          entry.localQuestion->text, int(TextStyle::callout),
                                                          palette().color(QPalette::WindowText)));
        m_body->layout()->addWidget(asked);
    }
    m_body->layout()->addWidget(
        new UserMessageRow(entry.text, entry.attachments, entry.timestamp, false, &m_context.files, m_body));
}

void TranscriptEntryRow::buildToolResult(const TranscriptEntry &entry)
{
    if (!m_context.environment.showsAgentDetails)
        return;
    auto *output = makeToolOutputDisclosure(entry.text, isExpanded(QStringLiteral("output")),
                                            disclosureToggle(QStringLiteral("output")));
    output->setContentsMargins(AgentMessageLayout::indent, 0, 0, 0);
    m_body->layout()->addWidget(output);
}

void TranscriptEntryRow::buildSystem(const TranscriptEntry &entry)
{
    auto *line = transcript::label(entry.text, int(TextStyle::caption), true, m_body);
    line->setAlignment(Qt::AlignHCenter);
    m_body->layout()->addWidget(line);
}

} // namespace velko
