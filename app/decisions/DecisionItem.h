#pragma once

// What waits for the person, as the decision subsystem passes it around: a
// decision a run waits for (DecisionItem), the notice that an agent's run in
// a conversation ended (ReplyNotice), and the event types that announce a
// waiting decision or the end of a run.

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

namespace vrax {
struct InboxItem;
}

namespace velko {

struct DecisionItem
{
    // What the run waits for; `other` keeps a kind this client does not know.
    class Kind
    {
    public:
        enum class Case { approval, input, paused, failed, other };

        Kind() = default;
        // Exact, case-sensitive: "approval", "input", "paused", "failed";
        // anything else (the empty text too) is `other` holding the text.
        explicit Kind(const QString &wire);
        static Kind approval() { return Kind(Case::approval); }
        static Kind input() { return Kind(Case::input); }
        static Kind paused() { return Kind(Case::paused); }
        static Kind failed() { return Kind(Case::failed); }

        Case value() const { return m_case; }
        bool is(Case c) const { return m_case == c; }
        // The text of `other`; empty for the named kinds.
        const QString &otherText() const { return m_other; }
        // The case name, or other("text") for an unknown kind.
        QString signaturePart() const;

        friend bool operator==(const Kind &, const Kind &) = default;

    private:
        explicit Kind(Case c) : m_case(c) {}
        Case m_case = Case::other;
        QString m_other;
    };

    struct ToolCount
    {
        QString name; // as the platform gives it, e.g. "mcp/tracker_create"
        qint64 count = 0;
        friend bool operator==(const ToolCount &, const ToolCount &) = default;
    };

    QString id;
    Kind kind;
    QString runId;
    QString agentId;
    QString agentName;
    std::optional<QString> sessionId;
    std::optional<QDateTime> createdAt;
    QString summary;
    QString detail;
    QList<QString> options;
    QList<ToolCount> tools;
    std::optional<QString> goal; // filled by the inbox's loader

    // From the platform's inbox item. The head agent's item is named by its
    // localised title when its platform name carries a head-agent title.
    static DecisionItem fromInboxItem(const vrax::InboxItem &item, const std::optional<QString> &headAgentId);

    // The exact form of the waiting request: kind|id|detail|tools|options.
    QString signature() const;
    // How many tool calls it asks for; 1 without any tools.
    qint64 actionCount() const;

    friend bool operator==(const DecisionItem &, const DecisionItem &) = default;
};

size_t qHash(const DecisionItem::ToolCount &tool, size_t seed = 0) noexcept;
size_t qHash(const DecisionItem &item, size_t seed = 0) noexcept;

// An agent's run in a conversation ended: with a reply or without finishing.
struct ReplyNotice
{
    enum class Kind { replied, notFinished };

    QString workspaceId;
    QString sessionId;
    QString runId;
    QString agentName;
    std::optional<QString> conversationTitle;
    Kind kind = Kind::replied;
    // The reply (Markdown) of `replied`, or why the run stopped for `notFinished`.
    std::optional<QString> text;

    // "<name> Replied" or "<name> Couldn’t Finish".
    QString title() const;
    // A one-line preview of the reply (at most 240 characters and an
    // ellipsis), or the sentence that tells what to do.
    QString body() const;

    friend bool operator==(const ReplyNotice &, const ReplyNotice &) = default;
};

// Event types that announce a waiting decision.
const QSet<QString> &decisionEventTypes();
// Event types that end a run.
const QSet<QString> &finishedRunEventTypes();

} // namespace velko
