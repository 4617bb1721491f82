/*
 * Paints a grid in layers: the background, the level lines if wanted, then one dotted column per
 * frequency, all cut to the part of the control inside the picture's drawing bounds. A single draw
 * serves both grids; the derived one changes only the frequency table, the colour per line and
 * whether level lines appear, through virtual methods.
 */
#include "ui/controls/log_freq_grid.h"

#include "ui/controls/graph_drawing.h"

#include "ui/window/picture.h"

#include <algorithm>
#include <cmath>
#include <new>

using QV::QGL::Rect;

namespace {

constexpr double kGridFrequencies[] = {20,   30,   40,   50,   100,  200,  300,   400,
                                       500,  1000, 2000, 3000, 4000, 5000, 10000, 20000};
constexpr double kDenseGridFrequencies[] = {20,   30,   40,   50,   60,   70,   80,   90,   100,  200,
                                            300,  400,  500,  600,  700,  800,  900,  1000, 2000, 3000,
                                            4000, 5000, 6000, 7000, 8000, 9000, 10000, 20000};
// The lowest frequency of the axis, as a power of two.
constexpr double kAxisStartOctave = 4.4285;

// Every other pixel from (x, y) on, rightwards (`across`) or downwards,
// those inside `area`.
void dottedLine(QV::UIA::Picture& picture, const Rect& area, int64_t x, int64_t y, bool across, uint32_t colour)
{
    drawDottedLine(picture, area, x, y, across ? int64_t(area.right) - x : int64_t(area.bottom) - y, across, 2, colour);
}

} // namespace

QV::QGL::Control* LogFreqGrid::create() { return new (std::nothrow) LogFreqGrid; }
QV::QGL::Control* LogFreqGridNoHorz::create() { return new (std::nothrow) LogFreqGridNoHorz; }

int64_t LogFreqGrid::frequencyX(int32_t left, int32_t width, double hz) noexcept
{
    // The factor 0.1 spreads ten octaves over the width. For 1000 Hz at left 0 and width 500: log2
    // is 9.9658, less 4.4285 is 5.5373, times 50 plus 0.5 is 277.36, cut to 277, plus 1 gives
    // column 278.
    return int64_t(left) + saturatingTrunc((std::log2(hz) - kAxisStartOctave) * 0.1 * width + 0.5) + 1;
}

std::span<const double> LogFreqGrid::frequencies() const noexcept { return kGridFrequencies; }
uint32_t LogFreqGrid::frequencyColour(double) const noexcept { return lineColour; }

std::span<const double> LogFreqGridNoHorz::frequencies() const noexcept { return kDenseGridFrequencies; }
uint32_t LogFreqGridNoHorz::frequencyColour(double hz) const noexcept
{
    // Exact comparison works because hz is one of the table's whole numbers, which a double holds
    // exactly.
    return hz == 100 || hz == 1000 || hz == 10000 ? decadeColour : lineColour;
}

void LogFreqGrid::draw(QV::UIA::Picture& picture)
{
    if (!picture.pixels())
        return;
    const Rect& r = rect();
    Rect area = r;
    area.intersect(picture.drawingBounds());
    if (area.isEmpty())
        return;
    picture.fillRect(area.left, area.top, area.right - area.left, area.bottom - area.top, backgroundColour);
    const int32_t h = height();
    if (drawsLevelLines()) {
        // The line colour with its alpha set to 0x80, for the two quarter lines.
        const uint32_t faint = (lineColour & 0x00FFFFFFu) | 0x80000000u;
        // Lines start at the control's own edge, not the clipped one, so the dots keep their
        // places when only a part is redrawn.
        dottedLine(picture, area, r.left, int64_t(r.top) + h / 2, true, lineColour);
        dottedLine(picture, area, r.left, int64_t(r.top) + h / 4, true, faint);
        dottedLine(picture, area, r.left, int64_t(r.bottom) - h / 4, true, faint);
    }
    for (double hz : frequencies())
        dottedLine(picture, area, frequencyX(r.left, width(), hz), r.top, false, frequencyColour(hz));
}
