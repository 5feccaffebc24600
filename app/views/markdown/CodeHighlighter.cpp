#include "app/views/markdown/CodeHighlighter.h"

#include <QtCore/QSet>
#include <QtGui/QPalette>

#include <cmath>

namespace velko::CodeHighlighter {

namespace {

struct CodeRules
{
    const QSet<QString> *keywords = nullptr;
    QList<QString> lineComments;
    std::optional<std::pair<QString, QString>> blockComment;
    QString stringQuotes;
    bool caseInsensitive = false;
};

QSet<QString> wordSet(std::initializer_list<const char *> words)
{
    QSet<QString> set;
    for (const char *word : words)
        set.insert(QString::fromLatin1(word));
    return set;
}

const QSet<QString> &pythonWords()
{
    static const QSet<QString> words =
        wordSet({"def",     "class", "if",    "elif",   "else",   "for",      "while", "in",       "not",
                 "and",     "or",    "is",    "return", "import", "from",     "as",    "try",      "except",
                 "finally", "raise", "with",  "lambda", "yield",  "pass",     "break", "continue", "True",
                 "False",   "None",  "async", "await",  "global", "nonlocal", "del",   "assert"});
    return words;
}

const QSet<QString> &sqlWords()
{
    static const QSet<QString> words = wordSet(
        {"select", "from",    "where",  "and",        "or",    "not",    "insert", "into",     "values", "update",
         "set",    "delete",  "create", "table",      "drop",  "alter",  "join",   "left",     "right",  "inner",
         "outer",  "on",      "group",  "by",         "order", "having", "limit",  "offset",   "as",     "distinct",
         "null",   "is",      "in",     "exists",     "union", "all",    "case",   "when",     "then",   "else",
         "end",    "primary", "key",    "references", "index", "view",   "with",   "returning"});
    return words;
}

const QSet<QString> &shellWords()
{
    static const QSet<QString> words =
        wordSet({"if",   "then",     "else",   "elif",   "fi",    "for",  "in",   "do",  "done",  "while", "case",
                 "esac", "function", "return", "export", "local", "echo", "exit", "set", "unset", "source"});
    return words;
}

const QSet<QString> &jsonWords()
{
    static const QSet<QString> words = wordSet({"true", "false", "null"});
    return words;
}

const QSet<QString> &cFamilyWords()
{
    static const QSet<QString> words =
        wordSet({"if",       "else",       "for",      "while",      "do",     "switch", "case",      "default",
                 "break",    "continue",   "return",   "struct",     "class",  "enum",   "interface", "import",
                 "package",  "public",     "private",  "protected",  "static", "final",  "const",     "let",
                 "var",      "func",       "function", "new",        "this",   "self",   "super",     "try",
                 "catch",    "finally",    "throw",    "throws",     "async",  "await",  "true",      "false",
                 "null",     "nil",        "void",     "int",        "float",  "double", "bool",      "string",
                 "extends",  "implements", "typeof",   "instanceof", "export", "from",   "as",        "in",
                 "of",       "where",      "guard",    "defer",      "init",   "deinit", "protocol",  "extension",
                 "mutating", "override",   "some",     "any",        "type",   "fn",     "mod",       "pub",
                 "use",      "impl",       "trait",    "match",      "loop",   "mut",    "ref"});
    return words;
}

std::optional<CodeRules> rulesFor(const std::optional<QString> &language)
{
    if (!language)
        return std::nullopt;
    const QString name = language->toLower();
    const auto is = [&name](std::initializer_list<const char *> names) {
        for (const char *candidate : names)
            if (name == QLatin1String(candidate))
                return true;
        return false;
    };
    const std::pair<QString, QString> cBlock{QStringLiteral("/*"), QStringLiteral("*/")};
    CodeRules rules;
    if (is({"python", "py"})) {
        rules = {&pythonWords(), {QStringLiteral("#")}, std::nullopt, QStringLiteral("\"'"), false};
    } else if (is({"sql", "postgresql", "mysql", "sqlite"})) {
        rules = {&sqlWords(), {QStringLiteral("--")}, cBlock, QStringLiteral("'\""), true};
    } else if (is({"bash", "sh", "zsh", "shell", "console"})) {
        rules = {&shellWords(), {QStringLiteral("#")}, std::nullopt, QStringLiteral("\"'"), false};
    } else if (is({"yaml", "yml", "toml", "ini", "dockerfile", "makefile", "ruby", "rb", "r", "perl"})) {
        rules = {nullptr, {QStringLiteral("#")}, std::nullopt, QStringLiteral("\"'"), false};
    } else if (is({"json"})) {
        rules = {&jsonWords(), {}, std::nullopt, QStringLiteral("\""), false};
    } else if (is({"html", "xml", "svg"})) {
        rules = {nullptr, {}, std::pair{QStringLiteral("<!--"), QStringLiteral("-->")}, QStringLiteral("\"'"), false};
    } else if (is({"css", "scss"})) {
        rules = {nullptr, {}, cBlock, QStringLiteral("\"'"), false};
    } else if (is({"swift", "kotlin", "java", "c",    "cpp",        "c++", "objc",       "objective-c",
                   "go",    "rust",   "rs",   "ts",   "typescript", "js",  "javascript", "jsx",
                   "tsx",   "csharp", "cs",   "dart", "scala",      "php"})) {
        rules = {&cFamilyWords(), {QStringLiteral("//")}, cBlock, QStringLiteral("\"'`"), false};
    } else if (is({"text", "txt", "plain", "plaintext", "log", "output", "markdown", "md", "mermaid", "diff"})) {
        return std::nullopt;
    } else {
        rules = {nullptr, {QStringLiteral("//"), QStringLiteral("#")}, cBlock, QStringLiteral("\""), false};
    }
    return rules;
}

bool isNumberCharacter(char32_t c)
{
    return QChar::isNumber(c);
}

bool isWordCharacter(char32_t c)
{
    return QChar::isLetterOrNumber(c) || c == U'_';
}

bool isHexDigit(QChar c)
{
    return (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

class Tokenizer
{
public:
    Tokenizer(const QString &code, const CodeRules *rules) : m_code(code), m_rules(rules) {}

    QList<CodeToken> run()
    {
        const qsizetype size = m_code.size();
        qsizetype at = 0;
        while (at < size) {
            if (m_rules) {
                if (const qsizetype end = lineCommentEnd(at); end > at) {
                    flushWord(at);
                    appendSpan(at, end, CodeRole::comment);
                    at = end;
                    continue;
                }
                if (const qsizetype end = blockCommentEnd(at); end > at) {
                    flushWord(at);
                    appendSpan(at, end, CodeRole::comment);
                    at = end;
                    continue;
                }
                if (m_rules->stringQuotes.contains(m_code.at(at))) {
                    flushWord(at);
                    const qsizetype end = stringEnd(at);
                    appendSpan(at, end, CodeRole::string);
                    at = end;
                    continue;
                }
            }
            const qsizetype next = nextCharacter(at);
            const char32_t c = codePoint(at);
            const bool combining = m_wordStart >= 0 && QChar::category(c) >= QChar::Mark_NonSpacing
                                   && QChar::category(c) <= QChar::Mark_Enclosing;
            if (isWordCharacter(c) || combining) {
                if (m_wordStart < 0)
                    m_wordStart = at;
                at = next;
                continue;
            }
            if (c == U'.' && m_wordStart >= 0 && isNumberCharacter(codePoint(m_wordStart))) {
                at = next;
                continue;
            }
            flushWord(at);
            appendSpan(at, next, std::nullopt);
            at = next;
        }
        flushWord(size);
        return m_tokens;
    }

private:
    char32_t codePoint(qsizetype at) const
    {
        const QChar c = m_code.at(at);
        if (c.isHighSurrogate() && at + 1 < m_code.size() && m_code.at(at + 1).isLowSurrogate())
            return QChar::surrogateToUcs4(c, m_code.at(at + 1));
        return c.unicode();
    }

    qsizetype nextCharacter(qsizetype at) const { return codePoint(at) > 0xFFFF ? at + 2 : at + 1; }

    qsizetype lineCommentEnd(qsizetype at) const
    {
        for (const QString &prefix : m_rules->lineComments) {
            if (QStringView(m_code).mid(at).startsWith(prefix)) {
                const qsizetype newline = m_code.indexOf(u'\n', at);
                return newline < 0 ? m_code.size() : newline;
            }
        }
        return at;
    }

    qsizetype blockCommentEnd(qsizetype at) const
    {
        if (!m_rules->blockComment || !QStringView(m_code).mid(at).startsWith(m_rules->blockComment->first))
            return at;
        // The closer is searched from the opener itself: "/*/" is a whole comment.
        const qsizetype closer = m_code.indexOf(m_rules->blockComment->second, at);
        return closer < 0 ? m_code.size() : closer + m_rules->blockComment->second.size();
    }

    qsizetype stringEnd(qsizetype at) const
    {
        const QChar quote = m_code.at(at);
        qsizetype i = at + 1;
        while (i < m_code.size()) {
            const QChar c = m_code.at(i);
            if (c == quote || c == u'\n')
                return i + 1;
            i += c == u'\\' ? 2 : 1;
        }
        return m_code.size();
    }

    // Ends the pending word at `end`.
    void flushWord(qsizetype end)
    {
        if (m_wordStart < 0)
            return;
        const qsizetype start = m_wordStart;
        m_wordStart = -1;
        const QString word = m_code.mid(start, end - start);
        std::optional<CodeRole> role;
        if (m_rules && m_rules->keywords
            && (m_rules->keywords->contains(word)
                || (m_rules->caseInsensitive && m_rules->keywords->contains(word.toLower()))))
            role = CodeRole::keyword;
        else if (isNumberWord(word))
            role = CodeRole::number;
        append(word, role);
    }

    static bool isNumberWord(const QString &word)
    {
        if (word.isEmpty() || !QChar::isNumber(word.at(0).unicode()))
            return false;
        for (const QChar c : word) {
            if (!(c.isNumber() || c == u'.' || c == u'_' || c == u'x' || isHexDigit(c)))
                return false;
        }
        return true;
    }

    void appendSpan(qsizetype start, qsizetype end, std::optional<CodeRole> role)
    {
        append(m_code.mid(start, end - start), role);
    }

    void append(const QString &text, std::optional<CodeRole> role)
    {
        if (text.isEmpty())
            return;
        if (!m_tokens.isEmpty() && m_tokens.last().role == role)
            m_tokens.last().text += text;
        else
            m_tokens.append(CodeToken{text, role});
    }

    const QString &m_code;
    const CodeRules *m_rules;
    QList<CodeToken> m_tokens;
    qsizetype m_wordStart = -1;
};

double channelLuminance(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor &color)
{
    return 0.2126 * channelLuminance(color.redF()) + 0.7152 * channelLuminance(color.greenF())
           + 0.0722 * channelLuminance(color.blueF());
}

QColor compositedOver(const QColor &color, const QColor &background)
{
    const double a = color.alphaF();
    return QColor::fromRgbF(float(a * color.redF() + (1 - a) * background.redF()),
                            float(a * color.greenF() + (1 - a) * background.greenF()),
                            float(a * color.blueF() + (1 - a) * background.blueF()));
}

QColor blended(const QColor &from, const QColor &to, double fraction)
{
    const auto mix = [fraction](float a, float b) { return float(a + (b - a) * fraction); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            mix(from.alphaF(), to.alphaF()));
}

} // namespace

QList<CodeToken> highlight(const QString &code, const std::optional<QString> &language)
{
    const std::optional<CodeRules> rules = rulesFor(language);
    return Tokenizer(code, rules ? &*rules : nullptr).run();
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor roleColor(CodeRole role, bool increasedContrast, const QPalette &palette)
{
    const QColor label = palette.color(QPalette::Text).toRgb();
    const bool dark = palette.color(QPalette::Base).lightnessF() < 0.5;
    QColor base;
    switch (role) {
    case CodeRole::keyword:
        base = dark ? QColor(0xBF, 0x5A, 0xF2) : QColor(0xAF, 0x52, 0xDE);
        break;
    case CodeRole::string:
        base = dark ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
        break;
    case CodeRole::number:
        base = dark ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x7A, 0xFF);
        break;
    case CodeRole::comment:
        base = label;
        base.setAlphaF(dark ? 0.55f : 0.5f);
        break;
    }
    const double target = increasedContrast ? 7.0 : 4.5;
    const QColor backgrounds[] = {palette.color(QPalette::Base).toRgb(), palette.color(QPalette::Window).toRgb(),
                                  palette.color(QPalette::AlternateBase).toRgb()};
    for (int step = 0; step <= 100; ++step) {
        const QColor blend = blended(base, label, step / 100.0);
        bool reaches = true;
        for (const QColor &background : backgrounds) {
            if (contrastRatio(compositedOver(blend, background), background) < target) {
                reaches = false;
                break;
            }
        }
        if (reaches)
            return blend;
    }
    return label;
}

} // namespace velko::CodeHighlighter
