#!/usr/bin/env python3
"""The source-rule checker: a table of small sources it must accept or refuse,
and the command's own answer on a tree."""

import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'check-sources')
loader = importlib.machinery.SourceFileLoader('check_sources', SCRIPT)
spec = importlib.util.spec_from_loader('check_sources', loader)
checker = importlib.util.module_from_spec(spec)
sys.modules["check_sources"] = checker
loader.exec_module(checker)

# (name, path, source, expected: None when accepted, else a word of the message and its line,
# or a list of those in the order found)
CASES = [
    # ---- include rules
    ('library includes the application', 'sdk/core/A.cpp', '#include "app/conversations/Run.h"\n',
     ('application header', 1)),
    ('library includes widgets', 'sdk/core/A.h', '#include <QtWidgets/QWidget>\n', ('Core and Network', 1)),
    ('library includes gui', 'sdk/core/A.h', '#include <QtGui/QImage>\n', ('Core and Network', 1)),
    ('library includes network', 'sdk/core/A.h', '#include <QtNetwork/QNetworkReply>\n#include "sdk/core/B.h"\n',
     None),
    ('model includes a view', 'app/conversations/A.cpp', '#include "app/views/shell/MainSceneWindow.h"\n',
     ('include no view', 1)),
    ('model includes widgets', 'app/foundation/runtime/A.cpp', '// a model\n#include <QtWidgets/QApplication>\n',
     ('Qt Widgets', 2)),
    ('model includes a bare widget header', 'app/auth/A.h', '#include <QWidget>\n', ('Qt Widgets', 1)),
    ('model includes the widgets umbrella', 'app/auth/A.h', '#  include <QtWidgets>\n', ('Qt Widgets', 1)),
    ('model includes gui and the platform', 'app/auth/A.h', '#include <QtGui/QImage>\n#include "app/platform/P.h"\n',
     None),
    ('platform includes a model', 'app/platform/A.cpp', '#include "app/conversations/Run.h"\n',
     ('no model folder', 1)),
    ('platform includes the model runtime', 'app/platform/A.cpp', '#include "app/foundation/runtime/Model.h"\n',
     ('no model folder', 1)),
    ('platform includes widgets', 'app/platform/A.cpp', '#include <QtWidgets/QSystemTrayIcon>\n', ('Qt Widgets', 1)),
    ('platform includes the library', 'app/platform/A.cpp', '#include "sdk/core/VRAXClient.h"\n', None),
    ('views include anything', 'app/views/shell/A.cpp',
     '#include <QtWidgets/QWidget>\n#include "app/conversations/Run.h"\n', None),
    ('tests include anything', 'tests/app/auth/ATest.cpp', '#include "app/views/shell/W.h"\n#include <QtWidgets>\n',
     None),
    ('include inside a comment', 'sdk/core/A.cpp', '// #include "app/x/Y.h"\n', None),

    # ---- throw co_await
    ('throw co_await', 'app/auth/A.cpp', 'Task<> f()\n{\n    throw co_await g();\n}\n', ('throw co_await', 3)),
    ('throw then await on two lines', 'app/auth/A.cpp', 'Task<> f()\n{\n    throw\n        co_await g();\n}\n',
     ('throw co_await', 3)),
    ('thrown after binding', 'app/auth/A.cpp', 'Task<> f()\n{\n    auto e = co_await g();\n    throw e;\n}\n', None),
    ('throw co_await in a comment or string', 'app/auth/A.cpp',
     'void f()\n{\n    // throw co_await x\n    auto s = "throw co_await x";\n}\n', None),

    # ---- structured bindings
    ('binding in a coroutine', 'sdk/core/A.cpp',
     'Task<int> f()\n{\n    auto [a, b] = pair();\n    co_return a;\n}\n', ('structured binding', 3)),
    ('const reference binding in a coroutine loop', 'sdk/core/A.cpp',
     'Task<> f(Map m)\n{\n    for (const auto &[k, v] : m)\n        co_await g(k);\n}\n', ('structured binding', 3)),
    ('binding with spaces and &&', 'sdk/core/A.cpp',
     'Task<> f()\n{\n    co_await g();\n    auto && [a, b] = h();\n}\n', ('structured binding', 4)),
    ('binding in a coroutine lambda', 'tests/sdk/ATest.cpp',
     'TEST(A, B)\n{\n    auto body = []() -> Task<> {\n        auto [a, b] = h();\n        co_await g(a);\n    };\n}\n',
     ('structured binding', 4)),
    ('binding in a plain function', 'sdk/core/A.cpp',
     'int f()\n{\n    auto [a, b] = pair();\n    return a;\n}\n', None),
    ('binding beside a coroutine lambda', 'tests/sdk/ATest.cpp',
     'TEST(A, B)\n{\n    auto [p, q] = make();\n    auto body = [](int x) -> Task<> { co_await g(x); };\n}\n', None),
    ('binding in a plain lambda inside a coroutine', 'sdk/core/A.cpp',
     'Task<> f()\n{\n    auto sum = [](Map m) { for (auto &[k, v] : m) use(v); };\n    co_await g();\n}\n', None),
    ('binding in a member function after a coroutine', 'sdk/core/A.h',
     'struct S {\n    Task<> run() const { co_await g(); }\n    void start() { auto [it, ok] = m.emplace(1); }\n};\n',
     None),
    ('coroutine after a control block', 'sdk/core/A.cpp',
     'Task<> f(bool x)\n{\n    if (x) {\n        auto [a, b] = h();\n    }\n    co_return;\n}\n',
     ('structured binding', 4)),
    ('trailing return type and noexcept', 'sdk/core/A.cpp',
     'auto f() noexcept -> Task<std::pair<int, int>>\n{\n    auto [a, b] = h();\n    co_return {a, b};\n}\n',
     ('structured binding', 3)),

    # ---- capturing coroutine lambdas
    ('capturing coroutine lambda', 'app/auth/A.cpp',
     'void f(Model *m)\n{\n    auto t = [m]() -> Task<> {\n        co_await m->load();\n    };\n}\n',
     ('capture-less', 3)),
    ('this-capturing coroutine lambda', 'app/auth/A.cpp',
     'void S::f()\n{\n    spawn([this]() -> Task<> { co_await load(); }());\n}\n', ('capture-less', 3)),
    ('capture-default coroutine lambda without parameters', 'app/auth/A.cpp',
     'void f()\n{\n    auto t = [&] -> Task<> { co_return; };\n}\n', ('capture-less', 3)),
    ('capture-less coroutine lambda', 'app/auth/A.cpp',
     'void f(Model *m)\n{\n    auto t = [](Model *m) -> Task<> { co_await m->load(); };\n    spawn(t(m));\n}\n', None),
    ('capturing lambda holding a capture-less coroutine', 'app/auth/A.cpp',
     'void f(Model *m)\n{\n    connect(m, &M::x, [m]() {\n        auto t = [](Model *m) -> Task<> { co_await m->load(); };\n'
     '        spawn(t(m));\n    });\n}\n', None),
    ('capturing plain lambda in a coroutine', 'app/auth/A.cpp',
     'Task<> f(int n)\n{\n    auto add = [n](int x) { return x + n; };\n    co_await g(add(1));\n}\n', None),
    ('subscript before a block is no lambda', 'app/auth/A.cpp',
     'Task<> f(List l)\n{\n    if (l[0]) {\n        co_await g();\n    }\n}\n', None),
    ('marker with a reason', 'tests/app/auth/ATest.cpp',
     'void f()\n{\n    // coroutine-ok: the closure outlives the task, awaited just below\n'
     '    auto t = [&]() -> Task<> { co_await g(); };\n    syncWait(t());\n}\n', None),
    ('marker on the line itself', 'tests/app/auth/ATest.cpp',
     'void f()\n{\n    auto t = [&]() -> Task<> { co_await g(); }; // coroutine-ok: awaited below\n}\n', None),
    ('marker without a reason', 'tests/app/auth/ATest.cpp',
     'void f()\n{\n    // coroutine-ok:\n    auto t = [&]() -> Task<> { co_await g(); };\n}\n', ('capture-less', 4)),

    # ---- lambdas written inside co_await
    ('capturing lambda inside co_await', 'app/files/A.cpp',
     'Task<> f(Pool *p, QString s)\n{\n    co_await p->submit([s]() { return s.size(); });\n}\n', ('name it first', 3)),
    ('capturing lambda on the next line of co_await', 'app/files/A.cpp',
     'Task<> f(Pool *p, QString s)\n{\n    auto n = co_await p->submit(\n        [s]() { return s.size(); });\n}\n',
     ('name it first', 4)),
    ('capturing lambda in a co_return co_await', 'app/files/A.cpp',
     'Task<int> f(Pool *p, QString s)\n{\n    co_return co_await when(p, [s = std::move(s)] { return 1; });\n}\n',
     ('name it first', 3)),
    ('named job', 'app/files/A.cpp',
     'Task<> f(Pool *p, QString s)\n{\n    auto job = [s]() { return s.size(); };\n    co_await p->submit(job);\n}\n', None),
    ('capture-less lambda inside co_await', 'app/files/A.cpp',
     'Task<> f(Pool *p)\n{\n    co_await p->submit([]() { return 1; });\n}\n', None),
    ('job handed to run or call', 'tests/sdk/core/async/WTest.cpp',
     'Task<> f(Pool *p, Gate *g)\n{\n    co_await p->run([g]() { g->pass(); });\n'
     '    co_await q->call([g](Store &s) { s.put(g); });\n}\n', None),
    ('subscript inside co_await', 'app/files/A.cpp',
     'Task<> f(List l)\n{\n    co_await g(l[0], m[i][j]);\n}\n', None),
    ('structured binding of an awaited pair', 'app/files/A.cpp',
     'Task<> f()\n{\n    const auto &[a, b] = co_await g();\n}\n', ('structured binding', 3)),
    ('lambda after the awaited statement', 'app/files/A.cpp',
     'Task<> f(int n)\n{\n    co_await g();\n    connect(a, b, [n]() { use(n); });\n}\n', None),

    # ---- objects built inside co_await to call a member on
    ('braced temporary whose member is awaited', 'app/conversations/A.cpp',
     'Task<> f(Client c)\n{\n    auto s = co_await vrax::SessionsAPI{c}.getSession(id);\n}\n', ('name the object first', 3)),
    ('parenthesised temporary on the next line', 'app/conversations/A.cpp',
     'Task<> f(Client c)\n{\n    co_return co_await\n        RunsAPI(c)->listRuns();\n}\n', ('name the object first', 4)),
    ('named object', 'app/conversations/A.cpp',
     'Task<> f(Client c)\n{\n    const RunsAPI runs{c};\n    const Query query{1};\n    co_await runs.listRuns(query);\n}\n', None),
    ('Qt values and member calls named like types', 'app/conversations/A.cpp',
     'Task<> f(Client c)\n{\n    co_await g(QString(x).trimmed(), QStringLiteral("a").arg(1), p.Make(1).x);\n}\n', None),

    # ---- aggregates built in a statement that awaits
    ('braced argument of an awaited call', 'app/inbox/A.cpp',
     'Task<> f(Client c, QString p)\n{\n    auto r = co_await c.send(RequestSpec{p, Body::json(x)});\n}\n',
     ('braced initializer', 3)),
    ('bare braced list, designated and empty braces', 'app/inbox/A.cpp',
     'Task<> f(Api a)\n{\n    co_await a.list({1, x});\n    co_await a.page(Options{.limit = 2});\n'
     '    co_await a.get(id,\n                   {});\n}\n',
     [('braced initializer', 3), ('braced initializer', 4), ('braced initializer', 6)]),
    ('braced object beside or around the await', 'app/inbox/A.cpp',
     'Task<> f(Api a)\n{\n    use(Pair{p, q}, co_await a.get());\n    Pair both{co_await a.get(), q};\n}\n',
     [('braced initializer', 3), ('braced initializer', 4)]),
    ('capturing lambda beside the await', 'app/inbox/A.cpp',
     'Task<> f(Api a, QString s)\n{\n    use([s]() { return s; }, co_await a.get());\n}\n', ('name it first', 3)),
    ('named aggregate, constructors, Qt values', 'app/inbox/A.cpp',
     'Task<> f(Api a, QString p)\n{\n    const RequestSpec spec{p, Body::json(x)};\n    co_await a.send(spec);\n'
     '    co_await a.send(QString("x"), makeSpec(p), Probe(1), "implicit");\n'
     '    co_await a.list(QStringList{p, p}, QList<QString>{p}, QString{});\n'
     '    co_await std::suspend_never{};\n}\n', None),
    ('blocks and lambda bodies around or inside the await', 'app/inbox/A.cpp',
     'Task<int> f(Api a, bool x)\n{\n    if (x) {\n        co_await a.get();\n    } else {\n'
     '        co_await a.each([](Item i) { if (i.ok) { use(i); } });\n    }\n'
     '    for (int i = 0; i < 2; ++i) { co_await a.get(); }\n    Pair later{p, q};\n    co_return {1};\n}\n', None),

    # ---- awaiting inside an if condition
    ('await in an if condition', 'app/inbox/A.cpp',
     'Task<int> f(Api a)\n{\n    if (co_await a.ok())\n        co_return 1;\n    if (x && !co_await a.ok()) {\n'
     '        co_return 2;\n    }\n    co_return 0;\n}\n', [('if condition', 3), ('if condition', 5)]),
    ('awaited result bound first, loop condition', 'app/inbox/A.cpp',
     'Task<int> f(Group g)\n{\n    const bool ok = co_await g.ok();\n    if (ok)\n        co_return 1;\n'
     '    while (co_await g.next())\n        use(g);\n    co_return 0;\n}\n', None),

    # ---- range-for over a dereferenced call
    ('range over a dereferenced optional', 'app/auth/A.cpp',
     'void f(const JSONValue &v)\n{\n    for (const auto &item : *v.arrayValue())\n        use(item);\n}\n',
     ('destroyed temporary', 3)),
    ('range over the value of a call', 'app/auth/A.cpp',
     'void f(const Model &m)\n{\n    for (const auto &e : m.entries().value())\n        use(e);\n}\n',
     ('destroyed temporary', 3)),
    ('named result, plain pointer, counted loop', 'app/auth/A.cpp',
     'void f(const JSONValue &v, const S *s)\n{\n    const auto list = v.arrayValue();\n'
     '    for (const auto &item : *list)\n        use(item);\n    for (const auto &x : *s)\n        use(x);\n'
     '    for (int i = 0; i < n(); ++i)\n        use(i);\n'
     '    for (const T &e : *static_cast<const L *>(value))\n        use(e);\n}\n', None),
]

