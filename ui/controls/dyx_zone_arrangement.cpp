/*
 * Draws the layers of an arrangement as segments side by side: a header with labels, a body with
 * weight curves, and a bottom strip with markers for the selected layer and the morph position.
 * setArrangement copies the layers in and asks for a repaint; draw then works from that copy
 * alone, apart from group names, which layerLabel asks the engine for. Header, body and strip all
 * take their horizontal limits from segment, which keeps them aligned. Breakpoints are used as
 * fractions of the control's width, with 1 and 3 bounding a segment and 0 and 4 bounding its
 * curve.
 */
#include "ui/controls/dyx_zone_arrangement.h"

#include "ui/controls/graph_drawing.h"

#include "engine/effects/dyx_layers.h"
#include "engine/model/engine.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/form.h"
#include "ui/window/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

using QV::QGL::Rect;

namespace {

// The bytes of the last UTF-8 character of a text.
std::size_t lastCharacterStart(const std::string& text) noexcept
{
    std::size_t at = text.size();
    while (at > 0) {
        --at;
        // UTF-8 continuation bytes start with the bits 10, so the walk back stops at the byte that
        // begins the character. Cutting there never leaves half a character; an empty text gives
        // 0.
        if ((uint8_t(text[at]) & 0xC0u) != 0x80u)
            break;
    }
    return at;
}

std::size_t characterCount(const std::string& text) noexcept
{
    std::size_t count = 0;
    for (char c : text)
        count += (uint8_t(c) & 0xC0u) != 0x80u ? 1 : 0;
    return count;
}


} // namespace

QV::QGL::Control* DyxZoneArrangement::create() { return new (std::nothrow) DyxZoneArrangement; }

DyxZoneArrangement::~DyxZoneArrangement() = default;

void DyxZoneArrangement::setEngine(BEngine* engine, int32_t instrument) noexcept
{
    engine_ = engine;
    instrument_ = instrument;
}

void DyxZoneArrangement::setArrangement(const BDYXLayerInfo* layers, int32_t count, int32_t selected, float position)
{
    // A null array counts as no layers, and at most kMaxLayers are copied. `selected` is stored
    // unchecked; draw tests it against the count before using it as an index.
    count_ = layers ? std::clamp(count, 0, kMaxLayers) : 0;
    std::copy(layers, layers + count_, layers_);
    selected_ = selected;
    position_ = position;
    invalidate();
}

void DyxZoneArrangement::setFonts(int32_t even, int32_t odd, int32_t selected)
{
    // Three separate calls rather than one || chain, which would stop at the first change and
    // leave the other fonts unset.
    const bool a = setControlFont(*this, evenFont_, even);
    const bool b = setControlFont(*this, oddFont_, odd);
    const bool c = setControlFont(*this, selectedFont_, selected);
    if (a || b || c)
        invalidate();
}

void DyxZoneArrangement::setVisible(bool visible)
{
    Control::setVisible(visible);
    // Hiding also disables the control, and showing it enables it again whatever its state was
    // before.
    setEnabled(visible);
}

void DyxZoneArrangement::attach(QV::QGL::Form& form)
{
    Control::attach(form);
    attachControlFont(form, evenFont_);
    attachControlFont(form, oddFont_);
    attachControlFont(form, selectedFont_);
}

void DyxZoneArrangement::detach()
{
    detachControlFont(*this, evenFont_);
    detachControlFont(*this, oddFont_);
    detachControlFont(*this, selectedFont_);
    Control::detach();
}

std::string DyxZoneArrangement::layerLabel(int32_t i) const
{
    const BDYXLayerInfo& layer = layers_[std::clamp(i, 0, kMaxLayers - 1)];
    // A group name wins only with an engine, a group id of 0 or more and a text that is not empty.
    // Otherwise the range is shown on a scale of 127 with the lower end at least 1: breakpoints
    // 0.0 and 0.5 give "1 - 63".
    if (engine_ && layer.secondId >= 0)
        if (const char* name = engine_->morphGroupName(instrument_, layer.secondId); name && *name)
            return name;
    char text[48];
    std::snprintf(text, sizeof text, "%d - %d", std::max(1, int32_t(layer.breakpoints[1] * 127.0f)),
                  int32_t(layer.breakpoints[3] * 127.0f));
    return text;
}

