// The drawing primitives of pictures: fills, runs, outlines, inverted
// rectangles and lines, all on the pixel words with integer arithmetic.

#include "ui/window/picture.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace QV::UIA {

namespace {

// One pixel blended by the rule of blendPixel, for a colour whose alpha is
// neither 0 nor 255 where the runs call it.
inline uint32_t blendWord(uint32_t pixel, uint32_t colour, bool opaque) noexcept
{
    const uint32_t a = colour >> 24;
    if (a == 255)
        return colour;
    if (!opaque)
        return compositeOver(colour, pixel);
    if (a == 0)
        return pixel;
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = (colour >> shift) & 0xFF;
        const uint32_t d = (pixel >> shift) & 0xFF;
        result |= (((c * a + d * (256 - a)) >> 8) & 0xFF) << shift;
    }
    return result;
}

// `count` words from `first`, `stride` words apart, blended with the colour;
// opaque colours are stored without reading. The colour's share of each
// channel is worked out once per span; the results are those of blendWord.
inline void blendSpan(uint32_t* first, std::size_t count, std::size_t stride, uint32_t colour, bool opaque) noexcept
{
    const uint32_t a = colour >> 24;
    if (a == 255) {
        for (std::size_t i = 0; i < count; ++i)
            first[i * stride] = colour;
        return;
    }
    if (opaque) {
        if (a == 0)
            return;
        // Red and blue side by side, green alone: c * a + d * (256 - a) is
        // at most 0xFF00 per channel, so the lanes never meet.
        const uint32_t inverse = 256 - a;
        const uint32_t redBlue = (colour & 0x00FF00FFu) * a;
        const uint32_t green = (colour & 0x0000FF00u) * a;
        for (std::size_t i = 0; i < count; ++i) {
            const uint32_t d = first[i * stride];
            first[i * stride] = ((((d & 0x00FF00FFu) * inverse + redBlue) >> 8) & 0x00FF00FFu) |
                                ((((d & 0x0000FF00u) * inverse + green) >> 8) & 0x0000FF00u);
        }
        return;
    }
    // Over an opaque pixel (the usual skin) the result is opaque with
    // weights a and 255 - a, each channel (127 + c * a + d * (255 - a)) / 255;
    // other pixels take the general rule. The sums stay below 65,153, where
    // x / 255 is (x + 1 + (x >> 8)) >> 8, so red and blue share one word.
    const uint32_t inverse = 255 - a;
    const uint32_t redBlue = (colour & 0x00FF00FFu) * a + 0x007F007Fu;
    const uint32_t green = ((colour >> 8) & 0xFF) * a + 127;
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t d = first[i * stride];
        if ((d >> 24) != 255) {
            first[i * stride] = compositeOver(colour, d);
            continue;
        }
        const uint32_t rb = (d & 0x00FF00FFu) * inverse + redBlue;
        const uint32_t g = ((d >> 8) & 0xFF) * inverse + green;
        first[i * stride] = 0xFF000000u | (((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu) |
                            (((g + 1 + (g >> 8)) >> 8) << 8);
    }
}

Rect rectOf(int32_t x, int32_t y, int32_t width, int32_t height) noexcept
{
    return {x, y, int32_t(int64_t(x) + width), int32_t(int64_t(y) + height)};
}

} // namespace

void Picture::fill(uint32_t colour) noexcept
{
    if (!pixels_)
        return;
    std::fill_n(pixels_, std::size_t(width_) * std::size_t(height_), colour);
}

void Picture::drawHorizontalLineUnclipped(int32_t x, int32_t y, int32_t length, uint32_t colour) noexcept
{
    if (length <= 0 || (colour >> 24) == 0)
        return;
    blendSpan(&at(x + originX_, y + originY_), std::size_t(length), 1, colour, opaque_ != 0);
}

void Picture::drawVerticalLineUnclipped(int32_t x, int32_t y, int32_t length, uint32_t colour) noexcept
{
    if (length <= 0 || (colour >> 24) == 0)
        return;
    blendSpan(&at(x + originX_, y + originY_), std::size_t(length), std::size_t(width_), colour, opaque_ != 0);
}

void Picture::drawHorizontalLine(int32_t x, int32_t y, int32_t length, uint32_t colour) noexcept
{
    if (length <= 0 || (colour >> 24) == 0 || !pixels_)
        return;
    Rect run = rectOf(x, y, length, 1);
    run.intersect(drawingBounds());
    if (!run.isEmpty())
        drawHorizontalLineUnclipped(run.left, run.top, run.right - run.left, colour);
}

void Picture::drawVerticalLine(int32_t x, int32_t y, int32_t length, uint32_t colour) noexcept
{
    if (length <= 0 || (colour >> 24) == 0 || !pixels_)
        return;
    Rect run = rectOf(x, y, 1, length);
    run.intersect(drawingBounds());
    if (!run.isEmpty())
        drawVerticalLineUnclipped(run.left, run.top, run.bottom - run.top, colour);
}

