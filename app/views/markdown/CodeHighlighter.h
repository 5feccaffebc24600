#pragma once

// Simple syntax colours for the code blocks of replies and documents: a small
// rule-driven tokenizer, not a grammar. The language after the opening fence
// picks a rule set (keywords, line-comment prefixes, a block-comment pair,
// string quotes, case-insensitivity); one pass over the characters marks
// keywords, strings, numbers and comments.
//
//   for (const CodeToken &token : CodeHighlighter::highlight(code, QStringLiteral("python")))
//       cursor.insertText(token.text, formatFor(token.role));
//
// Pure and thread-safe; the word lists are built once, on first use.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>

class QPalette;

namespace velko {

enum class CodeRole { keyword, string, number, comment };

struct CodeToken
{
    QString text;
    std::optional<CodeRole> role; // none: uncoloured

    bool operator==(const CodeToken &other) const = default;
};

namespace CodeHighlighter {

// The code cut into runs, characters unchanged and in order; adjacent runs
// of one role are merged. A missing language colours numbers only.
QList<CodeToken> highlight(const QString &code, const std::optional<QString> &language);

// The colour of a role for a palette: the role's base colour blended toward
// the text colour until it reaches a contrast of 4.5 (7.0 with increased
// contrast) against the palette's text, window and alternate backgrounds;
// the text colour when no blend does.
QColor roleColor(CodeRole role, bool increasedContrast, const QPalette &palette);

// The contrast ratio of two opaque colours (WCAG relative luminance).
double contrastRatio(const QColor &a, const QColor &b);

} // namespace CodeHighlighter

} // namespace velko