std::string DyxZoneArrangement::shortenedLabel(const QV::QGL::Font& font, const std::string& text, int32_t limit)
{
    std::string kept = text;
    std::string shown = text;
    // A text exactly as wide as the limit is shortened too. "Pad" is tried as "Pad", "Pa~" and
    // "P~"; if that is still too wide the result is empty and draw leaves the label out. The mark
    // is added to `shown` only, so the next cut takes a real character.
    while (font.textWidth(shown) >= limit) {
        if (characterCount(kept) < 2)
            return {};
        kept.erase(lastCharacterStart(kept));
        shown = kept + "~";
    }
    return shown;
}

void DyxZoneArrangement::segment(int32_t i, int32_t left, int32_t w, int32_t& x0, int32_t& x1) const noexcept
{
    const BDYXLayerInfo& layer = layers_[i];
    x0 = left + int32_t(float(w) * layer.breakpoints[1]);
    // Every segment but the last ends one pixel early, which leaves a gap before its neighbour.
    // With w 200 and two layers meeting at 0.5, the first covers 0 to 98 and the second starts at
    // 100. `i` is not checked here and must be below count_.
    x1 = left + int32_t(float(w) * layer.breakpoints[3]) - (i + 1 < count_ ? 1 : 0);
}

void DyxZoneArrangement::draw(QV::UIA::Picture& picture)
{
    const Rect& r = rect();
    const int32_t w = r.width();
    const bool valid = selected_ >= 0 && selected_ < count_;

    // Header strip, with the labels.
    const Rect header{r.left, r.top, r.right, r.top + kHeaderHeight};
    if (count_ == 0)
        picture.fillRect(header.left, header.top, w, kHeaderHeight, kStripColour);
    for (int32_t i = 0; i < count_; ++i) {
        int32_t x0 = 0, x1 = 0;
        segment(i, r.left, w, x0, x1);
        picture.fillRect(x0, header.top, x1 - x0, kHeaderHeight, i == selected_ ? kSelectedColour : kStripColour);
        const QV::QGL::DETAIL::FontRef& ref = i == selected_ ? selectedFont_ : (i % 2 != 0 ? oddFont_ : evenFont_);
        const QV::QGL::Font* font = ref.get();
        // A segment without width, or without a loaded font, keeps its header fill but gets no
        // label.
        if (!font || x1 <= x0)
            continue;
        const std::string label = shortenedLabel(*font, layerLabel(i), x1 - x0);
        if (label.empty())
            continue;
        const int32_t textWidth = font->textWidth(label);
        const int32_t lineHeight = font->lineHeight();
        font->drawText(picture, x0 + (x1 - x0 - textWidth) / 2, header.top + (kHeaderHeight - lineHeight) / 2,
                       textWidth + 1, lineHeight, label);
    }

    // Body, curves and shade.
    const int32_t bodyTop = r.top + 16, bodyBottom = r.bottom - 15;
    if (count_ == 0)
        picture.fillRect(r.left, bodyTop, w, bodyBottom - bodyTop, kBodyColour);
    for (int32_t i = 0; i < count_; ++i) {
        int32_t x0 = 0, x1 = 0;
        segment(i, r.left, w, x0, x1);
        picture.fillRect(x0, bodyTop, x1 - x0, bodyBottom - bodyTop, kBodyColour);
    }
    // Drawn after all body fills, so no segment paints over a neighbour's curve. For weights from
    // 0 to 1 the area is inset far enough that the six rows drawCurve may touch stay inside the
    // body.
    const Rect curves{r.left, r.top + 20, r.right, r.bottom - 22};
    for (int32_t i = 0; i < count_; ++i)
        drawCurve(picture, i, curves);
    const int32_t bodyHeight = bodyBottom - bodyTop;
    // Lines of black whose alpha grows from 0 at the top towards 160 at the bottom; row 50 of 100
    // gets 80. They come after the curves and so darken them as well.
    for (int32_t row = 0; row < bodyHeight; ++row)
        picture.drawHorizontalLine(r.left, bodyTop + row, w,
                                   uint32_t(double(row) * 160.0 / double(bodyHeight)) << 24);

    // Bottom strip: a grey ramp up to each segment's middle and down again.
    const int32_t stripTop = r.bottom - 14;
    const auto ramp = [&](int32_t x0, int32_t x1) {
        const int32_t n = x1 - x0;
        if (n <= 0)
            return;
        // The step is scaled to the width, so the grey climbs by about 14 in any segment wide
        // enough: 28 columns give a step of 1, rising from 57 to 71 in the middle and falling to
        // 58 in the last column.
        const double step = 28.0 / double(n);
        double level = 57.0;
        for (int32_t c = 0; c < n; ++c) {
            const uint32_t g = uint32_t(std::clamp(level, 0.0, 255.0));
            picture.drawVerticalLine(x0 + c, stripTop, r.bottom - stripTop, 0xFF000000u | g << 16 | g << 8 | g);
            level += c < n / 2 ? step : -step;
        }
    };
    if (count_ == 0)
        ramp(r.left, r.right);
    for (int32_t i = 0; i < count_; ++i) {
        int32_t x0 = 0, x1 = 0;
        segment(i, r.left, w, x0, x1);
        ramp(x0, x1);
    }

    // The markers of the selected layer's centre and the morph position.
    if (!valid)
        return;
    const BDYXLayerInfo& chosen = layers_[selected_];
    const float* b = chosen.breakpoints;
    const int32_t xs = int32_t((b[1] + (b[3] - b[1]) * 0.5f) * float(w));
    // Scaled by w - 1 so that position 1.0 falls on the last column: 199 for a width of 200. The
    // centre above uses w, so breakpoints 0.25 and 0.75 give 100.
    const int32_t xp = int32_t(float(w - 1) * position_);
    const int32_t middle = stripTop + 7;
    if (xs != xp)
        picture.drawHorizontalLine(r.left + std::min(xs, xp), middle, std::abs(xp - xs), kSelectedColour);
    picture.drawVerticalLine(r.left + xs, middle - 3, 4, kSelectedColour);
    picture.drawVerticalLine(r.left + xp, middle - 3, 4, kSelectedColour);
    picture.drawVerticalLine(r.left + xp, r.top + r.height() / 2 - 16, 32, kSelectedColour);
}