void Picture::drawRectUnclipped(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) noexcept
{
    drawHorizontalLineUnclipped(x, y, width, colour);
    if (height >= 2)
        drawHorizontalLineUnclipped(x, y + height - 1, width, colour);
    if (height >= 3) {
        drawVerticalLineUnclipped(x, y + 1, height - 2, colour);
        drawVerticalLineUnclipped(x + width - 1, y + 1, height - 2, colour);
    }
}

void Picture::drawRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) noexcept
{
    if (!pixels_)
        return;
    const Rect whole = rectOf(x, y, width, height);
    Rect kept = whole;
    kept.intersect(drawingBounds());
    if (kept.isEmpty())
        return;
    if (kept == whole) {
        drawRectUnclipped(x, y, width, height, colour);
        return;
    }
    // Only the edges that survived the cut: a clipped side is no edge of the
    // rectangle and must not look like one.
    const int32_t runWidth = kept.right - kept.left;
    if (kept.top == whole.top)
        drawHorizontalLineUnclipped(kept.left, whole.top, runWidth, colour);
    if (height >= 2 && kept.bottom == whole.bottom)
        drawHorizontalLineUnclipped(kept.left, whole.bottom - 1, runWidth, colour);
    if (height >= 3) {
        const int32_t top = std::max(kept.top, whole.top + 1);
        const int32_t bottom = std::min(kept.bottom, whole.bottom - 1);
        if (top < bottom) {
            if (kept.left == whole.left)
                drawVerticalLineUnclipped(whole.left, top, bottom - top, colour);
            if (kept.right == whole.right)
                drawVerticalLineUnclipped(whole.right - 1, top, bottom - top, colour);
        }
    }
}

void Picture::fillRectUnclipped(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) noexcept
{
    if (width <= 0 || height <= 0 || (colour >> 24) == 0)
        return;
    const bool opaque = opaque_ != 0;
    uint32_t* first = &at(x + originX_, y + originY_);
    if (height == 1 || width == width_) {
        blendSpan(first, std::size_t(width) * std::size_t(height), 1, colour, opaque);
        return;
    }
    for (int32_t row = 0; row < height; ++row)
        blendSpan(first + std::size_t(row) * std::size_t(width_), std::size_t(width), 1, colour, opaque);
}

void Picture::fillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) noexcept
{
    if (width <= 0 || height <= 0 || (colour >> 24) == 0 || !pixels_)
        return;
    Rect area = rectOf(x, y, width, height);
    area.intersect(drawingBounds());
    if (!area.isEmpty())
        fillRectUnclipped(area.left, area.top, area.right - area.left, area.bottom - area.top, colour);
}

void Picture::invertRect(int32_t x, int32_t y, int32_t width, int32_t height) noexcept
{
    if (!pixels_)
        return;
    Rect area = rectOf(x, y, width, height);
    if (area.right < area.left)
        std::swap(area.left, area.right);
    if (area.bottom < area.top)
        std::swap(area.top, area.bottom);
    area.intersect(drawingBounds());
    for (int32_t row = area.top; row < area.bottom; ++row) {
        uint32_t* p = &at(area.left + originX_, row + originY_);
        for (int32_t i = 0; i < area.right - area.left; ++i)
            p[i] ^= 0x00FFFFFFu;
    }
}

namespace {

// The Bresenham walk with doubled deltas; `plot` answers false to stop. The
// end point is not visited.
template <class Plot>
void walkLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Plot plot) noexcept
{
    const int64_t dx2 = 2 * std::abs(int64_t(x1) - x0);
    const int64_t dy2 = 2 * std::abs(int64_t(y1) - y0);
    const int32_t stepX = x1 >= x0 ? 1 : -1;
    const int32_t stepY = y1 >= y0 ? 1 : -1;
    int32_t x = x0;
    int32_t y = y0;
    if (dy2 < dx2) {
        int64_t e = dy2 - dx2 / 2;
        do {
            if (!plot(x, y))
                return;
            x += stepX;
            if (e >= 0) {
                y += stepY;
                e -= dx2;
            }
            e += dy2;
        } while (x != x1);
    } else if (dy2 != 0) {
        int64_t e = dx2 - dy2 / 2;
        while (y != y1) {
            if (!plot(x, y))
                return;
            if (e >= 0) {
                x += stepX;
                e -= dy2;
            }
            e += dx2;
            y += stepY;
        }
    }
}

} // namespace

void Picture::drawLineUnclipped(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) noexcept
{
    const bool opaque = opaque_ != 0;
    walkLine(x0, y0, x1, y1, [&](int32_t x, int32_t y) {
        uint32_t& pixel = at(x + originX_, y + originY_);
        pixel = blendWord(pixel, colour, opaque);
        return true;
    });
}

