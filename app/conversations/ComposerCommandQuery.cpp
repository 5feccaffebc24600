#include "app/conversations/ComposerCommandQuery.h"

#include <QtCore/QTextBoundaryFinder>

namespace velko {

namespace {

bool isComposerLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x000A || u == 0x000B || u == 0x000C || u == 0x000D || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

} // namespace

std::optional<ComposerCommandQuery::Invocation> ComposerCommandQuery::parse(const QString &text)
{
    qsizetype slash = 0;
    while (slash < text.size() && (text.at(slash).isSpace() || isComposerLineBreak(text.at(slash)))) {
        if (isComposerLineBreak(text.at(slash)))
            return std::nullopt; // white space before the "/" only on the first line
        ++slash;
    }
    if (slash >= text.size() || text.at(slash) != QLatin1Char('/'))
        return std::nullopt;
    qsizetype wordEnd = slash + 1;
    while (wordEnd < text.size() && !text.at(wordEnd).isSpace() && !isComposerLineBreak(text.at(wordEnd)))
        ++wordEnd;
    if (wordEnd >= text.size())
        return std::nullopt;
    const QString word = text.mid(slash + 1, wordEnd - slash - 1).toLower();
    Invocation invocation;
    if (word == QLatin1String("remember") || word == QLatin1String("memory"))
        invocation.id = CommandID::remember;
    else if (word == QLatin1String("schedule") || word == QLatin1String("task"))
        invocation.id = CommandID::schedule;
    else
        return std::nullopt;
    qsizetype argument = wordEnd;
    while (argument < text.size() && (text.at(argument).isSpace() || isComposerLineBreak(text.at(argument))))
        ++argument;
    invocation.argument = text.mid(argument);
    invocation.prefixStart = slash;
    invocation.prefixLength = argument - slash;
    return invocation;
}

std::optional<ComposerCommandQuery::Range> ComposerCommandQuery::range(const QString &text, qsizetype selectionStart,
                                                                       qsizetype selectionLength, bool hasMarkedText)
{
    if (hasMarkedText || selectionLength != 0 || text.isEmpty() || selectionStart != text.size())
        return std::nullopt;
    qsizetype slash = 0;
    while (slash < text.size() && (text.at(slash).isSpace() || isComposerLineBreak(text.at(slash)))) {
        if (isComposerLineBreak(text.at(slash)))
            return std::nullopt;
        ++slash;
    }
    if (slash >= text.size() || text.at(slash) != QLatin1Char('/'))
        return std::nullopt;
    if (parse(text)) {
        qsizetype wordEnd = slash + 1;
        while (wordEnd < text.size() && !text.at(wordEnd).isSpace() && !isComposerLineBreak(text.at(wordEnd)))
            ++wordEnd;
        return Range{slash, wordEnd - slash};
    }
    const qsizetype queryStart = slash + 1;
    // Quick refusal of a long text before counting characters.
    if (text.size() - queryStart > maxQueryCharacters * 16)
        return std::nullopt;
    for (qsizetype i = queryStart; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isComposerLineBreak(c) || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')
            || c == QLatin1Char('.'))
            return std::nullopt;
    }
    if (text.size() - queryStart > maxQueryCharacters) {
        // Characters as a person counts them, not UTF-16 units.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.mid(queryStart));
        int characters = 0;
        while (finder.toNextBoundary() != -1)
            if (++characters > maxQueryCharacters)
                return std::nullopt;
    }
    return Range{slash, text.size() - slash};
}

} // namespace velko