void DyxZoneArrangement::drawCurve(QV::UIA::Picture& picture, int32_t i, const Rect& area) const
{
    const int32_t wc = area.width();
    const int32_t hc = area.height();
    if (wc <= 0)
        return;
    DyxLayerNode node;
    node.info = layers_[i];
    const float* b = node.info.breakpoints;
    const uint32_t colour = i == selected_ ? kSelectedColour : (i % 2 != 0 ? kOddCurveColour : kEvenCurveColour);
    constexpr double kOffsets[6] = {-2.0, -1.25, -0.5, 0.25, 1.0, 1.75};
    bool first = true;
    for (int32_t j = 0; j < wc; ++j) {
        const float x = float(j) / float(wc);
        if (!(x >= b[0] && x < b[4]))
            continue;
        // The first column inside the layer's range is left blank; the curve starts at the second.
        if (first) {
            first = false;
            continue;
        }
        const double e = double(hc) * double(layerWeight(node, x));
        const double f = e - std::floor(e);
        // Splits the height into a whole row and a signed remainder of at most half a row, which
        // shifts the six sample offsets. For e = 10.25, h is 0.1875 and only offsets -0.5 and 0.25
        // keep a positive weight, about 0.90 and 0.81, at 10 and 9 rows above area.bottom. This
        // gives the line soft edges that follow fractions of a pixel.
        const int32_t y0 = area.bottom - int32_t(e) - (f > 0.5 ? 1 : 0) - 2;
        const double h = (f > 0.5 ? f - 1.0 : f) * 0.75;
        for (int32_t k = 0; k < 6; ++k) {
            const double weight = 1.0 - (kOffsets[k] + h) * (kOffsets[k] + h);
            if (weight > 0.0)
                picture.blendPixel(area.left + j, y0 + k, colourWithAlpha(colour, weight));
        }
    }
}
