#include "app/views/components/mascot/MascotFrame.h"

#include <QtCore/QList>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velko {

namespace {

struct Cell
{
    int dx;
    int dy;
    bool operator==(const Cell &) const = default;
};

const QList<Cell> openEyes = {{-3, -1}, {-2, -1}, {-3, 0}, {-2, 0}, {2, -1}, {3, -1}, {2, 0}, {3, 0}};
const QList<Cell> tallEyes = {{-3, -1}, {-2, -1}, {-3, 0},  {-2, 0},  {2, -1}, {3, -1},
                              {2, 0},   {3, 0},   {-3, -2}, {-2, -2}, {2, -2}, {3, -2}};
const QList<Cell> narrowEyes = {{-2, -1}, {-2, 0}, {2, -1}, {2, 0}};
const QList<Cell> closedEyes = {{-3, 0}, {-2, 0}, {2, 0}, {3, 0}};
const QList<Cell> crossedEyes = {{-4, -1}, {-2, -1}, {-3, 0}, {-4, 1}, {-2, 1},
                                 {2, -1},  {4, -1},  {3, 0},  {2, 1},  {4, 1}};
const Cell openMouth[] = {{0, 2}, {1, 2}, {0, 3}, {1, 3}};
const Cell sleepGlyph[] = {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {0, 2}, {1, 2}, {2, 2}};
const QList<Keyframe> hopSquash = {{0, 0.22}, {0.18, 0}, {0.3, -0.18}, {0.72, -0.14}, {0.8, 0.3}, {1.0, 0.22}};

bool allFinite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

double frac(double v)
{
    return v - std::trunc(v);
}

class Grid
{
public:
    explicit Grid(const MascotPixelSink &sink) : m_sink(sink) {}

    void plot(double x, double y, const QColor &colour) const
    {
        if (!allFinite({x, y}))
            return;
        const double column = std::floor(x), row = std::floor(y);
        if (column < 0 || column >= mascotGridSize || row < 0 || row >= mascotGridSize)
            return;
        m_sink(int(column), int(row), colour);
    }

    void fillEllipse(double cx, double cy, double rx, double ry, const QColor &colour) const
    {
        if (!allFinite({cx, cy, rx, ry}))
            return;
        const double first = std::max(std::ceil(cy - ry), -1.0);
        const double last = std::min(std::floor(cy + ry), double(mascotGridSize));
        for (double y = first; y <= last; ++y) {
            const double ratio = (y - cy) / ry;
            const double w = rx * std::sqrt(std::max(0.0, 1 - ratio * ratio));
            const double from = std::max(std::floor(cx - w + 0.5), -1.0);
            const double to = std::min(std::floor(cx + w + 0.5), double(mascotGridSize));
            for (double x = from; x <= to; ++x)
                plot(x, y, colour);
        }
    }

private:
    const MascotPixelSink &m_sink;
};

// The rows and the span of each row of the body ellipse.
struct BodySpan
{
    double cx, cy, rx, ry;
    int top, bottom;

    BodySpan(double cx, double cy, double rx, double ry)
        : cx(cx), cy(cy), rx(rx), ry(ry), top(int(std::ceil(cy - ry))), bottom(int(std::floor(cy + ry)))
    {
    }

