#pragma once

#include "app/views/shell/SceneEnvironment.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>

#include <functional>

namespace velko {

class AppCommands;
class RootView;

// A top-level window of the main scene: the root view, which shows the
// screen of the sign-in phase and, once signed in, the company's main
// window. Its identifier (the object name) begins with "main": "main" for
// the first, then "main-2", "main-3" and so on.
class MainSceneWindow : public QMainWindow
{
    Q_OBJECT
public:
    // `openWindow` opens another main window.
    MainSceneWindow(const SceneEnvironment &environment, const QString &identifier, std::function<void()> openWindow,
                    QWidget *parent = nullptr);

    const SceneEnvironment &environment() const { return m_environment; }
    RootView *rootView() const { return m_root; }
    // The menu bar's commands.
    AppCommands *commands() const { return m_commands; }

    // Whether the window is one of the main scene, by its identifier.
    static bool isMainWindow(const QWidget *window);
    // What closing this window would lose (its company's unsent work).
    QStringList unsentWork() const;
    // The alert shown before closing this window would lose unsent work.
    QMessageBox *closeAlert() const { return m_closeAlert; }

protected:
    // Closing a window whose company holds unsent work asks first; closing
    // the last main window is quitting, which asks through the quit path.
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Keeps the window, its frame included, within the screen's room left by
    // its panels (on a small screen the composer at the bottom stays visible).
    void fitToScreen();
    bool m_wasShown = false;
    void askBeforeClosing(const QStringList &lines);

    QPointer<QMessageBox> m_closeAlert;
    bool m_closeConfirmed = false;
    SceneEnvironment m_environment;
    RootView *m_root = nullptr;
    AppCommands *m_commands = nullptr;
};

} // namespace velko
