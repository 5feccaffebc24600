#include "app/views/components/AccessibilityHidden.h"

#include <QtCore/QVariant>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QWidget>

namespace velko {

namespace {

constexpr char hiddenProperty[] = "velkoAccessibilityHidden";

class HiddenWidget final : public QAccessibleWidget
{
public:
    explicit HiddenWidget(QWidget *widget) : QAccessibleWidget(widget) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
};

QAccessibleInterface *hiddenFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && widget->property(hiddenProperty).toBool())
        return new HiddenWidget(widget);
    return nullptr;
}

} // namespace

void hideFromAccessibility(QWidget *widget)
{
    static const bool installed = [] {
        QAccessible::installFactory(hiddenFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(hiddenProperty, true);
}

bool isHiddenFromAccessibility(const QWidget *widget)
{
    return widget->property(hiddenProperty).toBool();
}

} // namespace velko
