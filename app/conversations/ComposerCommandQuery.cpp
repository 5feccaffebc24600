#include "app/conversations/ComposerCommandQuery.h"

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

} // namespace velko
