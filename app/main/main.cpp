#include "app/views/shell/MainSceneWindow.h"

#include <QtWidgets/QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velko"));
    QApplication::setOrganizationDomain(QStringLiteral("velko.ai"));

    velko::MainSceneWindow window;
    window.show();
    return QApplication::exec();
}
