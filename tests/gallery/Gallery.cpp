// A window that shows every shared component with sample content, so that a
// person can look at them: error actions, the explanation and copy buttons,
// status labels, notes, metadata lines and costs, the mascot in every action,
// the search and number fields, and the text scale applied to all of them.
//
//   build/test/tests/velko-gallery                       a window
//   build/test/tests/velko-gallery --screenshot out.png  the window as a picture, then quit
//
// Built with the tests, not run by them.

#include "app/foundation/service/APIClientFactory.h"
#include "app/views/components/AgentStatusLabel.h"
#include "app/views/components/CopyButton.h"
#include "app/views/components/CostText.h"
#include "app/views/components/ErrorActionsView.h"
#include "app/views/components/ErrorExplanationButton.h"
#include "app/views/components/InlineNote.h"
#include "app/views/components/MetadataLine.h"
#include "app/views/components/NativeSearchField.h"
#include "app/views/components/NumberField.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/components/WindowToolbarBackdrop.h"
#include "app/views/components/mascot/AgentAvatar.h"

#include "sdk/core/JSONReader.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace velko;

namespace {

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    ScaledFont::apply(label, TextStyle::title3, QFont::Bold);
    return label;
}

QWidget *row(QWidget *parent, const QList<QWidget *> &widgets)
{
    auto *container = new QWidget(parent);
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    for (QWidget *w : widgets) {
        w->setParent(container);
        layout->addWidget(w, 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);
    return container;
}

AgentFace sampleFace(const QString &id, const char *ui = nullptr, bool head = false)
{
    AgentFace face;
    face.agentId = id;
    if (ui)
        face.ui = vrax::parseJSON(QByteArray(ui)).asObject();
    face.isHeadAgent = head;
    return face;
}

// The environment of the samples: nothing leaves the gallery.
ErrorViewEnvironment sampleEnvironment()
{
    static const vrax::VRAXClient client = APIClientFactory::makeClient(QStringLiteral("vk_gallery"));
    ErrorViewEnvironment environment;
    environment.signedInClient = [] { return std::optional<vrax::VRAXClient>(client); };
    environment.signOut = [] { qInfo("Sign In Again pressed"); };
    environment.openSettings = [] { qInfo("Open Settings pressed"); };
    environment.showCompanySettingsInMainWindow = [](CompanySettingsPage page) {
        qInfo("company settings section %d", int(page));
    };
    environment.presentCodeSheet = [](TwoFactorVerification::Operations, std::function<void()> gone) {
        qInfo("Enter Code pressed");
        gone();
    };
    return environment;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velko Gallery"));
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("Save the window to a file and quit."),
                                  QStringLiteral("file"));
    parser.addOption(screenshot);
    parser.process(app);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Velko components"));
    auto *outer = new QVBoxLayout(&window);
    auto *scroll = new QScrollArea(&window);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 48, 24, 24);
    layout->setSpacing(12);
    scroll->setWidget(page);
    auto *backdrop = new WindowToolbarBackdrop(scroll->viewport());
    backdrop->setTopInset(36);

    // The text scale of everything below.
    auto *scaleLabel = new QLabel(QStringLiteral("Text scale 1.00"), page);
    auto *scale = new QSlider(Qt::Horizontal, page);
    const QList<double> ladder = {0.85, 1.0, 1.15, 1.3, 1.5, 1.75, 2.0};
    scale->setRange(0, int(ladder.size()) - 1);
    scale->setValue(1);
    QObject::connect(scale, &QSlider::valueChanged, page, [=](int step) {
        setContentTextScale(page, ladder[step]);
        scaleLabel->setText(QStringLiteral("Text scale %1").arg(ladder[step], 0, 'f', 2));
    });
    layout->addWidget(row(page, {scaleLabel, scale}));

    layout->addWidget(heading(QStringLiteral("Error actions"), page));
    const QList<AppError> errors = {
        AppError::classify(503, std::nullopt, QStringLiteral("upstream timed out"), QStringLiteral("req-8c1f")),
        AppError::classify(401),
        AppError::classify(401, QStringLiteral("mfa_required")),
        AppError::classify(402),
        AppError::classify(403),
        AppError::classify(429, std::nullopt, std::nullopt, std::nullopt, 30),
        AppError::classify(404),
    };
    for (const AppError &error : errors) {
        auto *title = new QLabel(error.title(), page);
        ScaledFont::apply(title, TextStyle::headline);
        auto *explain = new ErrorExplanationButton(error, page);
        layout->addWidget(row(page, {title, explain}));
        layout->addWidget(new ErrorActionsView(
            error, false, [] { qInfo("Try Again pressed"); }, sampleEnvironment(), page));
    }
    auto *wrapping = new ErrorActionsView(
        errors[0], true, [] {}, sampleEnvironment(), page);
    wrapping->setMaximumWidth(180);
    layout->addWidget(wrapping);

    layout->addWidget(heading(QStringLiteral("Notes, lines and costs"), page));
    for (auto kind : {InlineNote::Kind::error, InlineNote::Kind::warning, InlineNote::Kind::success}) {
        auto *note = new InlineNote(
            kind == InlineNote::Kind::error ? QStringLiteral("The file could not be uploaded.")
            : kind == InlineNote::Kind::warning
                ? QStringLiteral("This agent's budget is almost spent; runs may stop before they finish their work.")
                : QStringLiteral("Saved."),
            kind, page);
        ScaledFont::apply(note, TextStyle::callout);
        note->setMaximumWidth(420);
        layout->addWidget(note);
    }
    auto *line = new MetadataLine({QStringLiteral("Research Agent"), QStringLiteral("Working"), QString()},
                                  QDateTime::currentDateTimeUtc().addSecs(-2 * 3600), page);
    ScaledFont::apply(line, TextStyle::caption);
    layout->addWidget(line);
    QStringList costs;
    for (double amount : {0.0, 0.004, 0.01, 12.345, 1234.5})
        costs << costText(amount);
    auto *costLine = new QLabel(costs.join(QStringLiteral("   ")), page);
    ScaledFont::apply(costLine, TextStyle::body);
    layout->addWidget(costLine);

    layout->addWidget(heading(QStringLiteral("Status labels and copy buttons"), page));
    QList<QWidget *> statuses;
    for (const char *status : {"active", "inactive", "suspended", "terminated", "deposed"}) {
        auto *label = new AgentStatusLabel(AgentInfo::Status::fromWire(QString::fromLatin1(status)), page);
        ScaledFont::apply(label, TextStyle::callout);
        statuses << label;
    }
    layout->addWidget(row(page, statuses));
    layout->addWidget(
        row(page, {new CopyButton(
                       QStringLiteral("Copy"), false, [] { return QStringLiteral("copied text"); }, nullptr),
                   new CopyButton(
                       QStringLiteral("Copy Codes"), true, [] { return QStringLiteral("1111-2222"); }, nullptr)}));

    layout->addWidget(heading(QStringLiteral("Agent mascots"), page));
    const QList<AgentFace> faces = {
        sampleFace(QStringLiteral("00000000-0000-0000-0000-000000000000")),
        sampleFace(QStringLiteral("123e4567-e89b-12d3-a456-426614174000")),
        sampleFace(QStringLiteral("agent-researcher"),
                   R"({"drop_genome": {"archetype": "researcher"}, "avatar": {"hue": 200, "protocol": "orbit"}})"),
        sampleFace(QStringLiteral("agent-creative"),
                   R"({"drop_genome": {"archetype": "creative"}, "avatar": {"protocol": "beam", "variant": 3}})"),
        sampleFace(QStringLiteral("head-agent"), nullptr, true),
    };
    auto *motion = new QCheckBox(QStringLiteral("Reduce motion"), page);
    layout->addWidget(motion);
    QList<AgentAvatar *> avatars;
    for (double size : {20.0, 32.0, 56.0, 96.0}) {
        QList<QWidget *> sized;
        for (const AgentFace &face : faces) {
            auto *avatar = new AgentAvatar(face, size, page);
            avatar->setActive(size >= 96);
            avatar->setToolTip(QStringLiteral("Hover to play the signature pose"));
            avatars << avatar;
            sized << avatar;
        }
        sized << new AgentAvatar(std::nullopt, size, page);
        layout->addWidget(row(page, sized));
    }
    // Every action, drawn by a small clock of its own.
    auto *actions = new QWidget(page);
    auto *grid = new QGridLayout(actions);
    for (int a = 0; a < mascotActionCount; ++a) {
        const DropLook look = makeDropLook(faces[1], false);
        auto *canvas = new QLabel(actions);
        canvas->setFixedSize(72, 72);
        auto *timer = new QTimer(canvas);
        auto *started = new QElapsedTimer;
        started->start();
        QObject::connect(timer, &QTimer::timeout, canvas, [canvas, look, a, started, motion] {
            QPixmap pixmap(72 * canvas->devicePixelRatio(), 72 * canvas->devicePixelRatio());
            pixmap.setDevicePixelRatio(canvas->devicePixelRatio());
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            const double t = motion->isChecked() ? 0.5 : std::floor(started->elapsed() / 1000.0 * 12) / 12;
            paintDropCanvas(painter, QRectF(0, 0, 72, 72), look, MascotAction(a), t, std::nullopt,
                            canvas->devicePixelRatio());
            painter.end();
            canvas->setPixmap(pixmap);
        });
        timer->start(1000 / 12);
        grid->addWidget(canvas, 0, a);
        grid->addWidget(new QLabel(mascotActionString(MascotAction(a)), actions), 1, a, Qt::AlignHCenter);
    }
    layout->addWidget(actions);
    QObject::connect(motion, &QCheckBox::toggled, page, [avatars](bool reduce) {
        for (AgentAvatar *avatar : avatars)
            avatar->setReduceMotion(reduce);
    });

    layout->addWidget(heading(QStringLiteral("Fields"), page));
    auto *search = new NativeSearchField(QStringLiteral("Search conversations"), true, page);
    auto *budget = new NumberField(NumberField::Style::currency(QStringLiteral("USD")), QStringLiteral("Budget"), page);
    budget->setPrompt(QStringLiteral("Monthly budget"));
    budget->setValue(250);
    auto *seats = new NumberField(NumberField::Style::integer(), QStringLiteral("Seats"), page);
    seats->setAccepts([](double v) { return v >= 1 && v <= 100; });
    seats->setAlignsTrailing(true);
    auto *seatsNote = new InlineNote(QString(), InlineNote::Kind::error, page);
    seatsNote->hide();
    QObject::connect(seats, &NumberField::invalidChanged, seatsNote, [seatsNote](bool invalid) {
        seatsNote->setText(QStringLiteral("Enter a whole number from 1 to 100."));
        seatsNote->setVisible(invalid);
    });
    layout->addWidget(row(page, {search, budget, seats}));
    layout->addWidget(seatsNote);
    layout->addStretch(1);

    window.resize(1000, 900);
    if (parser.isSet(screenshot)) {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        QTimer::singleShot(300, &window, [&] {
            page->grab().save(parser.value(screenshot));
            QApplication::quit();
        });
        return QApplication::exec();
    }
    window.show();
    return QApplication::exec();
}
