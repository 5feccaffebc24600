// The agent's avatar: when it animates, what it plays, the look of the head
// agent and the pixels of a frame.
#include "app/views/components/mascot/AgentAvatar.h"

#include "sdk/core/JSONReader.h"

#include <QtGui/QAccessible>
#include <QtGui/QEnterEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace velko;

namespace {

AgentFace face(const char *ui = nullptr, bool head = false)
{
    AgentFace f;
    f.agentId = QStringLiteral("123e4567-e89b-12d3-a456-426614174000");
    if (ui)
        f.ui = vrax::parseJSON(QByteArray(ui)).asObject();
    f.isHeadAgent = head;
    return f;
}

struct Clock
{
    qint64 now = 1000;
    std::function<qint64()> function()
    {
        return [this] { return now; };
    }
};

void hover(AgentAvatar &avatar, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&avatar, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&avatar, &leave);
    }
}

} // namespace

TEST(AgentAvatar, AnimatesOnlyWhenLargeActiveOrHoveredAndMotionAllowed)
{
    Clock clock;
    AgentAvatar avatar(face(R"({"drop_genome": {"archetype": "communicator"}})"), 56);
    avatar.setClock(clock.function());
    avatar.show();
    EXPECT_FALSE(avatar.presentation().animates);
    EXPECT_FALSE(avatar.isAnimating());

    avatar.setActive(true);
    clock.now += 1000 + 50;
    EXPECT_TRUE(avatar.isAnimating());
    AgentAvatar::Presentation p = avatar.presentation();
    EXPECT_TRUE(p.animates);
    EXPECT_EQ(p.action, MascotAction::idle);
    EXPECT_DOUBLE_EQ(p.t, 1.0) << "quantised to twelfths";

    // Hovering an active avatar keeps the idle animation.
    hover(avatar, true);
    EXPECT_EQ(avatar.presentation().action, MascotAction::idle);
    hover(avatar, false);

    // Off and on again starts from the beginning.
    avatar.setActive(false);
    avatar.setActive(true);
    EXPECT_DOUBLE_EQ(avatar.presentation().t, 0);

    // Hovered while idle: the signature pose from the moment of entering.
    avatar.setActive(false);
    hover(avatar, true);
    clock.now += 450;
    p = avatar.presentation();
    EXPECT_EQ(p.action, MascotAction::wave);
    EXPECT_DOUBLE_EQ(p.t, 5.0 / 12);
    hover(avatar, false);
    EXPECT_FALSE(avatar.presentation().animates);

    avatar.setReduceMotion(true);
    avatar.setActive(true);
    hover(avatar, true);
    EXPECT_FALSE(avatar.presentation().animates);
    EXPECT_FALSE(avatar.isAnimating());
}

TEST(AgentAvatar, SmallAvatarsStayStillAndIgnoreTheMood)
{
    AgentAvatar small(face(), 32);
    small.setActive(true);
    hover(small, true);
    EXPECT_FALSE(small.presentation().animates);
    EXPECT_FALSE(small.isHovered());

    AgentAvatar tiny(face(), 20);
    tiny.setAffect(Affect{1, 1});
    EXPECT_EQ(tiny.presentation().affect, std::nullopt);
    AgentAvatar big(face(), 24);
    big.setAffect(Affect{1, 1});
    EXPECT_EQ(big.presentation().affect, (Affect{1, 1}));

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&big);
    ASSERT_TRUE(accessible);
    EXPECT_TRUE(accessible->state().invisible) << "hidden from assistive technologies";
}

TEST(AgentAvatar, StillTimeFollowsTheTempo)
{
    EXPECT_DOUBLE_EQ(AgentAvatar(face(), 56).presentation().t, 0.5 / dropGenome(face())->clamped().motion.tempo);
    const AgentFace tempo = face(R"({"drop_genome": {"archetype": "builder", "motion": {"tempo": 1.25}}})");
    EXPECT_DOUBLE_EQ(AgentAvatar(tempo, 56).presentation().t, 0.4);
    const AgentFace head = face(nullptr, true);
    EXPECT_DOUBLE_EQ(AgentAvatar(head, 56).presentation().t, 0.5);
    EXPECT_EQ(makeDropLook(head, false).signaturePose, MascotAction::wave);
}

TEST(AgentAvatar, PlainHeadAgentLook)
{
    const DropLook light = makeDropLook(face(nullptr, true), false);
    EXPECT_EQ(light.palette.ink, QColor(24, 24, 27));
    EXPECT_EQ(light.palette.paper, QColor(244, 244, 245));
    EXPECT_EQ(light.discTop, light.discBot);
    EXPECT_FALSE(light.mark);
    EXPECT_FALSE(light.genome);
    EXPECT_EQ(makeDropLook(face(nullptr, true), true).palette.ink, QColor(236, 236, 239));

    const DropLook own = makeDropLook(face(), false);
    EXPECT_TRUE(own.mark);
    EXPECT_NE(own.discTop, own.discBot);
}

TEST(AgentAvatar, FramesDrawCellsOnWholeDevicePixels)
{
    const DropLook look = makeDropLook(face(), false);
    for (double scale : {1.0, 2.0}) {
        QImage image(QSize(56, 56) * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            paintDropCanvas(painter, QRectF(0, 0, 56, 56), look, MascotAction::idle, look.restTime, std::nullopt,
                            scale);
        }
        // The body's ink at the centre bottom, the disc at the top, nothing outside the circle.
        const auto at = [&](double x, double y) { return image.pixelColor(int(x * scale), int(y * scale)); };
        const double cell = 56.0 / 24;
        EXPECT_EQ(at(12.5 * cell, 19.5 * cell).rgb(), look.palette.ink.rgb()) << scale;
        EXPECT_EQ(at(28, 6).rgb(), look.discTop.rgb()) << scale;
        EXPECT_EQ(at(1, 1).alpha(), 0) << scale;
    }

    // Without a face: a plain circle, whatever the activity.
    AgentAvatar none(std::nullopt, 56);
    none.setActive(true);
    EXPECT_FALSE(none.presentation().animates);
    const QColor centre = none.grab().toImage().pixelColor(28, 28);
    const QColor fill = none.palette().color(QPalette::Midlight);
    EXPECT_NEAR(centre.red(), fill.red(), 2);
    EXPECT_NEAR(centre.green(), fill.green(), 2);
    EXPECT_NEAR(centre.blue(), fill.blue(), 2);
}
