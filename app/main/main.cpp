#include "app/foundation/service/BuildInfo.h"
#include "app/platform/linux/SystemAccessibilityAnnouncer.h"
#include "app/views/shell/MainSceneWindow.h"

#include <QtWidgets/QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velko"));
    QApplication::setOrganizationDomain(QStringLiteral("velko.ai"));
    velko::BuildInfo::applyTo(app);

    // The desktop's side of what the models and windows need: made here, once,
    // and handed down; nothing below picks a Linux implementation itself.
    velko::SystemAccessibilityAnnouncer announcer;

    velko::SceneEnvironment environment;
    environment.announcer = &announcer;
    velko::MainSceneWindow window(environment);
    window.show();
    return QApplication::exec();
}