# (name, {path: source}, expected findings as (path, name, line), in the order found)
UNITY_CASES = [
    ('one helper name in two files of a test program',
     {'tests/app/auth/ATest.cpp': 'namespace {\nJSONValue json(const char *t)\n{\n    return p(t);\n}\n}\n',
      'tests/app/auth/sub/BTest.cpp': 'namespace {\n\nJSONValue json(const QByteArray &t) { return p(t); }\n}\n'},
     [('tests/app/auth/sub/BTest.cpp', 'json', 3)]),
    ('the same name in two programs, or a library and its tests',
     {'tests/app/auth/ATest.cpp': 'namespace {\nint helper() { return 1; }\n}\n',
      'tests/app/files/BTest.cpp': 'namespace {\nint helper() { return 2; }\n}\n',
      'app/auth/C.cpp': 'static int helper() { return 3; }\n'}, []),
    ('static functions and const objects of one library',
     {'app/auth/A.cpp': 'static bool retry(int e) { return e; }\nconst QLocale english(QLocale::English);\n',
      'app/files/B.cpp': 'namespace velko {\nstatic bool retry(int e)\n{\n    return !e;\n}\n'
                         'const QLocale english(QLocale::English, QLocale::UnitedStates);\n}\n',
      'app/views/C.cpp': 'static bool retry(int e) { return e; }\n'},
     [('app/files/B.cpp', 'retry', 2), ('app/files/B.cpp', 'english', 6)]),
    ('aliases: the same one twice stands, another meaning clashes',
     {'tests/app/x/ATest.cpp': 'using K = AppError::Kind;\nusing State = Draft::State;\n',
      'tests/app/x/BTest.cpp': 'using K = AppError::Kind;\nusing State = Outgoing::State;\n'},
     [('tests/app/x/BTest.cpp', 'State', 2)]),
    ('members, prototypes, locals and literals are no file-local names',
     {'sdk/core/A.cpp': 'const char *AError::what() const noexcept\n{\n    return m;\n}\n'
                        'namespace {\nvoid later(int n);\n}\n'
                        'QString quoted(QString s)\n{\n    const QString q = u\'"\' + s + u\'"\';\n'
                        '    const auto c = u\']\';\n    return q;\n}\n',
      'sdk/core/B.cpp': 'const char *BError::what() const noexcept\n{\n    return m;\n}\n'
                        'namespace {\nvoid later(int n);\n}\nint f()\n{\n    const QString q = x;\n    return 1;\n}\n'
                        'namespace {\nvoid later(int n) {}\n}\n'},
     []),
]

