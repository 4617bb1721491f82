#include "ui/controls/graph_display.h"

#include "ui/controls/graph_drawing.h"

#include "ui/window/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using QV::QGL::Rect;

namespace {

// Sub-sample rows beyond the coverage columns all stamp the same cells as
// the rows this far outside them, so rows are kept within it (a value far
// off the plot then costs no more than one at its edge).
constexpr int64_t kRowMargin = 8;

} // namespace

QV::QGL::Control* GraphDisplay::create() { return new (std::nothrow) GraphDisplay; }

GraphDisplay::~GraphDisplay() = default;

void GraphDisplay::setRect(const Rect& rect)
{
    Control::setRect(rect);
    resizeBuffers();
    plot_ = this->rect();
}

void GraphDisplay::attach(QV::QGL::Form& form)
{
    Control::attach(form);
    resizeBuffers();
    plot_ = rect();
}

void GraphDisplay::setVisible(bool visible)
{
    setEnabled(visible);
    Control::setVisible(visible);
}

void GraphDisplay::resizeBuffers()
{
    values_.clear();
    values_.shrink_to_fit();
    for (auto& column : coverage_) {
        column.clear();
        column.shrink_to_fit();
    }
    cellRows_ = 0;
    const int64_t columns = std::max<int64_t>(width(), 0);
    const int64_t rows = std::max<int64_t>(height(), 0);
    try {
        values_.assign(std::size_t(columns * kSubSamples), 0.0f);
        for (auto& column : coverage_)
            column.assign(std::size_t(rows * kCellBytes), 0);
        cellRows_ = int32_t(rows);
    } catch (const std::bad_alloc&) {
        // A rectangle too large for memory plots nothing.
        values_.clear();
        for (auto& column : coverage_)
            column.clear();
    }
}

void GraphDisplay::setValue(int32_t index, float value, bool redraw)
{
    if (index < 0 || index >= valueCount())
        return;
    values_[std::size_t(index)] = bipolar ? value * bipolarScale + bipolarOffset : value * unipolarScale;
    if (redraw)
        invalidate();
}

float GraphDisplay::storedValue(int32_t index) const noexcept
{
    return index >= 0 && index < valueCount() ? values_[std::size_t(index)] : 0.0f;
}

void GraphDisplay::draw(QV::UIA::Picture& picture) { drawPlot(picture); }

void GraphDisplay::stamp(int32_t column, int64_t row, uint8_t* before, uint8_t* current, uint8_t* after) const noexcept
{
    const int64_t lastRow = int64_t(cellRows_) * kSubSamples - 1;
    const int64_t shift = int64_t(verticalOffset) * kSubSamples;
    for (int32_t c = column - 3; c <= column + 3; ++c) {
        uint8_t* target = c < 0 ? before : c < kSubSamples ? current : after;
        const int32_t subColumn = (c + kSubSamples) % kSubSamples;
        for (int64_t s = row - 3; s <= row + 3; ++s) {
            const int64_t d = std::clamp<int64_t>(s - shift, 0, lastRow);
            target[(d / kSubSamples) * kCellBytes + subColumn * kSubSamples + d % kSubSamples] = 1;
        }
    }
}

bool GraphDisplay::blendColumn(QV::UIA::Picture& picture, const Rect& clip, int32_t x, const uint8_t* coverage) const
{
    if (x < clip.left || x >= clip.right)
        return false;
    const int64_t height = int64_t(plot_.bottom) - plot_.top;
    const int64_t rows = std::min<int64_t>(height, cellRows_);
    const uint32_t rgb = lineColour & 0x00FFFFFFu;
    bool covered = false;
    bool drawn = false;
    for (int64_t n = 0; n < rows; ++n) {
        const uint8_t* cell = coverage + n * kCellBytes;
        int32_t count = 0;
        for (int32_t i = 0; i < kCellBytes; ++i)
            count += cell[i];
        const auto alpha = uint32_t(double(count) * 10.2 + 0.5);
        if (alpha == 0) {
            // Only the first covered run of a column is drawn.
            if (covered)
                break;
            continue;
        }
        covered = true;
        const int64_t y = int64_t(plot_.top) + height - n;
        if (y >= clip.top && y < clip.bottom) {
            picture.blendPixel(x, int32_t(y), (alpha << 24) | rgb);
            drawn = true;
        }
    }
    return drawn;
}

