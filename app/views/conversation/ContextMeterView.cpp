#include "app/views/conversation/ContextMeterView.h"

#include "app/views/components/AccessibilityHidden.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/conversation/ConversationSymbolLabel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace velko {

namespace {

constexpr int contextMeterBarWidth = 120;
constexpr int contextMeterSpacing = 8;

} // namespace

QString ContextMeterView::explanation()
{
    return QCoreApplication::translate("ContextMeterView",
                                       "How much of the conversation the agent is holding in memory right now. When "
                                       "the bar fills up, the agent compresses older messages.");
}

QColor ContextMeterView::tint(qint64 percent, const QPalette &palette)
{
    if (percent >= 90)
        return QColor(0xE5, 0x39, 0x35);
    if (percent >= 70)
        return QColor(0xF5, 0x7C, 0x00);
    return palette.color(QPalette::Highlight);
}

ContextMeterView::ContextMeterView(const SessionContext &context, QWidget *parent)
    : QAbstractButton(parent), m_text(new QLabel(this)), m_bar(new QProgressBar(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(contextMeterSpacing);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    ScaledFont::apply(m_text, TextStyle::caption);
    useConversationSecondaryColour(m_text, this);
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(contextMeterBarWidth);
    m_bar->setFixedHeight(6);
    m_bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    hideFromAccessibility(m_bar);
    row->addWidget(m_text);
    row->addWidget(m_bar);
    row->addStretch(1);
    setCursor(Qt::PointingHandCursor);
    setToolTip(explanation());
    setAccessibleDescription(explanation());
    connect(this, &QAbstractButton::clicked, this, &ContextMeterView::toggleExplanation);
    setContext(context);
}

void ContextMeterView::setContext(const SessionContext &context)
{
    m_context = context;
    refresh();
}

QString ContextMeterView::shownText() const
{
    return m_text->text();
}

void ContextMeterView::refresh()
{
    const QLocale locale;
    const auto reading = m_context.reading();
    m_long = SessionContext::headerLabel(reading, false, locale);
    m_short = SessionContext::headerLabel(reading, true, locale);
    setAccessibleName(m_long);
    if (const auto *full = std::get_if<SessionContext::Full>(&reading)) {
        m_bar->setValue(int(std::clamp<qint64>(full->percent, 0, 100)));
        QPalette palette = m_bar->palette();
        palette.setColor(QPalette::Highlight, tint(full->percent, this->palette()));
        m_bar->setPalette(palette);
        m_bar->show();
    } else {
        m_bar->hide();
    }
    chooseForm();
    updateGeometry();
}

int ContextMeterView::rowWidth(const QString &text) const
{
    int width = QFontMetrics(m_text->font()).horizontalAdvance(text);
    if (!m_bar->isHidden())
        width += contextMeterSpacing + contextMeterBarWidth;
    return width;
}

void ContextMeterView::chooseForm()
{
    m_text->setText(rowWidth(m_long) <= width() || width() == 0 ? m_long : m_short);
}

QSize ContextMeterView::sizeHint() const
{
    return QSize(rowWidth(m_long), std::max(QFontMetrics(m_text->font()).height(), 6));
}

QSize ContextMeterView::minimumSizeHint() const
{
    return QSize(rowWidth(m_short), std::max(QFontMetrics(m_text->font()).height(), 6));
}

void ContextMeterView::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    chooseForm();
}

void ContextMeterView::paintEvent(QPaintEvent *)
{
    // The children draw the meter; the button itself is transparent.
}

void ContextMeterView::toggleExplanation()
{
    if (m_explains && m_popup) {
        m_popup->close();
        return;
    }
    if (!m_popup) {
        m_popup = new QFrame(this, Qt::Popup);
        m_popup->setFrameShape(QFrame::StyledPanel);
        auto *layout = new QVBoxLayout(m_popup);
        layout->setContentsMargins(14, 14, 14, 14);
        auto *label = new QLabel(explanation(), m_popup);
        label->setWordWrap(true);
        label->setFixedWidth(280);
        ScaledFont::apply(label, TextStyle::callout);
        layout->addWidget(label);
        m_popup->installEventFilter(this);
    }
    m_explains = true;
    m_popup->adjustSize();
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
}

bool ContextMeterView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_popup && event->type() == QEvent::Hide)
        m_explains = false;
    return QAbstractButton::eventFilter(watched, event);
}

} // namespace velko
