#pragma once

// The rules the composer's field completes with, as plain functions of the
// text: the leading @-mention being typed and the agent names it matches, the
// commands a "/" query matches, and where a chosen name goes. Positions and
// lengths are UTF-16 units of the text.
//
//   const auto range = composerMentionRange(text, caret, false, false, names);
//   const QStringList offered = composerMentionCandidates(text, range, names);

#include "app/views/composer/ComposerCommand.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace velko {

struct ComposerTextRange
{
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype end() const { return start + length; }
    friend bool operator==(const ComposerTextRange &, const ComposerTextRange &) = default;
};

// From the "@" to the caret, when the first visible character of the text is
// that "@" and lies before the caret, with no selection, no input-method
// composition, no line feed in between, and at most the longest name plus one
// units long.
std::optional<ComposerTextRange> composerMentionRange(const QString &text, qsizetype caret, bool hasSelection,
                                                      bool hasMarkedText, const QStringList &names);

// The names whose lower-cased form starts with what follows the "@", in
// order; none once it is a whole name (any case).
QStringList composerMentionCandidates(const QString &text, const std::optional<ComposerTextRange> &range,
                                      const QStringList &names);

// The enabled commands whose title or one of whose words starts with the
// query after its "/" (case and diacritics ignored); every enabled one for a
// lone "/".
QList<ComposerCommand> composerCommandCandidates(const QString &query, const QList<ComposerCommand> &commands);

// The replacement that completes a typed mention with a chosen name: the
// range replaced (from the "@" over a name already typed in full and the
// separators after it) and "@", the name, a separator when a longer name
// starts with it, and what followed (one space when nothing did). None when
// the name cannot be placed.
struct ComposerMentionInsertion
{
    ComposerTextRange range;
    QString replacement;
    friend bool operator==(const ComposerMentionInsertion &, const ComposerMentionInsertion &) = default;
};
std::optional<ComposerMentionInsertion> composerMentionInsertion(const QString &text, const ComposerTextRange &range,
                                                                 const QString &name, const QStringList &names,
                                                                 const QStringList &routingNames);

} // namespace velko
