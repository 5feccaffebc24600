// The symbol painter: every symbol name the views show has a glyph of its own.
#include "app/views/components/SymbolIcon.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

namespace {

QImage renderSymbolForTest(const QString &name)
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    velko::paintSymbol(painter, QRectF(0, 0, 32, 32), name, QColor(0x20, 0x20, 0x20));
    painter.end();
    return image;
}

} // namespace

// A name without a glyph draws a bare ring (filled for ".fill"); each name the
// views pass must draw something else, so a new name left without a glyph shows
// up here instead of as an empty circle on screen.
TEST(SymbolIcon, EveryNameTheViewsUseHasAGlyph)
{
    const char *const names[] = {
        // sidebar and its top items
        "building.2", "building.2.fill", "hand.raised", "hand.raised.fill", "person.crop.circle",
        "person.crop.circle.fill", "gearshape.fill", "folder", "archivebox", "square.and.pencil", "pencil", "trash",
        "pin", "pin.slash", "envelope", "envelope.badge", "envelope.open", "plus", "chevron.right", "chevron.down",
        "line.3.horizontal.decrease.circle", "line.3.horizontal.decrease.circle.fill", "bubble", "magnifyingglass",
        // consent page, inspector, transcript, composer, conversation
        "doc", "doc.text", "doc.text.magnifyingglass", "server.rack", "bubble.left.and.text.bubble.right",
        "text.bubble", "questionmark.bubble", "text.badge.xmark", "flag", "ellipsis.circle", "stop.circle",
        "info.circle", "checklist", "desktopcomputer", "calendar", "repeat", "clock", "clock.badge.xmark",
        "clock.badge.exclamationmark", "hourglass", "eye", "link", "shield", "checkmark.shield",
        "shield.lefthalf.filled", "macwindow.badge.plus", "tray.and.arrow.up", "circle.dotted",
        "bolt.horizontal.circle", "moon.zzz", "arrow.down", "arrow.up.circle", "arrow.clockwise",
        "arrow.uturn.backward", "arrow.triangle.2.circlepath", "arrow.triangle.2.circlepath.circle", "checkmark",
        "checkmark.circle", "checkmark.circle.fill", "xmark", "xmark.circle", "xmark.circle.fill", "minus",
        "minus.circle", "pause", "pause.circle", "exclamationmark.circle", "exclamationmark.circle.fill",
        "exclamationmark.triangle", "exclamationmark.triangle.fill",
        // errors' symbols
        "lock", "lock.shield", "key", "creditcard", "gauge.with.needle", "number.circle", "pause.octagon",
        "person.crop.circle.badge.exclamationmark", "wifi.slash", "xmark.octagon"};
    const QImage ring = renderSymbolForTest(QStringLiteral("no.such.symbol"));
    const QImage filledRing = renderSymbolForTest(QStringLiteral("no.such.symbol.fill"));
    QImage blank(32, 32, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    ASSERT_NE(ring, blank); // the fallback draws its ring
    for (const char *name : names) {
        const QString symbol = QString::fromLatin1(name);
        const QImage drawn = renderSymbolForTest(symbol);
        EXPECT_NE(drawn, symbol.endsWith(QLatin1String(".fill")) ? filledRing : ring) << name;
    }
}