# The English forms the translation-rule cases below are checked against.
COUNT_TRANSLATIONS = """<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>C</name>
    <message numerus="yes">
        <source>Every %n minutes</source>
        <translation><numerusform>Every minute</numerusform><numerusform>Every %n minutes</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>ia.waiting</source>
        <translation><numerusform>%Ln waiting</numerusform><numerusform>%Ln waiting</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%1 documents</source>
        <comment>c</comment>
        <translation><numerusform>%1 document</numerusform><numerusform>%1 documents</numerusform></translation>
    </message>
    <message>
        <source>%1 files</source>
        <translation>%1 files</translation>
    </message>
</context>
</TS>
"""

# (name, path, source, expected: (text, line) of each count text without forms)
COUNT_CASES = [
    ('a %n text with its forms', 'app/a/A.cpp', 'QString f(int n)\n{\n    return tr("Every %n minutes", nullptr, n);\n}\n',
     []),
    ('a %n text without forms is told once', 'app/a/A.cpp', 'auto t = tr("Every %n hours", nullptr, n);\n',
     [('Every %n hours', 1)]),
    ('an English default found among the forms; %Ln stands for %n', 'app/company/A.cpp',
     'const char *d = "%n waiting";\nconst char *e = "%Ln waiting";\n', []),
    ('a count passed to a text without %n', 'app/a/A.cpp',
     'auto t = QCoreApplication::translate(ctx, "%1 documents", "c", int(n)).arg(n);\n', []),
    ('a count passed to a text that is no count message', 'sdk/core/A.cpp',
     'int x;\nauto t = QCoreApplication::translate(ctx, "%1 files", "c", n).arg(n);\n', [('%1 files', 2)]),
    ('pieces joined, comments and other members skipped', 'app/a/A.cpp',
     '// tr("%n apples", nullptr, n)\nauto t = tr("Every %n "\n            "minutes", nullptr, n);\n'
     'auto u = parser.tr("Pears", "c", n);\nauto v = QCoreApplication::translate(ctx, key, comment, n);\n', []),
    ('a bare mark is a replacement, not a text', 'app/a/A.cpp', 'text.replace(QStringLiteral("%n"), number);\n', []),
    ('a text without a count', 'app/a/A.cpp', 'auto t = tr("Closed", "c");\n', []),
    ('tests are not checked', 'tests/app/a/ATest.cpp', 'EXPECT_EQ(x, "%n apples");\n', []),
]


