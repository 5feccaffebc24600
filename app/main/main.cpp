#include "app/foundation/service/BuildInfo.h"
#include "app/platform/CallbackRouter.h"
#include "app/platform/Preferences.h"
#include "app/platform/RemoteImageLoader.h"
#include "app/platform/linux/FreedesktopNotifications.h"
#include "app/platform/linux/InstanceChannel.h"
#include "app/platform/linux/PortalGlobalHotKey.h"
#include "app/platform/linux/PreferencesFile.h"
#include "app/platform/linux/SecretServiceCredentialStore.h"
#include "app/platform/linux/SystemAccessibilityAnnouncer.h"
#include "app/platform/linux/SystemAppleCredentials.h"
#include "app/platform/linux/SystemNetworkPath.h"
#include "app/platform/linux/SystemWindowGrabbing.h"
#include "app/platform/linux/X11GlobalHotKey.h"
#include "app/quickentry/QuickEntryCommandLine.h"
#include "app/quickentry/QuickEntryController.h"
#include "app/shell/AppModel.h"
#include "app/shell/AppUpdater.h"
#include "app/views/quickentry/QuickEntryPanelPresenter.h"
#include "app/views/shell/AppDelegate.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtCore/QTranslator>
#include <QtDBus/QDBusConnection>
#include <QtNetwork/QNetworkAccessManager>
#include <QtWidgets/QApplication>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Where the application learns of newer versions, unless the preferences
// name a feed ("updates.feedAddress", "updates.publicKey"). None: the updater
// is not configured and checks nothing. The key is the feed's public
// Ed25519 key (standard base64); a public key may be built in.
constexpr char updateFeedAddress[] = "";
constexpr char updatePublicKey[] = "";

// SIGTERM and SIGINT reach the event loop through a pipe: a signal handler
// may only write a byte, the loop then asks for the quit.
int quitSignalPipe[2] = {-1, -1};

void writeQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(quitSignalPipe[1], &byte, 1);
}

bool installQuitSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quitSignalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = &writeQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

// What waits until a main window has drawn its first frame: work that does
// not change that frame (watching the network path loads plugins and asks
// the system bus) runs right after it, so the window shows sooner. With
// VELKO_STARTUP_PROBE set (bench/StartupBench) it also prints "painted" on
// standard output at that moment.
class AfterFirstPaint : public QObject
{
public:
    explicit AfterFirstPaint(bool probes) : m_probes(probes) { qApp->installEventFilter(this); }

    void add(std::function<void()> job) { m_jobs.push_back(std::move(job)); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window()->objectName().startsWith(QLatin1String("main"))) {
            m_done = true;
            QTimer::singleShot(0, this, [this]() {
                qApp->removeEventFilter(this);
                if (m_probes) {
                    std::fputs("painted\n", stdout);
                    std::fflush(stdout);
                }
                for (const auto &job : m_jobs)
                    job();
                m_jobs.clear();
            });
        }
        return false;
    }

private:
    bool m_probes = false;
    bool m_done = false;
    std::vector<std::function<void()>> m_jobs;
};

// The desktop's network path, watched from the first frame on; until then
// (a few milliseconds) the machine counts as online, as it does without a
// backend.
class NetworkPathAfterFirstPaint final : public velko::NetworkPath
{
public:
    void startWatching()
    {
        if (m_path)
            return;
        m_path = std::make_unique<velko::SystemNetworkPath>();
        connect(m_path.get(), &velko::NetworkPath::pathChanged, this, &velko::NetworkPath::pathChanged);
    }

private:
    std::unique_ptr<velko::SystemNetworkPath> m_path;
};

// Reads the stored keys and signs their owner in (or shows the sign-in).
vrax::Task<> restoreStoredKeys(std::weak_ptr<velko::AuthController> weak)
{
    if (const auto auth = weak.lock())
        co_await auth->restore();
}

// The address a command line asks the running instance to open, if any.
QStringList instanceAddresses(const QStringList &arguments)
{
    QStringList addresses;
    for (const QString &argument : arguments)
        if (argument.startsWith(QStringLiteral("velko:")))
            addresses.append(argument);
    return addresses;
}