void Picture::drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) noexcept
{
    if (!pixels_)
        return;
    const Rect b = drawingBounds();
    if ((x0 < b.left && x1 < b.left) || (x0 >= b.right && x1 >= b.right) || (y0 < b.top && y1 < b.top) ||
        (y0 >= b.bottom && y1 >= b.bottom))
        return;
    auto inside = [&](int32_t x, int32_t y) { return x >= b.left && x < b.right && y >= b.top && y < b.bottom; };
    if (inside(x0, y0) && inside(x1, y1)) {
        drawLineUnclipped(x0, y0, x1, y1, colour);
        return;
    }
    // A line crosses the convex bounds once: draw while inside, stop once
    // it has left them again.
    const bool opaque = opaque_ != 0;
    bool entered = false;
    walkLine(x0, y0, x1, y1, [&](int32_t x, int32_t y) {
        if (!inside(x, y))
            return !entered;
        entered = true;
        uint32_t& pixel = at(x + originX_, y + originY_);
        pixel = blendWord(pixel, colour, opaque);
        return true;
    });
}

void Picture::drawLineAntialiased(float x0, float y0, float x1, float y1, uint32_t colour) noexcept
{
    if (!pixels_ || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return;
    const Rect b = drawingBounds();
    // Far outside every picture there is nothing to draw, and the pixel
    // arithmetic below stays in range.
    constexpr float kLimit = 1 << 24;
    if (std::max({std::fabs(x0), std::fabs(y0), std::fabs(x1), std::fabs(y1)}) > kLimit)
        return;
    if (clipActive_) {
        const Rect box{int32_t(std::floor(std::min(x0, x1))), int32_t(std::floor(std::min(y0, y1))),
                       int32_t(std::floor(std::max(x0, x1))) + 1, int32_t(std::floor(std::max(y0, y1))) + 1};
        if (!box.overlaps(b))
            return;
    }
    const bool opaque = opaque_ != 0;
    const uint32_t alpha = colour >> 24;
    const uint32_t rgb = colour & 0x00FFFFFFu;
    const bool steep = std::fabs(y1 - y0) > std::fabs(x1 - x0);
    // Coverage in 1/256 steps scales the colour's alpha.
    auto plot = [&](int32_t major, int32_t minor, float coverage) {
        const int32_t x = steep ? minor : major;
        const int32_t y = steep ? major : minor;
        if (x < b.left || x >= b.right || y < b.top || y >= b.bottom)
            return;
        const uint32_t weight = uint32_t(std::clamp(coverage, 0.0f, 1.0f) * 256.0f + 0.5f);
        uint32_t& pixel = at(x + originX_, y + originY_);
        pixel = blendWord(pixel, (std::min<uint32_t>((alpha * weight) >> 8, 255) << 24) | rgb, opaque);
    };
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const float dx = x1 - x0;
    const float gradient = dx == 0.0f ? 1.0f : (y1 - y0) / dx;
    auto fpart = [](float v) { return v - std::floor(v); };

    // The two end pixels, weighted by how far their centres are covered.
    const float xEnd0 = std::floor(x0 + 0.5f);
    const float yEnd0 = y0 + gradient * (xEnd0 - x0);
    const float gap0 = 1.0f - fpart(x0 + 0.5f);
    const int32_t major0 = int32_t(xEnd0);
    const int32_t minor0 = int32_t(std::floor(yEnd0));
    plot(major0, minor0, (1.0f - fpart(yEnd0)) * gap0);
    plot(major0, minor0 + 1, fpart(yEnd0) * gap0);

    const float xEnd1 = std::floor(x1 + 0.5f);
    const float yEnd1 = y1 + gradient * (xEnd1 - x1);
    const float gap1 = fpart(x1 + 0.5f);
    const int32_t major1 = int32_t(xEnd1);
    const int32_t minor1 = int32_t(std::floor(yEnd1));
    if (major1 != major0) {
        plot(major1, minor1, (1.0f - fpart(yEnd1)) * gap1);
        plot(major1, minor1 + 1, fpart(yEnd1) * gap1);
    }

    // Between them each column gets two pixels whose coverages add up to 1.
    // Columns outside the bounds are skipped rather than walked.
    const int32_t first = std::max(major0 + 1, steep ? b.top : b.left);
    const int32_t last = std::min(major1, steep ? b.bottom : b.right);
    float intersection = yEnd0 + gradient * float(first - major0);
    for (int32_t major = first; major < last; ++major) {
        const int32_t minor = int32_t(std::floor(intersection));
        plot(major, minor, 1.0f - fpart(intersection));
        plot(major, minor + 1, fpart(intersection));
        intersection += gradient;
    }
}

} // namespace QV::UIA
