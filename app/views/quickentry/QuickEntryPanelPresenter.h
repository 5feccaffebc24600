#pragma once

// The floating panel quick entry shows in: a window of its own (no parent),
// titled "Quick Message", kept above the other windows and left out of the
// task bar. It is made on the first show and kept; each show places it on the
// screen of the pointer (where the person left it, when it still fits there),
// brings it forward with the keyboard in the message editor, and closes it on
// Escape and when the application stops being the active one, unless a
// dialog of ours (the file picker, an alert) is open.
//
//   velko::QuickEntryPanelPresenter presenter(model->quickEntry(), model->preferences().get());
//   model->quickEntry()->onPresent = [&presenter] { presenter.show(); };
//
// Main thread only.

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>

#include <memory>
#include <optional>

class QWidget;

namespace velko {

class Preferences;
class QuickEntryController;
class QuickEntryView;

class QuickEntryPanelPresenter : public QObject
{
    Q_OBJECT

public:
    // The content width at text scale 1 and its least.
    static constexpr int contentWidth = 560;
    static constexpr int minimumContentWidth = 460;

    QuickEntryPanelPresenter(std::shared_ptr<QuickEntryController> controller, Preferences *preferences,
                             QObject *parent = nullptr);
    ~QuickEntryPanelPresenter() override;

    void show();
    // Escape and the view's close request.
    void dismiss();
    // Closes the panel unless a dialog of ours is open.
    void closeIfIdle();

    QWidget *panel() const { return m_panel; }
    QuickEntryView *view() const { return m_view; }

private:
    double textScale() const;
    void place();
    void panelClosed();

    std::shared_ptr<QuickEntryController> m_controller;
    Preferences *m_preferences;
    QPointer<QWidget> m_panel;
    QuickEntryView *m_view = nullptr;
    std::optional<QRect> m_placedFrame;
};

} // namespace velko
