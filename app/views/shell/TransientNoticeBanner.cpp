#include "app/views/shell/TransientNoticeBanner.h"

#include "app/platform/AccessibilityAnnouncer.h"

#include "sdk/core/async/Sleep.h"

#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

namespace velko {

std::function<bool()> TransientNoticeBanner::screenReaderIsActive = []() { return QAccessible::isActive(); };

TransientNoticeBanner::TransientNoticeBanner(WorkspaceNotice notice, std::function<void()> dismiss,
                                             AccessibilityAnnouncer *announcer, QWidget *parent)
    : QWidget(parent), m_notice(std::move(notice)), m_dismiss(std::move(dismiss)), m_announcer(announcer)
{
    setObjectName(QStringLiteral("TransientNoticeBanner"));
    setMaximumWidth(560);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    auto *column = new QVBoxLayout();
    column->setSpacing(2);
    auto *title = new QLabel(m_notice.title, this);
    title->setObjectName(QStringLiteral("noticeTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    auto *message = new QLabel(m_notice.message, this);
    message->setObjectName(QStringLiteral("noticeMessage"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    QPalette secondary = message->palette();
    QColor text = secondary.color(QPalette::WindowText);
    text.setAlphaF(0.65);
    secondary.setColor(QPalette::WindowText, text);
    message->setPalette(secondary);
    column->addWidget(title);
    column->addWidget(message);
    row->addLayout(column, 1);
    m_close = new QToolButton(this);
    m_close->setText(QStringLiteral("✕"));
    m_close->setAutoRaise(true);
    m_close->setMinimumSize(28, 28);
    //: Accessible label of the button that closes a notice banner.
    m_close->setAccessibleName(tr("Dismiss"));
    m_close->setToolTip(tr("Dismiss"));
    connect(m_close, &QToolButton::clicked, this, [this]() {
        if (m_dismiss)
            m_dismiss();
    });
    row->addWidget(m_close, 0, Qt::AlignTop);
    m_life = vrax::spawn(lifeTask(QPointer<TransientNoticeBanner>(this)));
}

TransientNoticeBanner::~TransientNoticeBanner()
{
    m_life.cancel();
}

vrax::Task<> TransientNoticeBanner::lifeTask(QPointer<TransientNoticeBanner> self)
{
    if (!self)
        co_return;
    if (self->m_announcer)
        self->m_announcer->announce(self->m_notice.title + QStringLiteral(". ") + self->m_notice.message,
                                    AccessibilityAnnouncer::Priority::normal);
    co_await vrax::sleep(showFor, vrax::ClockKind::continuous);
    while (self) {
        if (!self->m_hovered) {
            if (!(screenReaderIsActive && screenReaderIsActive()) && self->m_dismiss)
                self->m_dismiss();
            co_return;
        }
        co_await vrax::sleep(recheckEvery, vrax::ClockKind::continuous);
    }
}

void TransientNoticeBanner::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
}

void TransientNoticeBanner::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
}

void TransientNoticeBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(shape, palette().color(QPalette::Window));
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.12);
    painter.setPen(border);
    painter.drawPath(shape);
}

} // namespace velko
