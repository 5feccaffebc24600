#include "app/views/composer/ComposerCompletion.h"

#include "app/agents/MentionRouting.h"

#include <algorithm>

namespace velko {

namespace {

bool isComposerBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x000A || u == 0x000B || u == 0x000C || u == 0x000D || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// Where a typed name may end: white space, ",", ":" or an em dash.
bool isMentionBoundary(QChar c)
{
    return c.isSpace() || isComposerBreak(c) || c == QLatin1Char(',') || c == QLatin1Char(':') || c == QChar(0x2014);
}

} // namespace

std::optional<ComposerTextRange> composerMentionRange(const QString &text, qsizetype caret, bool hasSelection,
                                                      bool hasMarkedText, const QStringList &names)
{
    if (hasSelection || hasMarkedText || caret <= 0 || caret > text.size())
        return std::nullopt;
    qsizetype at = 0;
    while (at < text.size() && (text.at(at).isSpace() || isComposerBreak(text.at(at))))
        ++at;
    if (at >= caret || text.at(at) != QLatin1Char('@'))
        return std::nullopt;
    qsizetype longest = 0;
    for (const QString &name : names)
        longest = std::max(longest, name.size());
    const qsizetype length = caret - at;
    if (length > longest + 1)
        return std::nullopt;
    for (qsizetype i = at; i < caret; ++i)
        if (text.at(i) == QLatin1Char('\n'))
            return std::nullopt;
    return ComposerTextRange{at, length};
}

QStringList composerMentionCandidates(const QString &text, const std::optional<ComposerTextRange> &range,
                                      const QStringList &names)
{
    if (names.isEmpty() || !range)
        return {};
    const QString typed = text.mid(range->start + 1, range->length - 1).toLower();
    for (const QString &name : names)
        if (name.toLower() == typed)
            return {};
    QStringList matches;
    for (const QString &name : names)
        if (name.toLower().startsWith(typed))
            matches.append(name);
    return matches;
}

QList<ComposerCommand> composerCommandCandidates(const QString &query, const QList<ComposerCommand> &commands)
{
    QList<ComposerCommand> matches;
    if (query.isEmpty())
        return matches;
    const QString word = query.mid(1);
    for (const ComposerCommand &command : commands) {
        if (!command.isEnabled)
            continue;
        bool matched = word.isEmpty() || startsWithLoosely(composerCommandTitle(command.id), word);
        if (!matched) {
            const QStringList aliases = composerCommandAliases(command.id);
            matched = std::any_of(aliases.begin(), aliases.end(),
                                  [&word](const QString &alias) { return startsWithLoosely(alias, word); });
        }
        if (matched)
            matches.append(command);
    }
    return matches;
}

std::optional<ComposerMentionInsertion> composerMentionInsertion(const QString &text, const ComposerTextRange &range,
                                                                 const QString &name, const QStringList &names,
                                                                 const QStringList &routingNames)
{
    if (range.start < 0 || range.length <= 0 || range.end() > text.size() || text.at(range.start) != QLatin1Char('@'))
        return std::nullopt;
    if (name.isEmpty() || !names.contains(name))
        return std::nullopt;
    const QString query = text.mid(range.start + 1, range.length - 1).toLower();
    const QString lowerName = name.toLower();
    if (query.contains(QLatin1Char('\n')) || !lowerName.startsWith(query))
        return std::nullopt;
    for (const QString &other : names)
        if (other.toLower() == query)
            return std::nullopt;

    const QStringList known = names + routingNames;
    // A full name already typed after the "@" is replaced whole, longest first.
    QStringList byLength = known;
    std::stable_sort(byLength.begin(), byLength.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
    const QString rest = text.mid(range.start + 1).toLower();
    const qsizetype caret = range.end();
    qsizetype spanEnd = caret;
    for (const QString &candidate : byLength) {
        if (candidate.isEmpty() || !rest.startsWith(candidate.toLower()))
            continue;
        const qsizetype after = range.start + 1 + candidate.size();
        if (after > text.size() || after < caret)
            continue;
        if (after == text.size() || isMentionBoundary(text.at(after))) {
            spanEnd = after;
            break;
        }
    }
    qsizetype extended = spanEnd;
    while (extended < text.size() && isMentionBoundary(text.at(extended)))
        ++extended;
    QString trailing = text.mid(spanEnd, extended - spanEnd);
    if (trailing.isEmpty())
        trailing = QStringLiteral(" ");

    // A separator keeps the mention from reading as a longer name that starts with it.
    QList<QChar> continuations;
    for (const QString &longer : known) {
        if (longer.size() <= name.size() || !longer.toLower().startsWith(lowerName))
            continue;
        const QChar next = longer.at(name.size());
        if (isMentionBoundary(next))
            continuations.append(next);
    }
    QString separator;
    if (!continuations.isEmpty()) {
        const QChar choices[] = {QLatin1Char(','), QLatin1Char(':'), QChar(0x2014), QChar(0x00A0)};
        bool found = false;
        for (QChar choice : choices) {
            if (!continuations.contains(choice)) {
                separator = QString(choice);
                found = true;
                break;
            }
        }
        if (!found)
            return std::nullopt;
    }
    return ComposerMentionInsertion{{range.start, extended - range.start},
                                    QLatin1Char('@') + name + separator + trailing};
}

} // namespace velko
