#include "app/views/shell/MainSceneWindow.h"

namespace velko {

MainSceneWindow::MainSceneWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Velko"));
    resize(1100, 720);
}

} // namespace velko
