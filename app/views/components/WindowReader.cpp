#include "app/views/components/WindowReader.h"

#include <QtCore/QEvent>

namespace velko {

WindowReader::WindowReader(Found found, QWidget *parent) : QWidget(parent), m_found(std::move(found))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    watchAncestors();
    check();
}

bool WindowReader::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        watchAncestors();
        check();
        break;
    case QEvent::Close:
        // A closed window no longer hosts the view.
        if (watched == window() && m_window) {
            m_window.clear();
            if (m_found)
                m_found(nullptr);
        }
        break;
    case QEvent::Show:
        if (watched == window() && parentWidget())
            check();
        break;
    default:
        break;
    }
    return false;
}

void WindowReader::watchAncestors()
{
    for (const QPointer<QWidget> &w : std::as_const(m_watched)) {
        if (w)
            w->removeEventFilter(this);
    }
    m_watched.clear();
    for (QWidget *w = this; w; w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.append(w);
    }
}

void WindowReader::check()
{
    // A widget without a parent is its own window: the reader then has none.
    QWidget *top = parentWidget() ? window() : nullptr;
    if (m_hasReported && top == m_window)
        return;
    report(top);
}

void WindowReader::report(QWidget *window)
{
    m_window = window;
    m_hasReported = true;
    if (m_found)
        m_found(window);
}

} // namespace velko
