#include "app/foundation/service/BuildInfo.h"
#include "app/platform/CallbackRouter.h"
#include "app/platform/linux/InstanceChannel.h"
#include "app/platform/linux/SystemAccessibilityAnnouncer.h"
#include "app/views/shell/MainSceneWindow.h"

#include <QtCore/QTranslator>
#include <QtWidgets/QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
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

    // The desktop opens a "velko:" address (the web sign-in's return) by
    // starting the application with it: the running instance takes it over.
    velko::InstanceChannel channel;
    const bool listening = channel.listen();
    for (const QString &argument : QApplication::arguments().mid(1)) {
        if (argument.startsWith(QStringLiteral("velko:")) && !listening)
            return velko::InstanceChannel::forward(argument) ? 0 : 1;
    }
    // Each address that comes back goes to the one sign-in, service connection
    // or checkout waiting on its host and path; any other is dropped.
    velko::CallbackRouter callbacks;
    QObject::connect(&channel, &velko::InstanceChannel::addressReceived, &callbacks, &velko::CallbackRouter::deliver);

    // The desktop's side of what the models and windows need: made here, once,
    // and handed down; nothing below picks a Linux implementation itself.
    velko::SystemAccessibilityAnnouncer announcer;

    velko::SceneEnvironment environment;
    environment.announcer = &announcer;
    velko::MainSceneWindow window(environment);
    window.show();
    return QApplication::exec();
}
