#pragma once

// Tells a view which window hosts it, so that a feature can act on that
// window (present a dialog on it, capture it, watch it). Placed among the
// view's children, it calls `found` each time it enters or leaves a window,
// and only then: with the new top-level window, or null once it has none
// (taken out of its window, or the window was closed; shown again, the
// window is reported again).
//
//   new velko::WindowReader([this](QWidget *window) { m_window = window; }, this);

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

namespace velko {

class WindowReader : public QWidget
{
    Q_OBJECT

public:
    using Found = std::function<void(QWidget *window)>;

    explicit WindowReader(Found found, QWidget *parent = nullptr);

    // Replaces the action without reporting.
    void setFound(Found found) { m_found = std::move(found); }
    // The window last reported, or null.
    QWidget *reportedWindow() const { return m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchAncestors();
    void check();
    void report(QWidget *window);

    Found m_found;
    QPointer<QWidget> m_window;
    bool m_hasReported = false;
    QList<QPointer<QWidget>> m_watched;
};

} // namespace velko
