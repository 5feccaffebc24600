// Announcements as the screen reader receives them: the event Qt is handed,
// and the accessible label it points at, read through Qt's accessibility API.
#include "app/platform/linux/SystemAccessibilityAnnouncer.h"

#include <gtest/gtest.h>

#include <QtGui/QAccessible>

using velko::AccessibilityAnnouncer;
using velko::SystemAccessibilityAnnouncer;

namespace {

struct Heard
{
    QAccessible::Event type;
    QString name;
    QAccessible::Role role;
    QObject *object;
};

} // namespace

TEST(SystemAccessibilityAnnouncer, UrgentTextsAreAlertsOthersRenameTheLabel)
{
    QList<Heard> heard;
    SystemAccessibilityAnnouncer announcer([&heard](QAccessibleEvent *event) {
        QAccessibleInterface *iface = event->accessibleInterface();
        ASSERT_NE(iface, nullptr);
        heard.append({event->type(), iface->text(QAccessible::Name), iface->role(), event->object()});
    });

    announcer.announce(QStringLiteral("Ada replied"), AccessibilityAnnouncer::Priority::normal);
    announcer.announce(QStringLiteral("Ada needs your approval"), AccessibilityAnnouncer::Priority::high);
    announcer.announce(QString(), AccessibilityAnnouncer::Priority::high);                       // nothing to say
    announcer.announce(QStringLiteral("Ada replied"), AccessibilityAnnouncer::Priority::normal); // said again

    ASSERT_EQ(heard.size(), 3);
    EXPECT_EQ(heard[0].type, QAccessible::NameChanged);
    EXPECT_EQ(heard[0].name, QStringLiteral("Ada replied"));
    EXPECT_EQ(heard[0].role, QAccessible::StaticText);
    EXPECT_EQ(heard[1].type, QAccessible::Alert);
    EXPECT_EQ(heard[1].name, QStringLiteral("Ada needs your approval"));
    EXPECT_EQ(heard[1].role, QAccessible::AlertMessage);
    EXPECT_EQ(heard[2].type, QAccessible::NameChanged);
    for (const Heard &h : heard)
        EXPECT_EQ(h.object, announcer.label());

    // A screen reader that asks for the label finds the last text, under the application.
    QAccessibleInterface *label = QAccessible::queryAccessibleInterface(announcer.label());
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isValid());
    EXPECT_EQ(label->text(QAccessible::Name), QStringLiteral("Ada replied"));
    EXPECT_EQ(label->parent(), QAccessible::queryAccessibleInterface(QCoreApplication::instance()));
    EXPECT_TRUE(label->state().readOnly);
}

TEST(SystemAccessibilityAnnouncer, WithoutAScreenReaderAnnouncingIsHarmless)
{
    // Offscreen, no assistive technology listens: Qt drops the events.
    for (int i = 0; i < 3; ++i) {
        SystemAccessibilityAnnouncer announcer;
        announcer.announce(QStringLiteral("Stopped"), AccessibilityAnnouncer::Priority::normal);
        announcer.announce(QStringLiteral("The run is paused"), AccessibilityAnnouncer::Priority::high);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(announcer.label())->text(QAccessible::Name),
                  QStringLiteral("The run is paused"));
    }
}
