// Mascot frames as cells: body, shadow, mark, tip, arms, eyes, cheeks and the
// extras of the actions, checked on the final grid of a frame.
#include "app/views/components/mascot/MascotFrame.h"

#include <gtest/gtest.h>

#include <array>

using namespace velko;

namespace {

// Every role a colour of its own, so that a cell tells who drew it.
MascotPalette<QColor> rolePalette()
{
    return MascotPalette<QColor>{QColor(1, 0, 0), QColor(2, 0, 0), QColor(3, 0, 0), QColor(4, 0, 0), QColor(5, 0, 0),
                                 QColor(6, 0, 0), QColor(7, 0, 0), QColor(8, 0, 0), QColor(9, 0, 0), QColor(10, 0, 0)};
}
enum Role {
    none = 0,
    ink = 1,
    paper = 2,
    inkSoft = 3,
    accentSoft = 4,
    accent = 5,
    danger = 6,
    success = 7,
    warning = 8,
    userInk = 9,
    shadow = 10
};

struct Frame
{
    std::array<std::array<int, 24>, 24> cells{}; // [row][column], the last colour drawn
    int drawn = 0;

    int at(int column, int row) const { return cells[row][column]; }
    int count(int role) const
    {
        int n = 0;
        for (const auto &row : cells)
            for (int cell : row)
                n += cell == role;
        return n;
    }
    QList<std::pair<int, int>> where(int role) const
    {
        QList<std::pair<int, int>> found;
        for (int r = 0; r < 24; ++r)
            for (int c = 0; c < 24; ++c)
                if (cells[r][c] == role)
                    found.append({c, r});
        return found;
    }
    // Columns of one role in a row.
    QList<int> columns(int role, int row) const
    {
        QList<int> found;
        for (int c = 0; c < 24; ++c)
            if (cells[row][c] == role)
                found.append(c);
        return found;
    }
};

MascotPixelSink recordInto(Frame &frame)
{
    return [&frame](int column, int row, const QColor &colour) {
        ASSERT_TRUE(column >= 0 && column < 24 && row >= 0 && row < 24);
        frame.cells[row][column] = colour.red();
        ++frame.drawn;
    };
}

Frame drop(const DropOptions &options, std::optional<DropIdentityMark> mark = std::nullopt,
           const DropDynamics &dynamics = DropDynamics())
{
    Frame frame;
    drawDrop(options, rolePalette(), mark, dynamics, recordInto(frame));
    return frame;
}

Frame frame(MascotAction action, double time, const DropDynamics &dynamics = DropDynamics())
{
    Frame f;
    drawFrame(action, time, rolePalette(), std::nullopt, dynamics, recordInto(f));
    return f;
}

} // namespace

TEST(MascotFrame, ShadowAndBody)
{
    DropOptions options;
    options.noBody = true;
    const Frame shadowOnly = drop(options);
    EXPECT_GT(shadowOnly.count(shadow), 0);
    EXPECT_EQ(shadowOnly.count(ink), 0);
    options.noShadow = true;
    EXPECT_EQ(drop(options).drawn, 0);

    // The resting body sits on row 20 around column 12, its eyes open.
    const Frame body = drop(DropOptions());
    EXPECT_EQ(body.at(12, 20), ink);
    EXPECT_EQ(body.at(12, 21), shadow);
    EXPECT_EQ(body.at(12, 22), shadow);
    EXPECT_EQ(body.at(12, 23), none);
    EXPECT_EQ(body.count(paper), 8);
    EXPECT_EQ(body.count(accentSoft), 2) << "cheeks at ease";
}

TEST(MascotFrame, IdentityMarks)
{
    const DropOptions plain;
    const auto markCells = [&](DropIdentityMark mark) {
        const Frame with = drop(plain, mark), without = drop(plain);
        QList<std::pair<int, int>> added;
        for (int r = 0; r < 24; ++r)
            for (int c = 0; c < 24; ++c)
                if (with.at(c, r) != without.at(c, r))
                    added.append({c, r});
        return added;
    };
    EXPECT_EQ(markCells({9, false}), markCells({1, false}));
    const auto right = markCells({3, false});
    const auto left = markCells({3, true});
    ASSERT_EQ(right.size(), 6);
    ASSERT_EQ(left.size(), 6);
    for (const auto &cell : right)
        EXPECT_GT(cell.first, 12);
    for (const auto &cell : left)
        EXPECT_LT(cell.first, 12);
}

TEST(MascotFrame, TipLengths)
{
    DropOptions options;
    options.tip = 0.05;
    DropOptions tipless = options;
    const Frame noTip = drop(tipless);
    DropOptions noTipAtAll;
    noTipAtAll.tip = 0;
    EXPECT_EQ(noTip.cells, drop(noTipAtAll).cells);

    // Length 0.5: three rows above the body's first row, the top one a single cell.
    options.tip = 0.5;
    const Frame tip = drop(options);
    const int top = int(std::ceil(20 - 5 - 5.0)); // body's top row: cy - ry with cy = 15, ry = 5
    EXPECT_EQ(tip.columns(ink, top - 1), QList<int>{12});
    EXPECT_EQ(tip.columns(ink, top - 2), QList<int>());
}