    bool hasRow(int row) const { return row >= top && row <= bottom; }
    bool contains(int column, int row) const
    {
        if (!hasRow(row))
            return false;
        const double ratio = (row - cy) / ry;
        const double w = rx * std::sqrt(std::max(0.0, 1 - ratio * ratio));
        return column >= std::floor(cx - w + 0.5) && column <= std::floor(cx + w + 0.5);
    }
    bool contains(double x, double y) const
    {
        return allFinite({x, y}) && contains(int(std::floor(x)), int(std::floor(y)));
    }
};

bool eyesFit(const QList<Cell> &shape, int baseX, int baseY, int dx, int dy, const BodySpan &body)
{
    for (const Cell &cell : shape) {
        for (const Cell n : {Cell{-1, 0}, Cell{1, 0}, Cell{0, -1}, Cell{0, 1}}) {
            const Cell neighbour{cell.dx + n.dx, cell.dy + n.dy};
            if (shape.contains(neighbour))
                continue;
            const int column = baseX + dx + neighbour.dx, row = baseY + dy + neighbour.dy;
            if (column < 0 || column >= mascotGridSize || row < 0 || row >= mascotGridSize)
                return false;
            if (!body.contains(column, row))
                return false;
        }
    }
    return true;
}

// The first offset, moving down and back toward the middle, at which every
// eye keeps a border of body; the shape loses its outer columns until one fits.
std::optional<Cell> fitEyes(QList<Cell> &shape, double ex, double ey, const BodySpan &body)
{
    if (!allFinite({ex, ey}))
        return std::nullopt;
    const int baseX = int(std::floor(ex)), baseY = int(std::floor(ey));
    const int toward = ex < body.cx ? 1 : -1;
    while (!shape.isEmpty()) {
        for (int d = 0; d <= 4; ++d) {
            for (int dy = 0; dy <= d; ++dy) {
                const int r = d - dy;
                if (r == 0) {
                    if (eyesFit(shape, baseX, baseY, 0, dy, body))
                        return Cell{0, dy};
                    continue;
                }
                if (eyesFit(shape, baseX, baseY, toward * r, dy, body))
                    return Cell{toward * r, dy};
                if (eyesFit(shape, baseX, baseY, -toward * r, dy, body))
                    return Cell{-toward * r, dy};
            }
        }
        int widest = 0;
        for (const Cell &cell : shape)
            widest = std::max(widest, std::abs(cell.dx));
        shape.removeIf([widest](const Cell &cell) { return std::abs(cell.dx) == widest; });
    }
    return std::nullopt;
}

void drawIdentityMark(const DropIdentityMark &mark, double cx, double cy, double rx, double ry, const QColor &ink,
                      const Grid &grid)
{
    const double m = std::floor(cy + 0.5);
    const double R = std::floor(cx + rx + 0.5);
    const double L = std::floor(cx - rx + 0.5) - 1;
    const double T = std::floor(m - ry + 0.5);
    const double B = std::floor(m + ry + 0.5);
    struct Point
    {
        double x, y;
    };
    QList<Point> cells;
    switch (mark.mark & 7) {
    case 0:
        cells = {{L, m - 1}, {L, T - 1}, {L, T - 2}};
        break;
    case 1:
        cells = {{R + 2, T}, {R + 3, T}, {R + 2, T + 1}, {R + 3, T + 1}};
        break;
    case 2:
        cells = {{cx - 3, T}, {cx - 3, T - 1}, {cx - 2, T}};
        break;
    case 3:
        cells = {{R + 1, m - 1}, {R + 2, m - 1}, {R + 1, m}, {R + 2, m}, {R + 1, m + 1}, {R + 2, m + 1}};
        break;
    case 4:
        cells = {{cx + 1, T - 3}, {cx + 1, T - 4}, {cx + 2, T - 4}};
        break;
    case 5:
        cells = {{R + 2, T + 1}, {R + 4, T - 1}};
        break;
    case 6:
        cells = {{R, B - 1}, {R + 1, B - 1}};
        break;
    default:
        cells = {{cx + 2, T - 2}, {cx + 3, T - 3}, {cx + 4, T - 3}};
        break;
    }
    const double axis = std::floor(2 * cx + 0.5);
    for (const Point &p : cells)
        grid.plot(mark.mirror ? axis - p.x : p.x, p.y, ink);
}

} // namespace

