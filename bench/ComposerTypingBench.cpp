// Typing in the composer must never wait: each keystroke into a long draft,
// with mention and command completion live, compared with the same keystroke
// in a bare QPlainTextEdit in the same run.
//
// - Bare: a QPlainTextEdit in a shown window holding a draft of 20,000
//   characters in paragraphs of five sentences; one character typed at the end, then the event loop's
//   pending work (layout, paint).
// - Composer: the same in ComposerView's field, bound to a conversation
//   model (every keystroke writes the model's draft and redraws the controls
//   and notes), with twenty agent names to mention and the ten commands to
//   complete, and the completion refresh of the next turn.
// Each run types 2,000 characters, then starts again from the 20,000.
#include "app/conversations/ConversationModel.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/platform/NetworkPath.h"
#include "app/views/composer/ComposerTextView.h"
#include "app/views/composer/ComposerView.h"
#include "sdk/core/QtHTTPTransport.h"

#include "bench/support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>
#include <memory>

namespace {

constexpr int draftCharacters = 20000;
constexpr int typedCharacters = 2000;

const QString &longDraft()
{
    static const QString text = [] {
        const QString sentence =
            QStringLiteral("The quarterly figures came in late, so the review moves to Thursday afternoon. ");
        // Paragraphs of five sentences, as a long message is written.
        QString t;
        for (int i = 1; t.size() < draftCharacters; ++i)
            t += i % 5 == 0 ? sentence.trimmed() + QStringLiteral("\n\n") : sentence;
        t.truncate(draftCharacters);
        return t;
    }();
    return text;
}

void typeOne(QWidget *target, int i)
{
    const QChar c = i % 12 == 11 ? QLatin1Char(' ') : QChar(QLatin1Char('a' + i % 26));
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &release);
    QCoreApplication::processEvents();
}

template <class Editor>
void runTyping(benchmark::State &state, QWidget &window, Editor *editor, const std::function<void()> &reset)
{
    int typed = typedCharacters;
    for (auto _ : state) {
        if (typed == typedCharacters) {
            state.PauseTiming();
            reset();
            editor->moveCursor(QTextCursor::End);
            QCoreApplication::processEvents();
            typed = 0;
            state.ResumeTiming();
        }
        typeOne(editor, typed++);
    }
    Q_UNUSED(window);
}

void BM_BareTextEdit(benchmark::State &state)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *editor = new QPlainTextEdit(&window);
    layout->addWidget(editor);
    window.resize(700, 400);
    window.show();
    QApplication::setActiveWindow(&window);
    editor->setFocus();
    runTyping(state, window, editor, [editor]() { editor->setPlainText(longDraft()); });
}

void BM_ComposerField(benchmark::State &state)
{
    vrax::Configuration configuration;
    configuration.apiKey = QStringLiteral("sk-bench");
    configuration.baseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
    const vrax::VRAXClient client(configuration, std::make_shared<vrax::QtHTTPTransport>());
    auto connectivity = velko::makeModel<velko::ConnectivityMonitor>(true, nullptr);
    velko::ConversationModelSetup setup;
    setup.sessionId = QStringLiteral("s1");
    setup.agentId = QStringLiteral("a1");
    setup.canWrite = true;
    setup.canAttachFiles = true;
    auto model = velko::makeModel<velko::ConversationModel>(client, connectivity, setup);
    QStringList names;
    for (int i = 0; i < 20; ++i)
        names.append(QStringLiteral("Agent %1").arg(i));
    model->mentionNames = [names]() { return names; };

    velko::ComposerEnvironment environment;
    environment.agentName = QStringLiteral("Scout");
    environment.mentionableAgents = names;
    velko::Identity identity;
    identity.role = velko::WorkspaceRole::developer();
    identity.scopes = {QStringLiteral("*")};
    environment.workspace = velko::ComposerWorkspace{identity, [](const QString &) { return false; }, nullptr};

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addStretch(1);
    auto *composer = new velko::ComposerView(model, environment, &window);
    layout->addWidget(composer);
    window.resize(700, 400);
    window.show();
    QApplication::setActiveWindow(&window);
    velko::ComposerTextView *field = composer->textView();
    field->setFocus();
    runTyping(state, window, field, [&model]() { model->setDraftText(longDraft()); });
    model->tearDown();
}

BENCHMARK(BM_BareTextEdit)->Iterations(typedCharacters * 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposerField)->Iterations(typedCharacters * 2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    velkobench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto composer = reporter.seconds("BM_ComposerField");
    const auto bare = reporter.seconds("BM_BareTextEdit");
    if (composer && bare)
        std::printf("a keystroke in the composer (draft of %d characters, completion live): %.3f ms; in a bare "
                    "QPlainTextEdit: %.3f ms; %.2fx (goal: under 2 ms)\n",
                    draftCharacters, *composer * 1e3, *bare * 1e3, *composer / *bare);
    benchmark::Shutdown();
    return 0;
}