bool GraphDisplay::drawPlot(QV::UIA::Picture& picture)
{
    if (!picture.pixels())
        return false;
    const Rect savedClip = picture.clipRect();
    const bool savedActive = picture.clipActive();
    picture.setClipRect(picture.drawingBounds());
    const Rect clip = picture.drawingBounds();
    bool drawn = false;

    const int32_t left = plot_.left;
    const int64_t height = int64_t(plot_.bottom) - plot_.top;
    const int64_t half = height / 2;
    const int64_t top = int64_t(plot_.top) + verticalOffset;
    const int64_t count = valueCount();

    if ((fillColour >> 24) != 0 && height > 0) {
        const int32_t from = std::max(left, clip.left);
        const int32_t to = std::min(plot_.right, clip.right);
        for (int32_t x = from; x < to; ++x) {
            const int64_t index = int64_t(x - left) * kSubSamples;
            if (index >= count)
                break;
            // The fill follows the first sub-sample of each column.
            const int64_t u = saturatingTrunc(double(height) * finiteOrZero(values_[std::size_t(index)]) + 0.5);
            if (!bipolar) {
                if (u > 0)
                    drawn |= drawClippedColumn(picture, clip, x, top + height - u, u, fillColour);
            } else if (u < half) {
                drawn |= drawClippedColumn(picture, clip, x, top + half, half - u + 1, fillColour);
            } else {
                drawn |= drawClippedColumn(picture, clip, x, top + height - u, u - half, fillColour);
            }
        }
    }

    if (height > 0 && cellRows_ > 0) {
        const std::size_t bytes = std::size_t(cellRows_) * kCellBytes;
        uint8_t* before = coverage_[0].data();
        uint8_t* current = coverage_[1].data();
        uint8_t* after = coverage_[2].data();
        for (uint8_t* column : {before, current, after})
            std::memset(column, 0, bytes);
        const int64_t shift = int64_t(verticalOffset) * kSubSamples;
        const int64_t lowest = shift - kRowMargin;
        const int64_t highest = shift + int64_t(cellRows_) * kSubSamples + kRowMargin;
        // The curve rounds each sub-sample's row to the nearest, ties to
        // even.
        const auto rowOf = [&](float value) {
            const double row = std::nearbyint(double(height) * double(finiteOrZero(value)) * kSubSamples);
            return std::clamp<int64_t>(saturatingTrunc(row), lowest, highest);
        };
        const int64_t from = std::max<int64_t>(left, int64_t(clip.left) - 1);
        const int32_t to = std::min(plot_.right, clip.right);
        int64_t previous = 0;
        bool first = true;
        for (int32_t x = int32_t(from); x < to; ++x) {
            const int64_t base = int64_t(x - left) * kSubSamples;
            if (base + kSubSamples > count)
                break;
            if (first) {
                previous = rowOf(values_[std::size_t(std::max<int64_t>(base - 4, 0))]);
                first = false;
            }
            for (int32_t j = 0; j < kSubSamples; ++j) {
                const int64_t row = rowOf(values_[std::size_t(base + j)]);
                if (row == previous) {
                    stamp(j, row, before, current, after);
                } else {
                    // A jump between two sub-samples is drawn as a connected
                    // run of rows.
                    for (int64_t r = std::min(row, previous); r < std::max(row, previous); ++r)
                        stamp(j, r, before, current, after);
                }
                previous = row;
            }
            // The column before is complete; it lands one pixel to the
            // right of its own column.
            drawn |= blendColumn(picture, clip, x, before);
            uint8_t* done = before;
            before = current;
            current = after;
            after = done;
            std::memset(after, 0, bytes);
        }
    }

    picture.restoreClip(savedClip, savedActive);
    return drawn;
}