void drawDrop(const DropOptions &o, const MascotPalette<QColor> &palette, const std::optional<DropIdentityMark> &mark,
              const DropDynamics &d, const MascotPixelSink &sink)
{
    const Grid grid(sink);
    const double q = std::clamp(o.s * d.squashGain + d.squashBias, -0.6, 0.6);
    const double rx = (1 + q) * 5.5 * d.width;
    const double ry = (1 - q) * 5 * d.height;
    const double yo = o.yOff * d.liftGain;

    if (!o.noShadow)
        grid.fillEllipse(12, 21.4, std::max(rx - 1.2 + 0.3 * yo, 2.0), 1, palette.shadow);
    if (o.noBody)
        return;

    const double cx = 12 + o.xOff * d.liftGain + d.jitterX;
    const double cy = 20 + yo + d.jitterY + d.sagBody - ry * (1 - d.weightShift);
    if (!allFinite({cx, cy, rx, ry}))
        return;
    grid.fillEllipse(cx, cy, rx, ry, palette.ink);
    if (mark)
        drawIdentityMark(*mark, cx, cy, rx, ry, palette.ink, grid);

    // The tip: a cone whose base sits one row inside the body.
    const double length = o.tip * d.tipScale;
    if (length > 0.05) {
        const int n = int(std::floor(3 * length + 0.5));
        if (n >= 1) {
            const double base = std::floor(cy - ry + 0.5) + 1 - n;
            const double lean = o.tipLean * d.liftGain + d.sagTip;
            for (int i = 0; i <= n; ++i) {
                const double f = double(i) / n;
                const double c = cx + lean * (1 - f);
                const double h = 1.1 * f;
                for (double x = std::floor(c - h + 0.5); x <= std::floor(c + h + 0.5); ++x)
                    grid.plot(x, base + i, palette.ink);
            }
        }
    }

    for (const DropArm &arm : o.arms) {
        const double k = std::floor(d.liftGain * arm.len + 0.5);
        if (!(k >= 1))
            continue;
        const double sx = cx + (rx - 1) * arm.side, sy = cy - 1;
        for (int j = 1; j <= std::min(k, 48.0); ++j)
            grid.fillEllipse(sx + arm.side * std::cos(arm.ang) * j, sy - std::sin(arm.ang) * j, 1.1, 1.1, palette.ink);
    }

    const BodySpan body(cx, cy, rx, ry);

    // Eyes.
    double ex = cx, ey = cy - 1;
    if (o.look) {
        ex += o.look->dx;
        ey += o.look->dy;
    }
    const int reach = d.eyeShape == 1 ? 2 : 1;
    ey += std::max(0.0, body.top + 1 - std::floor(ey - reach));
    QList<Cell> shape;
    switch (o.eyes) {
    case DropOptions::Eyes::open:
        shape = d.eyeShape == 1 ? tallEyes : d.eyeShape == -1 ? narrowEyes : openEyes;
        break;
    case DropOptions::Eyes::closed:
        shape = closedEyes;
        break;
    case DropOptions::Eyes::x:
        shape = crossedEyes;
        break;
    }
    const Cell offset = fitEyes(shape, ex, ey, body).value_or(Cell{0, 0});
    const double X = ex + offset.dx, Y = ey + offset.dy;
    for (const Cell &cell : shape) {
        const double x = X + cell.dx, y = Y + cell.dy;
        if (!body.contains(x, y))
            continue;
        if (o.eyes == DropOptions::Eyes::x) {
            const int row = int(std::floor(y));
            const int a = std::abs(cell.dx);
            if (!body.contains(int(std::floor(X - a)), row) || !body.contains(int(std::floor(X + a)), row))
                continue;
        }
        grid.plot(x, y, palette.paper);
    }

    // Cheeks.
    const int cheekRow = int(std::floor(Y + 1));
    std::optional<double> cheek;
    if (body.hasRow(cheekRow)) {
        for (double h : {5.0, 4.0, 3.0}) {
            if (body.contains(int(std::floor(X - h)), cheekRow) && body.contains(int(std::floor(X + h)), cheekRow)) {
                cheek = h;
                break;
            }
        }
    }
    if (cheek && std::abs(q) < 0.16 && o.eyes != DropOptions::Eyes::x && d.isAtEase) {
        const double h = *cheek;
        const auto inside = [&](double x, double y) {
            if (body.contains(x, y))
                grid.plot(x, y, palette.accentSoft);
        };
        inside(X - h, Y + 1);
        inside(X + h, Y + 1);
        const int row = int(std::floor(Y));
        if (d.isBeaming && body.hasRow(row) && body.contains(int(std::floor(X - h)), row)
            && body.contains(int(std::floor(X + h)), row)) {
            inside(X - h, Y);
            inside(X + h, Y);
        }
    }

    // Mouth.
    const auto mouthCell = [&](double x, double y) {
        if (body.contains(x, y))
            grid.plot(x, y, palette.paper);
    };
    if (o.mouth == 1) {
        mouthCell(X, Y + 2);
        mouthCell(X + 1, Y + 2);
    } else if (o.mouth == 2) {
        for (const Cell &cell : openMouth)
            mouthCell(X + cell.dx, Y + cell.dy);
    }
}

