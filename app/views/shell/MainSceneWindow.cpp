#include "app/views/shell/MainSceneWindow.h"

namespace velko {

MainSceneWindow::MainSceneWindow(const SceneEnvironment &environment, QWidget *parent)
    : QMainWindow(parent), m_environment(environment)
{
    setWindowTitle(QStringLiteral("Velko"));
    resize(1100, 720);
}

} // namespace velko
