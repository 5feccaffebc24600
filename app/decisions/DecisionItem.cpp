#include "app/decisions/DecisionItem.h"

#include "app/agents/MentionRouting.h"
#include "app/conversations/MarkdownBlockNode.h"
#include "app/foundation/text/DateText.h"
#include "sdk/schema/types/InboxItem.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextBoundaryFinder>

namespace velko {

namespace {

constexpr int replyPreviewLimit = 240;

QString decisionItemText(const char *text, const char *comment)
{
    return QCoreApplication::translate("velko::DecisionItem", text, comment);
}

// The first `limit` grapheme clusters of `text` followed by an ellipsis, or
// the text itself when it is no longer.
QString replyPreviewCut(const QString &text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() != -1) {
        ++count;
        if (count == limit)
            cut = finder.position();
        if (count > limit)
            return text.left(cut) + QChar(0x2026);
    }
    return text;
}

} // namespace

DecisionItem::Kind::Kind(const QString &wire)
{
    if (wire == QLatin1String("approval"))
        m_case = Case::approval;
    else if (wire == QLatin1String("input"))
        m_case = Case::input;
    else if (wire == QLatin1String("paused"))
        m_case = Case::paused;
    else if (wire == QLatin1String("failed"))
        m_case = Case::failed;
    else {
        m_case = Case::other;
        m_other = wire;
    }
}

QString DecisionItem::Kind::signaturePart() const
{
    switch (m_case) {
    case Case::approval:
        return QStringLiteral("approval");
    case Case::input:
        return QStringLiteral("input");
    case Case::paused:
        return QStringLiteral("paused");
    case Case::failed:
        return QStringLiteral("failed");
    case Case::other:
        break;
    }
    return QStringLiteral("other(\"") + m_other + QStringLiteral("\")");
}

DecisionItem DecisionItem::fromInboxItem(const vrax::InboxItem &item, const std::optional<QString> &headAgentId)
{
    DecisionItem d;
    d.id = item.id;
    d.kind = Kind(item.kind.rawValue());
    d.runId = item.runId;
    d.agentId = item.agentId;
    d.agentName = item.agentName;
    if (headAgentId && *headAgentId == item.agentId && nameCarriesHeadAgentTitle(item.agentName))
        d.agentName = decisionItemText("Chief of Staff", "Company lead agent");
    d.sessionId = item.sessionId;
    d.createdAt = parseISO8601Date(item.createdAt);
    d.summary = item.summary;
    d.detail = item.detail;
    d.options = item.options;
    if (item.tools) {
        for (const auto &tool : *item.tools)
            d.tools.append(ToolCount{tool.name, tool.count});
    }
    return d;
}

QString DecisionItem::signature() const
{
    QStringList toolParts;
    for (const auto &tool : tools)
        toolParts.append(tool.name + QLatin1Char('x') + QString::number(tool.count));
    return kind.signaturePart() + QLatin1Char('|') + id + QLatin1Char('|') + detail + QLatin1Char('|')
           + toolParts.join(QLatin1Char(',')) + QLatin1Char('|') + options.join(QLatin1Char(','));
}

qint64 DecisionItem::actionCount() const
{
    if (tools.isEmpty())
        return 1;
    qint64 sum = 0;
    for (const auto &tool : tools)
        sum += tool.count;
    return sum;
}

size_t qHash(const DecisionItem::ToolCount &tool, size_t seed) noexcept
{
    return qHashMulti(seed, tool.name, tool.count);
}

size_t qHash(const DecisionItem &item, size_t seed) noexcept
{
    size_t h = qHashMulti(seed, item.id, item.kind.signaturePart(), item.runId, item.agentId, item.agentName,
                          item.sessionId.value_or(QString()), item.sessionId.has_value(), item.summary, item.detail);
    h = qHashMulti(h, item.options, item.createdAt.has_value(),
                   item.createdAt ? item.createdAt->toMSecsSinceEpoch() : qint64(0));
    for (const auto &tool : item.tools)
        h = qHash(tool, h);
    return qHashMulti(h, item.goal.value_or(QString()), item.goal.has_value());
}

QString ReplyNotice::title() const
{
    if (kind == Kind::replied)
        //: Notification title when an agent's reply arrived; the argument is its name
        return QCoreApplication::translate("velko::ReplyNotice", "%1 Replied").arg(agentName);
    //: Notification title when an agent's run ended without finishing; the argument is its name
    return QCoreApplication::translate("velko::ReplyNotice", "%1 Couldn\u2019t Finish").arg(agentName);
}

QString ReplyNotice::body() const
{
    if (kind == Kind::notFinished) {
        if (text && !text->isEmpty())
            //: Notification body when a run ended without finishing; the argument is why, in the shared words (e.g. The
            //: reply reached its token limit)
            return QCoreApplication::translate("velko::ReplyNotice", "%1. Open the conversation to try again.",
                                               "notification.not_finished_reason")
                .arg(*text);
        //: Notification body when an agent's run ended without finishing
        return QCoreApplication::translate("velko::ReplyNotice",
                                           "Open the conversation to see what happened and try again.");
    }
    if (text) {
        const QString plain = MarkdownBlockNode::plainText(MarkdownBlockNode::parse(*text), QString()).trimmed();
        static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
        const QStringList pieces = plain.split(lineBreaks, Qt::SkipEmptyParts);
        const QString line = pieces.join(QLatin1Char(' '));
        if (!line.isEmpty())
            return replyPreviewCut(line, replyPreviewLimit);
    }
    //: Notification body when the reply has no text to preview
    return QCoreApplication::translate("velko::ReplyNotice", "Open the conversation to read the reply.");
}

const QSet<QString> &decisionEventTypes()
{
    static const QSet<QString> types{QStringLiteral("run.awaiting_approval"), QStringLiteral("run.awaiting_input"),
                                     QStringLiteral("approval.requested")};
    return types;
}

const QSet<QString> &finishedRunEventTypes()
{
    static const QSet<QString> types{QStringLiteral("run.completed"), QStringLiteral("run.failed")};
    return types;
}

} // namespace velko
