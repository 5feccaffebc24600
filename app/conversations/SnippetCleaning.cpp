#include "app/conversations/SnippetCleaning.h"

#include "app/foundation/text/ICUText.h"

#include <unicode/regex.h>

#include <memory>

namespace velko {

namespace {

// One regular-expression replacement in ICU's syntax: "^" and "$" at the ends
// of the whole text, "\s" Unicode white space, "$1" the first group.
class SnippetRule
{
public:
    SnippetRule(const char16_t *pattern, const char16_t *replacement) : m_replacement(replacement)
    {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        m_pattern.reset(icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, parseError, status));
        if (U_FAILURE(status))
            m_pattern.reset();
    }

    void apply(icu::UnicodeString &text) const
    {
        if (!m_pattern)
            return;
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(text, status));
        if (U_FAILURE(status))
            return;
        icu::UnicodeString replaced = matcher->replaceAll(m_replacement, status);
        if (U_SUCCESS(status))
            text = replaced;
    }

private:
    std::unique_ptr<icu::RegexPattern> m_pattern;
    icu::UnicodeString m_replacement;
};

struct SnippetRules
{
    // A link or image, also one whose closing parenthesis was cut: its text.
    SnippetRule link{u"!?\\[([^\\]]*)\\]\\([^)\\s]*\\)?", u"$1"};
    // The rest of a link whose opening bracket was cut.
    SnippetRule linkTail{u"\\]\\([^)\\s]*\\)?", u""};
    // A leading ellipsis and the cut tail of an address or a parenthesis
    // after it, with a dash that follows: the ellipsis stays.
    SnippetRule cutAddress{u"^(\u2026|\\.\\.\\.)(?=\\S*[/)](\\s|$))\\S*\\s*([\u2014\u2013-]\\s+)?", u"$1"};
    // An opening bracket that nothing closes (a link cut at the end).
    SnippetRule openBracket{u"!?\\[(?=[^\\]]*$)", u""};
    // An opening emphasis mark, and a closing one.
    SnippetRule openingEmphasis{u"(?<=\\s|^|\u2026)[*_](?=\\S)", u""};
    SnippetRule closingEmphasis{u"(?<=\\S)[*_](?=\\s|$|[.,;:!?])", u""};
    // Marks left alone at the end after blanks.
    SnippetRule trailingMarks{u"\\s+[*_]+$", u""};
    // A heading marker at the start or right after an ellipsis.
    SnippetRule heading{u"(^|\u2026)\\s*#{1,6}\\s+", u"$1"};
};

const SnippetRules &snippetRules()
{
    static const SnippetRules rules;
    return rules;
}

void removeAll(icu::UnicodeString &text, const char16_t *literal)
{
    text.findAndReplace(icu::UnicodeString(literal), icu::UnicodeString());
}

} // namespace

QString cleanSnippet(const QString &text)
{
    if (text.isEmpty())
        return text;
    const SnippetRules &rules = snippetRules();
    icu::UnicodeString out = toICU(text);
    rules.link.apply(out);
    rules.linkTail.apply(out);
    rules.cutAddress.apply(out);
    rules.openBracket.apply(out);
    removeAll(out, u"**");
    removeAll(out, u"__");
    removeAll(out, u"`");
    removeAll(out, u"~~");
    rules.openingEmphasis.apply(out);
    rules.closingEmphasis.apply(out);
    rules.trailingMarks.apply(out);
    rules.heading.apply(out);
    // Each pair of spaces once: a run of three leaves two.
    out.findAndReplace(icu::UnicodeString(u"  "), icu::UnicodeString(u" "));
    return fromICU(out);
}

} // namespace velko
