#include "app/views/signin/SignInSupport.h"

#include "app/foundation/service/AppError.h"
#include "app/platform/AccessibilityAnnouncer.h"
#include "app/views/components/AccessibilityHidden.h"

#include <QtCore/QEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QShortcut>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>

#include <algorithm>

namespace velko {

QLabel *signInText(const QString &text, TextStyle style, QWidget *parent, std::optional<QFont::Weight> weight)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    ScaledFont::apply(label, style, weight);
    return label;
}

QPushButton *signInButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    ScaledFont::apply(button, TextStyle::body);
    return button;
}

void useSecondaryColour(QWidget *widget)
{
    QPalette palette = widget->palette();
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text}) {
        QColor colour = palette.color(role);
        colour.setAlphaF(0.6);
        palette.setColor(role, colour);
    }
    widget->setPalette(palette);
}

void useErrorColour(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor(0xD7, 0x26, 0x2E));
    widget->setPalette(palette);
}

void fitSheetToContent(QWidget *sheet)
{
    QLayout *column = sheet->layout();
    column->activate();
    const int width = sheet->minimumWidth();
    const int height =
        column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height();
    sheet->resize(width, height);
}

QLabel *centredWrapping(QLabel *label)
{
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

AppIconView::AppIconView(int side, QWidget *parent) : QWidget(parent)
{
    setFixedSize(side, side);
    hideFromAccessibility(this);
}

void AppIconView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, QColor(0x4C, 0x6E, 0xF5));
    fill.setColorAt(1, QColor(0x7A, 0x3F, 0xD6));
    QPainterPath shape;
    shape.addRoundedRect(box, box.width() * 0.22, box.height() * 0.22);
    painter.fillPath(shape, fill);
    // A "V" drawn as two strokes, so it needs no font.
    QPen pen(Qt::white, box.width() * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const QPointF left(box.left() + box.width() * 0.3, box.top() + box.height() * 0.3);
    const QPointF bottom(box.center().x(), box.top() + box.height() * 0.72);
    const QPointF right(box.left() + box.width() * 0.7, box.top() + box.height() * 0.3);
    painter.drawPolyline(QList<QPointF>{left, bottom, right});
}

SignInColumn::SignInColumn(int width, QWidget *parent) : QWidget(parent), m_width(width)
{
    // Its font follows the text scale, so it hears of every change of it.
    ScaledFont::apply(this, TextStyle::body);
    setFixedWidth(width);
}

void SignInColumn::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        setFixedWidth(int(m_width * std::max(1.0, contentTextScale(this))));
}

QVBoxLayout *centredSignInColumn(QWidget *screen, int width, int minimumSpace)
{
    auto *outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    auto *content = new SignInColumn(width, screen);
    row->addWidget(content);
    row->addStretch(1);
    outer->addLayout(row, 1);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(minimumSpace);
    column->addStretch(1);
    return column;
}

void bindDefaultAction(QPushButton *button)
{
    button->setDefault(true);
    // Owned by the button: it acts while the button is shown and goes with it.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(QKeySequence(key), button);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, button, [button]() {
            if (button->isVisible() && button->isEnabled())
                button->click();
        });
    }
}

QString errorAnnouncement(const AppError &error)
{
    return error.title() + QStringLiteral(". ") + error.message();
}

void announceError(AccessibilityAnnouncer *announcer, const AppError &error)
{
    if (announcer)
        announcer->announce(errorAnnouncement(error), AccessibilityAnnouncer::Priority::normal);
}

} // namespace velko
