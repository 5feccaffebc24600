#include "app/views/components/ScaledFont.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace velko {

namespace {

constexpr char scaleProperty[] = "velkoContentTextScale";

// Keeps one widget's font in step with its scale.
class ScaledFontBinding final : public QObject
{
public:
    ScaledFontBinding(QWidget *widget, TextStyle style, std::optional<QFont::Weight> weight,
                      std::optional<FontDesign> design)
        : QObject(widget), m_widget(widget), m_style(style), m_weight(weight), m_design(design)
    {
        setObjectName(QStringLiteral("ScaledFontBinding"));
        widget->installEventFilter(this);
        refresh();
    }

    void refresh()
    {
        if (m_widget)
            m_widget->setFont(ScaledFont::font(m_style, contentTextScale(m_widget), m_weight, m_design));
    }

    void set(TextStyle style, std::optional<QFont::Weight> weight, std::optional<FontDesign> design)
    {
        m_style = style;
        m_weight = weight;
        m_design = design;
        refresh();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::ParentChange)
            refresh();
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    TextStyle m_style;
    std::optional<QFont::Weight> m_weight;
    std::optional<FontDesign> m_design;
};

ScaledFontBinding *bindingOf(QWidget *widget)
{
    return widget->findChild<ScaledFontBinding *>(QStringLiteral("ScaledFontBinding"), Qt::FindDirectChildrenOnly);
}

} // namespace

double textStylePointSize(TextStyle style)
{
    // The usual desktop ramp, relative to a body text of 13 points.
    double ramp = 13;
    switch (style) {
    case TextStyle::largeTitle:
        ramp = 26;
        break;
    case TextStyle::title:
        ramp = 22;
        break;
    case TextStyle::title2:
        ramp = 17;
        break;
    case TextStyle::title3:
        ramp = 15;
        break;
    case TextStyle::headline:
        ramp = 13;
        break;
    case TextStyle::subheadline:
        ramp = 11;
        break;
    case TextStyle::body:
        ramp = 13;
        break;
    case TextStyle::callout:
        ramp = 12;
        break;
    case TextStyle::footnote:
        ramp = 10;
        break;
    case TextStyle::caption:
        ramp = 10;
        break;
    case TextStyle::caption2:
        ramp = 10;
        break;
    }
    double body = QApplication::font().pointSizeF();
    if (body <= 0)
        body = 10;
    return body * ramp / 13;
}

double contentTextScale(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(scaleProperty);
        if (value.isValid())
            return value.toDouble();
    }
    return 1.0;
}

void setContentTextScale(QWidget *widget, double scale)
{
    widget->setProperty(scaleProperty, scale);
    if (ScaledFontBinding *own = bindingOf(widget))
        own->refresh();
    for (ScaledFontBinding *binding : widget->findChildren<ScaledFontBinding *>(QStringLiteral("ScaledFontBinding")))
        binding->refresh();
}

QFont ScaledFont::font(TextStyle style, double scale, std::optional<QFont::Weight> weight,
                       std::optional<FontDesign> design)
{
    QFont font = QApplication::font();
    switch (design.value_or(FontDesign::standard)) {
    case FontDesign::monospaced:
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        break;
    case FontDesign::serif:
        font.setFamilies({QStringLiteral("serif")});
        font.setStyleHint(QFont::Serif);
        break;
    case FontDesign::rounded:
    case FontDesign::standard:
        break;
    }
    font.setPointSizeF(textStylePointSize(style) * scale);
    font.setWeight(weight.value_or(style == TextStyle::headline ? QFont::DemiBold : QFont::Normal));
    return font;
}

void ScaledFont::apply(QWidget *widget, TextStyle style, std::optional<QFont::Weight> weight,
                       std::optional<FontDesign> design)
{
    if (ScaledFontBinding *binding = bindingOf(widget))
        binding->set(style, weight, design);
    else
        new ScaledFontBinding(widget, style, weight, design);
}

} // namespace velko
