#pragma once

// A local command typed in the composer, such as "/remember buy milk" or
// "/task call the bank": the composer runs it instead of sending it as a
// message, so the conversation's send gates refuse such a draft.

#include <QtCore/QString>

#include <optional>

namespace velko {

// Where the command being typed stands in the composer's text (UTF-16 units).
struct ComposerCommandRange
{
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const ComposerCommandRange &, const ComposerCommandRange &) = default;
};

struct ComposerCommandQuery
{
    // The commands a typed invocation can name.
    enum class CommandID { remember, schedule };

    struct Invocation
    {
        CommandID id = CommandID::remember;
        QString argument;           // what follows the command word and its white space
        qsizetype prefixStart = 0;  // the "/", in UTF-16 units
        qsizetype prefixLength = 0; // the "/", the word and the white space after it
        friend bool operator==(const Invocation &, const Invocation &) = default;
    };

    // The invocation typed in the text: after leading white space on the
    // first line, "/" and the word "remember" or "memory" (remember), or
    // "schedule" or "task" (schedule), in any letter case, followed by white
    // space; none otherwise (a word alone is still being typed).
    static std::optional<Invocation> parse(const QString &text);

    // The "/" and what follows it while a command is being typed, in UTF-16
    // units: only with an empty selection at the very end of a non-empty text,
    // no input-method composition, and the "/" first on the first line. For a
    // typed invocation it covers the "/" and its word; otherwise it runs to the
    // caret, at most 80 characters after the "/" and none of "/", "\", ":",
    // "." or a line break among them.
    using Range = ComposerCommandRange;
    static std::optional<Range> range(const QString &text, qsizetype selectionStart, qsizetype selectionLength,
                                      bool hasMarkedText);
    // The longest command query read after the "/", in characters.
    static constexpr int maxQueryCharacters = 80;
};

} // namespace velko