class CheckSourcesTest(unittest.TestCase):
    def test_count_texts_need_english_forms(self):
        for name, path, source, expected in COUNT_CASES:
            with self.subTest(name):
                found = checker.count_text_findings([(path, checker.Source(path, source))], COUNT_TRANSLATIONS)
                self.assertEqual([(f.message.split('"')[1], f.line) for f in found], expected, [str(f) for f in found])
        with self.subTest('no translations at all'):
            found = checker.count_text_findings([('app/a/A.cpp', checker.Source('app/a/A.cpp', 'x = "%n a";\n'))], None)
            self.assertEqual([(f.path, f.line) for f in found], [('app/a/A.cpp', 1)])
        with self.subTest('translations that do not read'):
            found = checker.count_text_findings([], '<TS><context>\n</TS>')
            self.assertEqual([(f.path, f.line) for f in found], [(checker.TRANSLATIONS, 2)])

    def test_unity_clashes(self):
        for name, files, expected in UNITY_CASES:
            with self.subTest(name):
                parsed = [(path, checker.Source(path, text)) for path, text in files.items()]
                found = checker.unity_clash_findings(parsed)
                self.assertEqual([(f.path, f.message.split('`')[1], f.line) for f in found], expected,
                                 [str(f) for f in found])

    def test_table(self):
        for name, path, source, expected in CASES:
            with self.subTest(name):
                findings = checker.check_file(path, source)
                if expected is None:
                    self.assertEqual([str(f) for f in findings], [])
                else:
                    wanted = expected if isinstance(expected, list) else [expected]
                    self.assertEqual(len(findings), len(wanted), [str(f) for f in findings])
                    for finding, (word, line) in zip(findings, wanted):
                        self.assertIn(word, finding.message)
                        self.assertEqual(finding.line, line)

    def test_command_names_each_finding_and_fails(self):
        with tempfile.TemporaryDirectory() as root:
            files = {
                'sdk/core/Good.cpp': '#include "sdk/core/Other.h"\n',
                'app/conversations/Bad.cpp': '#include "app/views/shell/W.h"\n',
                'tests/app/Any.cpp': '#include "app/views/shell/W.h"\n',
                'build/test/app/conversations/Generated.cpp': '#include "app/views/shell/W.h"\n',
            }
            for rel, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
                with open(os.path.join(root, rel), 'w') as f:
                    f.write(text)
            run = subprocess.run([sys.executable, SCRIPT, '--root', root], capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertIn('app/conversations/Bad.cpp:1: models and platform stand-ins include no view', run.stderr)
            self.assertNotIn('Any.cpp', run.stderr)
            self.assertNotIn('Generated.cpp', run.stderr)
            os.remove(os.path.join(root, 'app/conversations/Bad.cpp'))
            run = subprocess.run([sys.executable, SCRIPT, '--root', root], capture_output=True, text=True)
            self.assertEqual((run.returncode, run.stderr), (0, ''))


if __name__ == '__main__':
    unittest.main()
