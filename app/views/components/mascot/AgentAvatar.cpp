#include "app/views/components/mascot/AgentAvatar.h"

#include "app/views/components/AccessibilityHidden.h"
#include "app/views/components/mascot/DropDynamics.h"
#include "app/views/components/mascot/MascotFrame.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace velko {

namespace {

constexpr double animatedMinimum = 40;
constexpr double moodMinimum = 24;

QColor colour(const MascotRGBA &c)
{
    return QColor::fromRgbF(float(c.r / 255.0), float(c.g / 255.0), float(c.b / 255.0), float(c.a));
}

qint64 monotonicMilliseconds()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

double quantised(qint64 elapsedMs)
{
    return std::floor(std::max<qint64>(0, elapsedMs) / 1000.0 * 12) / 12;
}

} // namespace

DropLook makeDropLook(const AgentFace &face, bool isDark)
{
    const DropIdentityLook identity = identityLook(face, isDark);
    const MascotPalette<MascotRGBA> &p = identity.palette;
    DropLook look;
    look.palette = MascotPalette<QColor>{colour(p.ink),     colour(p.paper),  colour(p.inkSoft), colour(p.accentSoft),
                                         colour(p.accent),  colour(p.danger), colour(p.success), colour(p.warning),
                                         colour(p.userInk), colour(p.shadow)};
    look.discTop = colour(identity.discTop);
    look.discBot = colour(identity.discBot);
    look.mark = identity.mark;
    look.genome = dropGenome(face);
    if (look.genome) {
        look.signaturePose = look.genome->signaturePose;
        look.restTime = 0.5 / look.genome->clamped().motion.tempo;
    }
    if (face.usesPlainLook()) {
        look.palette.ink = isDark ? QColor(236, 236, 239) : QColor(24, 24, 27);
        look.palette.paper = isDark ? QColor(31, 31, 35) : QColor(244, 244, 245);
        look.palette.shadow = QColor::fromRgbF(0, 0, 0, 0.16f);
        look.discTop = look.palette.paper;
        look.discBot = look.palette.paper;
        look.mark.reset();
    }
    return look;
}

void paintDropCanvas(QPainter &painter, const QRectF &rect, const DropLook &look, MascotAction action, double t,
                     const std::optional<Affect> &affect, double displayScale)
{
    const double side = std::min(rect.width(), rect.height());
    if (!(side > 0))
        return;
    painter.save();
    painter.translate(rect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, side, side));
    painter.setClipPath(circle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.discBot);
    painter.drawEllipse(QRectF(0, 0, side, side));
    const double top = 0.92 * side;
    painter.setBrush(look.discTop);
    painter.drawEllipse(QRectF(side / 2 - top / 2, side / 2 - 0.04 * side - top / 2, top, top));

    const double cell = side / mascotGridSize;
    const double scale = std::max(displayScale, 1.0);
    const DropDynamics dynamics = dropDynamics(action, look.genome, affect, t);

    // Runs of cells of one colour become one path, filled in drawing order.
    std::optional<QColor> pending;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const auto flush = [&] {
        if (pending)
            painter.fillPath(path, *pending);
    };
    const auto snap = [&](double v) { return std::round(v * scale) / scale; };
    drawFrame(action, t * dynamics.rate, look.palette, look.mark, dynamics, [&](int column, int row, const QColor &c) {
        if (!pending || *pending != c) {
            flush();
            path = QPainterPath();
            path.setFillRule(Qt::WindingFill);
            pending = c;
        }
        const double x0 = snap(cell * column), y0 = snap(cell * row);
        const double x1 = snap(cell * (column + 1)), y1 = snap(cell * (row + 1));
        path.addRect(QRectF(QPointF(x0, y0), QPointF(x1, y1)));
    });
    flush();
    painter.restore();
}

AgentAvatar::AgentAvatar(const std::optional<AgentFace> &face, double size, QWidget *parent)
    : QWidget(parent), m_face(face), m_size(size), m_clock(monotonicMilliseconds), m_activeSince(m_clock()),
      m_frames(new QTimer(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    setFixedSize(sizeHint());
    hideFromAccessibility(this);
    m_frames->setInterval(1000 / 12);
    connect(m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

QSize AgentAvatar::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return QSize(side, side);
}

void AgentAvatar::setFace(const std::optional<AgentFace> &face)
{
    if (face == m_face)
        return;
    m_face = face;
    updateTimer();
    update();
}

void AgentAvatar::setAvatarSize(double size)
{
    m_size = size;
    setFixedSize(sizeHint());
    if (m_size < animatedMinimum)
        m_hoveredSince.reset();
    updateTimer();
    update();
}

void AgentAvatar::setActive(bool active)
{
    if (active == m_isActive)
        return;
    m_isActive = active;
    if (active)
        m_activeSince = m_clock();
    updateTimer();
    update();
}

void AgentAvatar::setAffect(const std::optional<Affect> &affect)
{
    if (affect == m_affect)
        return;
    m_affect = affect;
    update();
}

void AgentAvatar::setReduceMotion(bool reduce)
{
    if (reduce == m_reduceMotion)
        return;
    m_reduceMotion = reduce;
    updateTimer();
    update();
}

void AgentAvatar::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
    m_activeSince = m_clock();
}

AgentAvatar::Presentation AgentAvatar::presentation() const
{
    Presentation p;
    if (!m_face)
        return p;
    p.affect = m_size < moodMinimum ? std::nullopt : m_affect;
    const bool mayAnimate = m_size >= animatedMinimum && !m_reduceMotion;
    if (mayAnimate && m_isActive) {
        p.animates = true;
        p.t = quantised(m_clock() - m_activeSince);
    } else if (mayAnimate && m_hoveredSince) {
        p.animates = true;
        p.action = makeDropLook(*m_face, isDark()).signaturePose;
        p.t = quantised(m_clock() - *m_hoveredSince);
    } else {
        p.t = makeDropLook(*m_face, isDark()).restTime;
    }
    return p;
}

bool AgentAvatar::isDark() const
{
    return palette().color(QPalette::Window).lightness() < 128;
}

void AgentAvatar::updateTimer()
{
    const bool animates = m_face && m_size >= animatedMinimum && !m_reduceMotion && (m_isActive || m_hoveredSince);
    if (animates && isVisible()) {
        if (!m_frames->isActive())
            m_frames->start();
    } else {
        m_frames->stop();
    }
}

void AgentAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min<double>(m_size, std::min(width(), height()));
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    if (!m_face) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Midlight));
        painter.drawEllipse(square);
        return;
    }
    const Presentation p = presentation();
    paintDropCanvas(painter, square, makeDropLook(*m_face, isDark()), p.action, p.t, p.affect, devicePixelRatioF());
}

void AgentAvatar::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (m_size >= animatedMinimum) {
        m_hoveredSince = m_clock();
        updateTimer();
        update();
    }
}

void AgentAvatar::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (m_size >= animatedMinimum) {
        m_hoveredSince.reset();
        updateTimer();
        update();
    }
}

void AgentAvatar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace velko

namespace velko {

bool AgentAvatar::isAnimating() const
{
    return m_frames->isActive();
}

void AgentAvatar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void AgentAvatar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_frames->stop();
}

} // namespace velko
