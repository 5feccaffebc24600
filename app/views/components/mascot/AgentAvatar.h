#pragma once

// The round picture of an agent: its mascot, a pixel-art drop in the agent's
// own colours with its identity mark, on a two-tone disc. A small or idle
// avatar is a still picture; from 40 points up the mascot breathes and blinks
// while the agent is active, and plays the agent's signature pose while the
// pointer rests on it, never with reduced motion. Below 24 points the mood is
// ignored. Hidden from assistive technologies.
//
//   auto *avatar = new velko::AgentAvatar(face, 56, row);
//   avatar->setActive(run.isActive);
//   avatar->setAffect(tracker->affect());

#include "app/agents/mascot/AgentFace.h"
#include "app/agents/mascot/DropAffectTracker.h"

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QPainter;
class QTimer;

namespace velko {

// The look of one agent's mascot in one appearance.
struct DropLook
{
    MascotPalette<QColor> palette;
    QColor discTop;
    QColor discBot;
    std::optional<DropIdentityMark> mark;
    std::optional<DropGenome> genome;
    double restTime = 0.5; // when a still avatar is drawn
    MascotAction signaturePose = MascotAction::wave;
};

DropLook makeDropLook(const AgentFace &face, bool isDark);

// Draws one frame of the mascot into a square of side min(w, h) anchored at
// the rectangle's top-left corner, clipped to a circle, with cells snapped to
// device pixels at `displayScale`.
void paintDropCanvas(QPainter &painter, const QRectF &rect, const DropLook &look, MascotAction action, double t,
                     const std::optional<Affect> &affect, double displayScale);

class AgentAvatar : public QWidget
{
    Q_OBJECT

public:
    AgentAvatar(const std::optional<AgentFace> &face, double size, QWidget *parent = nullptr);

    void setFace(const std::optional<AgentFace> &face);
    const std::optional<AgentFace> &face() const { return m_face; }
    double avatarSize() const { return m_size; }
    void setAvatarSize(double size);
    bool isActive() const { return m_isActive; }
    // Turning active on restarts the idle animation from its beginning.
    void setActive(bool active);
    void setAffect(const std::optional<Affect> &affect);
    // The person's reduce-motion setting.
    void setReduceMotion(bool reduce);
    bool isHovered() const { return m_hoveredSince.has_value(); }
    // Whether frames are being requested (at most twelve a second).
    bool isAnimating() const;

    // What the avatar draws now.
    struct Presentation
    {
        MascotAction action = MascotAction::idle;
        double t = 0;          // before the dynamics' rate
        bool animates = false; // frames follow the clock
        std::optional<Affect> affect;
    };
    Presentation presentation() const;

    // The clock in milliseconds (monotonic); tests set their own.
    void setClock(std::function<qint64()> clock);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTimer();
    bool isDark() const;

    std::optional<AgentFace> m_face;
    double m_size;
    bool m_isActive = false;
    std::optional<Affect> m_affect;
    bool m_reduceMotion = false;
    std::function<qint64()> m_clock;
    qint64 m_activeSince;
    std::optional<qint64> m_hoveredSince;
    QTimer *m_frames;
};

} // namespace velko