TEST(MascotFrame, ArmsNeedHalfACell)
{
    DropOptions options;
    options.arms = {DropArm{1, 0, 1}};
    DropDynamics weak;
    weak.liftGain = 0.49;
    EXPECT_EQ(drop(options, std::nullopt, weak).cells, drop(DropOptions(), std::nullopt, weak).cells);
    weak.liftGain = 0.5;
    EXPECT_NE(drop(options, std::nullopt, weak).cells, drop(DropOptions(), std::nullopt, weak).cells);
}

TEST(MascotFrame, EyesKeepABorderOfBody)
{
    // Looking far left, the eyes move back toward the middle until they fit.
    DropOptions options;
    options.look = DropLookDirection{-6, 0};
    const Frame looking = drop(options);
    EXPECT_GT(looking.count(paper), 0);
    for (const auto &[column, row] : looking.where(paper)) {
        EXPECT_EQ(looking.at(column - 1, row) == ink || looking.at(column - 1, row) == paper, true);
        EXPECT_EQ(looking.at(column + 1, row) == ink || looking.at(column + 1, row) == paper, true);
    }

    // Tall eyes sit at least one row below the body's top row.
    DropDynamics tall;
    tall.eyeShape = 1;
    const Frame tallEyes = drop(DropOptions(), std::nullopt, tall);
    EXPECT_EQ(tallEyes.count(paper), 12);
    int topEyeRow = 24;
    for (const auto &cell : tallEyes.where(paper))
        topEyeRow = std::min(topEyeRow, cell.second);
    EXPECT_EQ(tallEyes.at(12, topEyeRow - 1), ink);

    // A tiny body has no room: the eyes shrink to nothing, no error.
    DropDynamics tiny;
    tiny.width = 0.3;
    tiny.height = 0.3;
    EXPECT_EQ(drop(DropOptions(), std::nullopt, tiny).count(paper), 0);
}

TEST(MascotFrame, CheeksAndMouth)
{
    DropOptions crossed;
    crossed.eyes = DropOptions::Eyes::x;
    EXPECT_EQ(drop(crossed).count(accentSoft), 0);

    DropOptions squashed;
    squashed.s = 0.16;
    EXPECT_EQ(drop(squashed).count(accentSoft), 0);

    DropDynamics uneasy;
    uneasy.isAtEase = false;
    EXPECT_EQ(drop(DropOptions(), std::nullopt, uneasy).count(accentSoft), 0);

    DropDynamics beaming;
    beaming.isBeaming = true;
    EXPECT_EQ(drop(DropOptions(), std::nullopt, beaming).count(accentSoft), 4);

    DropOptions open;
    open.mouth = 2;
    EXPECT_EQ(drop(open).count(paper), 8 + 4);
    open.mouth = 1;
    EXPECT_EQ(drop(open).count(paper), 8 + 2);
    open.mouth = 7;
    EXPECT_EQ(drop(open).count(paper), 8);
}

TEST(MascotFrame, ActionExtras)
{
    // The exclamation mark of an error, with a gap at row 6.
    const Frame error = frame(MascotAction::error, 1.0);
    EXPECT_EQ(error.where(danger), (QList<std::pair<int, int>>{{12, 3}, {12, 4}, {12, 5}, {12, 7}}));
    EXPECT_EQ(error.count(accentSoft), 0);

    // The sleep glyph moves from column 17 to column 19 halfway through.
    const auto glyphLeft = [](const Frame &f) {
        int left = 24;
        for (const auto &cell : f.where(inkSoft))
            left = std::min(left, cell.first);
        return left;
    };
    EXPECT_EQ(glyphLeft(frame(MascotAction::sleep, 0.5 / 0.9)), 17);
    EXPECT_EQ(glyphLeft(frame(MascotAction::sleep, 1.5 / 0.9)), 19);

    // Thought dots appear one by one.
    EXPECT_EQ(frame(MascotAction::think, 0.1).count(inkSoft), 0);
    EXPECT_EQ(frame(MascotAction::think, 1.3).count(inkSoft), 3);

    // Confetti in the four colours.
    const Frame party = frame(MascotAction::celebrate, 0.4);
    EXPECT_GT(party.count(success), 0);
    EXPECT_GT(party.count(warning), 0);
    EXPECT_GT(party.count(userInk), 0);

    // The first phase of a splash is a falling drop without a body.
    const Frame falling = frame(MascotAction::splash, 0.1);
    EXPECT_EQ(falling.count(paper), 0);
    EXPECT_GT(falling.count(ink), 0);

    // Every action at many times draws only cells inside the grid.
    DropDynamics wild;
    wild.liftGain = 9;
    wild.jitterX = 30;
    for (int a = 0; a < mascotActionCount; ++a)
        for (double t = 0; t < 5; t += 0.37)
            frame(MascotAction(a), t, wild);
}
