#pragma once

#include <QtWidgets/QMainWindow>

namespace velko {

// The top-level window of the main scene. Its content (sidebar, detail,
// inspector) is filled in by the shell views.
class MainSceneWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainSceneWindow(QWidget *parent = nullptr);
};

} // namespace velko
