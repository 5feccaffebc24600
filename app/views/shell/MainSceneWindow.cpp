#include "app/views/shell/MainSceneWindow.h"

#include "app/views/shell/RootView.h"

namespace velko {

MainSceneWindow::MainSceneWindow(const SceneEnvironment &environment, const QString &identifier,
                                 std::function<void()> openWindow, QWidget *parent)
    : QMainWindow(parent), m_environment(environment)
{
    setObjectName(identifier);
    setWindowTitle(QStringLiteral("Velko"));
    resize(1280, 820);
    m_root = new RootView(*environment.model, std::move(openWindow), this);
    setCentralWidget(m_root);
}

bool MainSceneWindow::isMainWindow(const QWidget *window)
{
    return window && window->objectName().startsWith(QLatin1String("main"));
}

} // namespace velko
