#include "app/views/markdown/MessageMenu.h"

namespace velko {

ClosureMenuItem::ClosureMenuItem(const QString &title, std::function<void()> handler,
                                 std::function<bool()> availability, QObject *parent)
    : QAction(title, parent), m_handler(std::move(handler)), m_availability(std::move(availability))
{
    revalidate();
    connect(this, &QAction::triggered, this, &ClosureMenuItem::run);
}

void ClosureMenuItem::revalidate()
{
    setEnabled(!m_availability || m_availability());
}

void ClosureMenuItem::run()
{
    if (m_availability && !m_availability())
        return;
    if (m_handler)
        m_handler();
}

} // namespace velko
