#include "app/views/shell/FocusedActionPublisher.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

namespace velko {

FocusedActionsWatcher::FocusedActionsWatcher(QObject *parent) : QObject(parent)
{
    connect(qApp, &QApplication::focusChanged, this, &FocusedActionsWatcher::republish);
}

void FocusedActionsWatcher::republish()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this]() {
        m_pending = false;
        emit focusedActionsChanged();
    });
}

} // namespace velko
