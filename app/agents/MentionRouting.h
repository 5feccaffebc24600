#pragma once

// @-mentions and the naming of the workspace's Head Agent.
//
// A draft that starts with "@" and an offered agent's name addresses that
// agent; the rest of the text, after separators, is the message:
//
//   auto match = velko::matchMention(u"@Research, find the figures"_s, choices);
//   // match->choice.name == "Research", match->message == "find the figures"
//
// Names compare without regard to case or diacritics ("@zoe" finds "Zoë").
// Pure functions and values; main thread.

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace velko {

struct AgentChoice
{
    QString id; // empty when the choice carries only a name
    QString name;
    bool isHeadAgent = false;

    friend bool operator==(const AgentChoice &, const AgentChoice &) = default;
};
size_t qHash(const AgentChoice &choice, size_t seed = 0);

struct MentionRefusal
{
    enum class Kind { agentNotActive, agentIsMachine, noPermission, draftWaiting };
    Kind kind = Kind::noPermission;
    QString name; // agentNotActive and agentIsMachine

    static MentionRefusal agentNotActive(QString name) { return {Kind::agentNotActive, std::move(name)}; }
    static MentionRefusal agentIsMachine(QString name) { return {Kind::agentIsMachine, std::move(name)}; }
    static MentionRefusal noPermission() { return {Kind::noPermission, {}}; }
    static MentionRefusal draftWaiting() { return {Kind::draftWaiting, {}}; }

    // The composer's note.
    QString message() const;

    friend bool operator==(const MentionRefusal &a, const MentionRefusal &b)
    {
        return a.kind == b.kind && a.name == b.name;
    }
};

struct MentionRouting
{
    enum class Kind { refused, notAMention, routed };
    Kind kind = Kind::notAMention;
    std::optional<MentionRefusal> refusal; // refused

    friend bool operator==(const MentionRouting &, const MentionRouting &) = default;
};

struct MentionMatch
{
    AgentChoice choice;
    QString message;

    friend bool operator==(const MentionMatch &, const MentionMatch &) = default;
};

// ",", ":" and "—" (U+2014).
const QSet<QChar> &mentionSeparators();

// The offered agent a draft addresses, longest name first, and the message
// after the name; none when the text does not start with "@" followed by a
// name that ends there or at white space or a separator.
std::optional<MentionMatch> matchMention(const QString &text, const QList<AgentChoice> &choices);

// True while the draft is "@" and the start of some name but not yet a whole one.
bool mentionCompletionPending(const QString &draft, const QStringList &names);

// "Chief of Staff", "Head Agent", "Головний агент" and the localized titles.
QStringList headAgentTitles();
// Whether the name ends with a head-agent title that starts the name or
// follows white space or punctuation (case and diacritics ignored).
bool nameCarriesHeadAgentTitle(const std::optional<QString> &name);
QString agentMenuTitle(const QString &name, bool isHeadAgent);
QString headAgentCaption(const std::optional<QString> &name);

// Whether `text` begins with `prefix` when case and diacritics are ignored;
// `matched` gets the length of `text` that the prefix covers.
bool startsWithLoosely(const QString &text, const QString &prefix, qsizetype *matched = nullptr);
// Equal when case and diacritics are ignored.
bool equalsLoosely(const QString &a, const QString &b);

} // namespace velko
