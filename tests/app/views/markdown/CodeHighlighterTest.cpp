#include "app/views/markdown/CodeHighlighter.h"

#include <QtGui/QPalette>

#include <gtest/gtest.h>

namespace velko {
namespace {

// The code with each coloured run bracketed by its role's letter:
// k(keyword) s(string) n(number) c(comment).
QString marked(const QString &code, const std::optional<QString> &language)
{
    QString out;
    for (const CodeToken &token : CodeHighlighter::highlight(code, language)) {
        if (!token.role) {
            out += token.text;
            continue;
        }
        const char letter = "ksnc"[int(*token.role)];
        out += QString(QLatin1Char(letter)) + u'[' + token.text + u']';
    }
    return out;
}

TEST(CodeHighlighter, RoleRunsByLanguage)
{
    struct Case
    {
        const char *language; // nullptr: none
        const char *code;
        const char *expected;
    } cases[] = {
        {"PYTHON", "def f(): return None # none\nnone", "k[def] f(): k[return] k[None] c[# none]\nnone"},
        {"SQL", "SELECT a -- x\n/* a\nb */ from t", "k[SELECT] a c[-- x]\nc[/* a\nb */] k[from] t"},
        {"json", "{\"a\": true, \"b\": TRUE} // x", "{s[\"a\"]: k[true], s[\"b\"]: TRUE} // x"},
        {nullptr, "listen on port 8080", "listen on port n[8080]"},
        {"text", "\"quoted\" 42", "\"quoted\" n[42]"},
        {"unknownlang", "a // b\nc # d\n'e'", "a c[// b]\nc c[# d]\n'e'"},
        {"swift", "let s = \"a\\\"b\" + 'x\ny", "k[let] s = s[\"a\\\"b\"] + s['x\n]y"},
        {"c", "3.14 a.b v2.5 0xFF 1_000 1e9 9xyz", "n[3.14] a.b v2.n[5] n[0xFF] n[1_000] n[1e9] 9xyz"},
        {"c", "/*/ x", "c[/*/] x"},
        {"c", "x /* open\nrest", "x c[/* open\nrest]"},
        {"python", "", ""},
    };
    for (const Case &c : cases) {
        const std::optional<QString> language =
            c.language ? std::optional<QString>(QString::fromUtf8(c.language)) : std::nullopt;
        EXPECT_EQ(marked(QString::fromUtf8(c.code), language), QString::fromUtf8(c.expected))
            << (c.language ? c.language : "(none)") << ": " << c.code;
    }
}

TEST(CodeHighlighter, CharactersStayUnchanged)
{
    const QString code = QStringLiteral("emoji 👍🏽 x = \"é\" # ü\n\tfor i in range(3): pass");
    QString joined;
    for (const CodeToken &token : CodeHighlighter::highlight(code, QStringLiteral("python")))
        joined += token.text;
    EXPECT_EQ(joined, code);
}

TEST(CodeHighlighter, ColoursReachTheContrastTarget)
{
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEC));
    light.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5));
    light.setColor(QPalette::Text, Qt::black);
    for (const bool increased : {false, true}) {
        const double target = increased ? 7.0 : 4.5;
        for (const CodeRole role : {CodeRole::keyword, CodeRole::string, CodeRole::number, CodeRole::comment}) {
            const QColor color = CodeHighlighter::roleColor(role, increased, light);
            for (const QColor &background : {QColor(Qt::white), QColor(0xEC, 0xEC, 0xEC), QColor(0xF5, 0xF5, 0xF5)}) {
                QColor composite = color;
                const double a = color.alphaF();
                composite = QColor::fromRgbF(float(a * color.redF() + (1 - a) * background.redF()),
                                             float(a * color.greenF() + (1 - a) * background.greenF()),
                                             float(a * color.blueF() + (1 - a) * background.blueF()));
                EXPECT_GE(CodeHighlighter::contrastRatio(composite, background), target - 0.01);
            }
        }
    }
    // When even the text colour cannot reach the target, it is used.
    QPalette flat = light;
    flat.setColor(QPalette::Text, QColor(0xDD, 0xDD, 0xDD));
    EXPECT_EQ(CodeHighlighter::roleColor(CodeRole::keyword, true, flat), QColor(0xDD, 0xDD, 0xDD));
}

} // namespace
} // namespace velko
