#include "app/platform/linux/SystemAccessibilityAnnouncer.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAccessible>
#include <QtGui/QAccessibleObject>

namespace velko {

namespace {

// The accessible side of the announcement label: a leaf of the application
// whose name is the text last announced, shown as an alert while that text is
// urgent.
class AnnouncementLabel final : public QAccessibleObject
{
public:
    explicit AnnouncementLabel(QObject *object) : QAccessibleObject(object) {}

    void announce(const QString &text, bool urgent)
    {
        m_text = text;
        m_urgent = urgent;
    }

    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? m_text : QString(); }
    QAccessible::Role role() const override { return m_urgent ? QAccessible::AlertMessage : QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        return s;
    }

private:
    QString m_text;
    bool m_urgent = false;
};

} // namespace

SystemAccessibilityAnnouncer::SystemAccessibilityAnnouncer(Dispatch dispatch)
    : m_dispatch(std::move(dispatch)), m_label(new QObject), m_accessible(nullptr)
{
    if (!m_dispatch)
        m_dispatch = [](QAccessibleEvent *event) { QAccessible::updateAccessibility(event); };
    m_label->setObjectName(QStringLiteral("announcements"));
    m_accessible = new AnnouncementLabel(m_label);
    QAccessible::registerAccessibleInterface(m_accessible);
}

SystemAccessibilityAnnouncer::~SystemAccessibilityAnnouncer()
{
    delete m_label;
}

void SystemAccessibilityAnnouncer::announce(const QString &text, Priority priority)
{
    if (text.isEmpty())
        return;
    auto *label = static_cast<AnnouncementLabel *>(m_accessible);
    const bool urgent = priority == Priority::high;
    label->announce(text, urgent);
    QAccessibleEvent event(label, urgent ? QAccessible::Alert : QAccessible::NameChanged);
    m_dispatch(&event);
}

} // namespace velko
