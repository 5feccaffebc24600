#pragma once

// One moment of the mascot as cells of a 24 by 24 grid: the shadow, body,
// identity mark, tip, arms, eyes, cheeks and mouth of a pose (drawDrop), and
// the pose and extras of every action at a time (drawFrame). Nothing is drawn
// here: each cell goes to a sink, in drawing order, and a later cell covers
// an earlier one. Cells outside the grid or at non-finite places are skipped.
//
//   velko::drawFrame(MascotAction::wave, t * d.rate, palette, mark, d,
//                    [&](int column, int row, const QColor &colour) { ... });

#include "app/agents/mascot/AgentFace.h"
#include "app/views/components/mascot/DropDynamics.h"

#include <QtGui/QColor>

#include <functional>
#include <optional>

namespace velko {

inline constexpr int mascotGridSize = 24;

using MascotPixelSink = std::function<void(int column, int row, const QColor &colour)>;

void drawDrop(const DropOptions &options, const MascotPalette<QColor> &palette,
              const std::optional<DropIdentityMark> &mark, const DropDynamics &dynamics, const MascotPixelSink &sink);

// `time` is already multiplied by the dynamics' rate.
void drawFrame(MascotAction action, double time, const MascotPalette<QColor> &palette,
               const std::optional<DropIdentityMark> &mark, const DropDynamics &dynamics, const MascotPixelSink &sink);

} // namespace velko