void drawFrame(MascotAction action, double x, const MascotPalette<QColor> &palette,
               const std::optional<DropIdentityMark> &mark, const DropDynamics &d, const MascotPixelSink &sink)
{
    const Grid grid(sink);
    constexpr double pi = std::numbers::pi;
    DropOptions o;
    switch (action) {
    case MascotAction::idle:
        o = DropOptions::rest(d, x);
        break;
    case MascotAction::splash: {
        const double p = std::fmod(x, 2.6);
        if (p < 0.34) {
            const double u = std::pow(p / 0.34, 1.5);
            const double c = 13 * u + 3;
            grid.fillEllipse(12, c, 1.6, 2, palette.ink);
            grid.plot(12, std::floor(c - 3), palette.ink);
            grid.fillEllipse(12, 21.4, std::max(5.5 * d.width * (1 + std::clamp(d.squashBias, -0.6, 0.6)) - 1.2, 2.0),
                             1, palette.shadow);
            return;
        }
        if (p < 0.52) {
            const double u = (p - 0.34) / 0.18;
            grid.fillEllipse(12, 19.5, 7.5 - u, 1.6 + 0.6 * u, palette.ink);
            grid.plot(4 - 2 * u, 18 - 3 * std::sin(pi * u), palette.ink);
            grid.plot(20 + 2 * u, 18 - 3.5 * std::sin(pi * u), palette.ink);
            grid.fillEllipse(12, 21.4, 6, 1, palette.shadow);
            return;
        }
        if (p < 0.8) {
            const double u = (p - 0.52) / 0.28;
            o.s = (0.5 - 0.58 * u) * (1 + 0.3 * std::sin(-6 * u));
            o.eyes = u <= 0.6 ? DropOptions::Eyes::closed : DropOptions::Eyes::open;
            o.tip = u;
        } else {
            o = DropOptions::rest(d, p + 2);
        }
        break;
    }
    case MascotAction::hop: {
        const double e = frac(1.1 * x);
        const double lift = e > 0.25 && e < 0.8 ? -6 * std::sin((e - 0.25) * pi / 0.55) : 0;
        o.s = keyframeValue(hopSquash, e);
        o.yOff = lift;
        o.tipLean = lift == 0 ? 0 : -1;
        break;
    }
    case MascotAction::wave: {
        o.s = 0.05 * std::sin(5 * x);
        const double period = 3.1 / d.pace;
        o.eyes = std::fmod(x, period) > period - 0.14 ? DropOptions::Eyes::closed : DropOptions::Eyes::open;
        o.mouth = 1;
        o.arms = {DropArm{1, 1.1 + 0.45 * std::sin(6 * x), 4}};
        break;
    }
    case MascotAction::think:
        o.s = 0.04 * std::sin(2 * x);
        o.look = DropLookDirection{1, -1};
        break;
    case MascotAction::work:
        o.s = 0.1 * std::abs(std::sin(7 * x));
        o.look = DropLookDirection{0, 1};
        o.arms = {DropArm{-1, 0.3 * std::sin(14 * x) - 0.9, 3}, DropArm{1, -0.9 - 0.3 * std::sin(14 * x), 3}};
        break;
    case MascotAction::scan: {
        o.s = 0.04 * std::sin(2.2 * x);
        const double g = std::floor(2 * std::sin(1.8 * x) + 0.5);
        o.look = DropLookDirection{g, 0};
        o.tipLean = g;
        const double period = 4.3 / d.pace;
        o.eyes = std::fmod(x, period) > period - 0.14 ? DropOptions::Eyes::closed : DropOptions::Eyes::open;
        break;
    }
    case MascotAction::celebrate: {
        const double p = frac(1.6 * x);
        const double lift = p < 0.5 ? -4 * std::sin(2 * pi * p) : 0;
        o.yOff = lift;
        o.s = lift == 0 ? 0.1 * (1 - p) : -0.15;
        o.mouth = 2;
        break;
    }
    case MascotAction::error:
        o.s = 0.03;
        o.xOff = std::fmod(x, 2) < 0.5 ? std::floor(1.6 * std::sin(28 * x) + 0.5) : 0;
        o.eyes = DropOptions::Eyes::x;
        o.tip = 0.7;
        break;
    case MascotAction::sleep:
        o.s = 0.05 * std::sin(1.1 * x);
        o.eyes = DropOptions::Eyes::closed;
        o.tip = 0.8;
        o.tipLean = 1;
        break;
    }

    drawDrop(o, palette, mark, d, sink);

    switch (action) {
    case MascotAction::think: {
        const int k = int(std::fmod(std::floor(2.4 * x), 4.0) + 4) % 4;
        if (k >= 1)
            grid.plot(17, 8, palette.inkSoft);
        if (k >= 2)
            grid.plot(19, 6, palette.inkSoft);
        if (k == 3)
            grid.plot(21, 4, palette.inkSoft);
        break;
    }
    case MascotAction::work: {
        const double w = std::fmod(x, 2.2);
        if (w > 1.3)
            grid.plot(19, std::floor((w - 1.3) * 3 + 8), palette.userInk);
        break;
    }
    case MascotAction::celebrate:
        for (const Confetti &piece : confettiPieces()) {
            const QColor *colours[] = {&palette.success, &palette.warning, &palette.userInk, &palette.inkSoft};
            grid.plot(piece.x, std::fmod(9 * x + piece.phase, 19), *colours[piece.kind & 3]);
        }
        break;
    case MascotAction::error:
        for (double row : {3.0, 4.0, 5.0, 7.0})
            grid.plot(12, row, palette.danger);
        break;
    case MascotAction::sleep: {
        const double f = std::fmod(0.9 * x, 2);
        const double ox = f < 1 ? 17 : 19;
        const double oy = f < 1 ? 8 - 3 * f : 6 - 3 * (f - 1);
        for (const Cell &cell : sleepGlyph)
            grid.plot(ox + cell.dx, oy + cell.dy, palette.inkSoft);
        break;
    }
    default:
        break;
    }
}

} // namespace velko