// The desktop's global shortcuts: the portal on Wayland, a key grab on X11;
// none elsewhere (the setting says so).
std::unique_ptr<velko::GlobalHotKeyRegistering> makeGlobalHotKeys()
{
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"))
                         || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
    if (wayland)
        return std::make_unique<velko::PortalGlobalHotKey>(QDBusConnection::sessionBus());
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    auto x11 = std::make_unique<velko::X11GlobalHotKey>();
    if (!x11->isConnected())
        return nullptr;
    return x11;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    AfterFirstPaint afterFirstPaint(qEnvironmentVariableIsSet("VELKO_STARTUP_PROBE"));
    QApplication::setApplicationName(QStringLiteral("Velko"));
    QApplication::setOrganizationDomain(QStringLiteral("velko.ai"));
    velko::BuildInfo::applyTo(app);
    // The English singular and plural of the texts chosen by a count ("1 action",
    // "2 actions"): without a translator Qt shows every count with the source's plural.
    QTranslator englishForms;
    if (englishForms.load(QStringLiteral(":/translations/velko_en.qm")))
        QApplication::installTranslator(&englishForms);
    else
        qWarning("The English plural forms are missing from the build");

    // `velko --quick-entry …`: checked here, so a refusal is told in the
    // terminal; then handed to the running instance, or kept for this one.
    std::optional<velko::QuickEntryImport> quickEntry;
    const QStringList arguments = QApplication::arguments().mid(1);
    if (velko::QuickEntryCommandLine::isRequested(arguments)) {
        QFile standardInput;
        standardInput.open(stdin, QIODevice::ReadOnly);
        auto parsed = velko::QuickEntryCommandLine::parse(arguments, QDir::currentPath(), &standardInput);
        if (const QString *refusal = std::get_if<QString>(&parsed)) {
            std::fprintf(stderr, "velko: %s\n", qPrintable(*refusal));
            return 2;
        }
        quickEntry = std::get<velko::QuickEntryImport>(parsed);
    }

    // One running instance: a second launch hands its addresses (the web
    // sign-in's return, the desktop entry's actions, a quick message) to the
    // first and ends.
    velko::InstanceChannel channel;
    const QStringList addresses = quickEntry ? QStringList() : instanceAddresses(arguments);
    if (!channel.listen()) {
        if (quickEntry)
            return velko::InstanceChannel::forward(velko::QuickEntryCommandLine::address(*quickEntry)) ? 0 : 1;
        const QStringList forwarded =
            addresses.isEmpty() ? QStringList{velko::AppDelegate::showWindowAddress()} : addresses;
        bool delivered = true;
        for (const QString &address : forwarded)
            delivered = velko::InstanceChannel::forward(address) && delivered;
        return delivered ? 0 : 1;
    }

    // The desktop's side of what the models and windows need: made here, once,
    // and handed down; nothing below picks a Linux implementation itself.
    velko::SystemAccessibilityAnnouncer announcer;
    const std::unique_ptr<velko::GlobalHotKeyRegistering> hotKeys = makeGlobalHotKeys();
    velko::AppModel::Platform platform;
    platform.hotKeys = hotKeys.get();
    platform.credentials = std::make_shared<velko::SecretServiceCredentialStore>();
    platform.preferences = std::make_shared<velko::Preferences>(std::make_unique<velko::PreferencesFile>());
    platform.appleCredentials = std::make_shared<velko::SystemAppleCredentials>();
    platform.notifications = std::make_shared<velko::FreedesktopNotifications>(QDBusConnection::sessionBus());
    auto networkPath = std::make_unique<NetworkPathAfterFirstPaint>();
    afterFirstPaint.add([path = networkPath.get()]() { path->startWatching(); });
    platform.networkPath = std::move(networkPath);
    platform.announcer = &announcer;
    // The stored keys are read once the first frame is up ("Signing in…"
    // meanwhile): the keyring's library, its D-Bus session and the reads
    // cost more than that frame. A process without a main window (quick
    // entry) reads them at once.
    platform.restoresAtStart = false;
    const velko::UpdateConfiguration updates = velko::UpdateConfiguration::stored(
        platform.preferences.get(), QString::fromLatin1(updateFeedAddress), QString::fromLatin1(updatePublicKey));
    platform.updater = velko::makeModel<velko::AppUpdater>(updates, QApplication::applicationVersion(),
                                                           velko::BuildInfo::buildNumber(), platform.preferences.get());
    const std::shared_ptr<velko::Preferences> preferences = platform.preferences;
    const std::shared_ptr<velko::AppModel> model = velko::makeModel<velko::AppModel>(std::move(platform));

    // Pictures from the web (https only) for every window.
    QNetworkAccessManager pictures;
    velko::RemoteImageLoader images(&pictures);
    velko::SystemWindowGrabbing windowGrabbing;
    velko::SceneEnvironment environment;
    environment.announcer = &announcer;
    environment.windowGrabbing = &windowGrabbing;
    environment.images = &images;
    velko::AppDelegate delegate(model, environment);
    // Quick entry's panel, opened by the hot key, the command line and "Open With".
    velko::QuickEntryPanelPresenter quickEntryPanel(model->quickEntry(), preferences.get());
    model->quickEntry()->onPresent = [&quickEntryPanel]() { quickEntryPanel.show(); };
    QObject::connect(&channel, &velko::InstanceChannel::addressReceived, &delegate,
                     [&delegate, &model](const QString &address) {
                         if (const auto import = velko::QuickEntryCommandLine::fromAddress(address))
                             model->quickEntry()->importFromServices(*import);
                         else
                             delegate.openAddress(address);
                     });

    // Every way to quit goes through the model's one quit path: the last
    // window closing, SIGTERM and SIGINT, the end of the desktop session (a
    // save request of the session only stores). The loop ends once the model
    // approves; nothing waits inside aboutToQuit.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&app, &QApplication::lastWindowClosed, model.get(), &velko::AppModel::requestQuit);
    QObject::connect(&delegate, &velko::AppDelegate::readyToQuit, &app, &QApplication::quit);
    delegate.watchSession();
    std::unique_ptr<QSocketNotifier> quitSignals;
    if (installQuitSignals()) {
        quitSignals = std::make_unique<QSocketNotifier>(quitSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(quitSignals.get(), &QSocketNotifier::activated, model.get(), [&model]() {
            char byte = 0;
            [[maybe_unused]] const ssize_t read = ::read(quitSignalPipe[0], &byte, 1);
            model->requestQuit();
        });
    }
    // Coming back to the application refreshes what may have changed meanwhile.
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, model.get(),
                     [&model](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive)
                             model->handleActivation();
                     });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, preferences.get(), &velko::Preferences::flush);

    // A process started only for quick entry opens no main window.
    if (quickEntry) {
        model->tasks().spawn(restoreStoredKeys(model->auth()));
        model->quickEntry()->importFromServices(*quickEntry);
    } else {
        afterFirstPaint.add([weak = std::weak_ptr<velko::AppModel>(model)]() {
            if (const auto m = weak.lock())
                m->tasks().spawn(restoreStoredKeys(m->auth()));
        });
        delegate.openMainWindow();
    }
    for (const QString &address : addresses)
        delegate.openAddress(address);
    if (model->updater()->checksAutomatically())
        model->updater()->checkForUpdates();
    return QApplication::exec();
}
