#pragma once

#include "app/views/shell/SceneEnvironment.h"

#include <QtWidgets/QMainWindow>

namespace velko {

// The top-level window of the main scene. Its content (sidebar, detail,
// inspector) is filled in by the shell views.
class MainSceneWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainSceneWindow(const SceneEnvironment &environment, QWidget *parent = nullptr);

    const SceneEnvironment &environment() const { return m_environment; }

private:
    SceneEnvironment m_environment;
};

} // namespace velko
