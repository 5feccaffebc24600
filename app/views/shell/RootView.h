#pragma once

// RootView: the content of every main window. It follows the sign-in phase
// of the root model's sign-in controller and shows exactly one screen per
// phase; over it, the alert of a failed switch to another company. It tells
// the root model when its window comes on screen and goes away, and gives
// the root model, once, the way to open another main window.

#include "app/auth/AuthPhase.h"
#include "app/views/shell/SceneEnvironment.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

#include <QtWidgets/QMessageBox>
class QVBoxLayout;

namespace velko {

class AppModel;

class RootView : public QWidget
{
    Q_OBJECT
public:
    // `openWindow` opens a new main window (handed to the model on appear).
    RootView(AppModel &model, std::function<void()> openWindow, QWidget *parent = nullptr);
    // The same, with the scene's environment for the ready phase's main window.
    RootView(const SceneEnvironment &scene, std::function<void()> openWindow, QWidget *parent = nullptr);
    ~RootView() override;

    // The screen shown now.
    QWidget *screen() const { return m_screen; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void follow();
    void showSwitchFailure();

    SceneEnvironment m_scene;
    AppModel &m_model;
    std::function<void()> m_openWindow;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_screen = nullptr;
    QString m_shownKey;
    bool m_onScreen = false;
    QPointer<QMessageBox> m_switchAlert;
};

} // namespace velko
