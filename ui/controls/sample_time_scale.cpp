/*
 * Paints a ruler in time or in bars and beats, with a strip below it for the start modulation
 * range, and turns mouse drags on it into notices for its listeners. A paint looks up the current
 * zone afresh, then walks rightward from the first repainted pixel, placing ticks and labels until
 * the area ends. The loop-seam view runs the same walk once per half, at one frame per pixel. A
 * drag runs from a press to its release notice, and released_ keeps a lost capture from repeating
 * that notice.
 */
#include "ui/controls/sample_time_scale.h"

#include "ui/controls/graph_drawing.h"

#include "engine/model/engine.h"
#include "engine/model/loop.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/par_value_request.h"
#include "engine/samples/slice_table.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/form.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

using QV::QGL::Rect;

constexpr int64_t kMicros = 1'000'000;
// Even, so that tick 5 falls exactly half-way and can get its own length in drawTimeTicks.
constexpr int32_t kTicksPerLabel = 10;
constexpr int32_t kDefaultBeatsPerBar = 4;
// The width of this text, not of the real labels, sets the beat step, so the step does not change
// while the ruler scrolls.
constexpr const char* kBeatLabelSample = "00.00";
// The zone's anchor slice (the first beat of its grid).
constexpr int32_t kAnchorFlag = 8;

// The rows of a label's text at the top of the tick area.
int32_t labelRows(const Rect& area) noexcept { return area.bottom - area.top - 4; }

} // namespace

QV::QGL::Control* SampleTimeScale::create() { return new (std::nothrow) SampleTimeScale; }

SampleTimeScale::~SampleTimeScale() = default;

void SampleTimeScale::setFontId(int32_t id)
{
    if (setControlFont(*this, font_, id))
        invalidate();
}

void SampleTimeScale::attach(QV::QGL::Form& form)
{
    Control::attach(form);
    attachControlFont(form, font_);
}

void SampleTimeScale::detach()
{
    // The font goes first, while the control is still attached: the reverse of the order in
    // attach.
    detachControlFont(*this, font_);
    Control::detach();
}

int64_t SampleTimeScale::labelIntervalMicros(double spanSeconds, int32_t limit) noexcept
{
    // 1, 2, 5, 10, 20, 50 ... ms: the steps ×2, ×2.5, ×2 kept exact.
    static constexpr int64_t kSteps[3][2] = {{2, 1}, {5, 2}, {2, 1}};
    int64_t interval = 1000;
    // An infinite span would climb all the way to the overflow guard; it gets the 1 ms starting
    // value instead.
    if (!std::isfinite(spanSeconds))
        return interval;
    // Widens the interval until no more than limit of them fit the span. For 0.1 s and a limit of
    // 8 the counts run 100, 50, 20, 10, 5, so the result is 20 ms.
    for (int32_t step = 0; spanSeconds * double(kMicros) / double(interval) > double(limit); step = (step + 1) % 3) {
        // Leaves room for the multiplication by up to 5, which comes before the division. It also
        // ends the loop for a limit of zero, which no positive span could reach.
        if (interval > INT64_MAX / 8)
            break;
        interval = interval * kSteps[step][0] / kSteps[step][1];
    }
    return interval;
}

std::string SampleTimeScale::timeLabelText(int64_t micros, int64_t intervalMicros)
{
    char text[48];
    const double t = double(micros) / double(kMicros);
    // Below half a second the text is in milliseconds whatever the interval: 400000 gives
    // "400.0ms", while 500000 at a 100 ms interval gives "0.5s".
    if (micros < kMicros / 2) {
        std::snprintf(text, sizeof text, "%.1fms", t * 1000.0);
    } else if (micros < 60 * kMicros) {
        const char* format = intervalMicros <= 5000 ? "%.3fs" : intervalMicros <= 50'000 ? "%.2fs" : "%.1fs";
        std::snprintf(text, sizeof text, format, t);
    } else {
        // Whole minutes come off in integers, so 61500000 leaves 1.5 s and reads "1m1.5s" at a 500
        // ms interval.
        const int64_t minutes = micros / (60 * kMicros);
        const double seconds = double(micros - minutes * 60 * kMicros) / double(kMicros);
        // Labels a few milliseconds apart keep their milliseconds as they do
        // below a minute: two decimals would give neighbouring ticks one
        // label and round 59.998 s up to "60.00".
        if (intervalMicros <= 5000)
            std::snprintf(text, sizeof text, "%dm%.3fs", int32_t(minutes), seconds);
        else if (intervalMicros <= 50'000)
            std::snprintf(text, sizeof text, "%dm%.2fs", int32_t(minutes), seconds);
        else if (intervalMicros <= 500'000)
            std::snprintf(text, sizeof text, "%dm%.1fs", int32_t(minutes), seconds);
        else
            std::snprintf(text, sizeof text, "%dm%ds", int32_t(minutes), int32_t(seconds));
    }
    return text;
}

int32_t SampleTimeScale::beatLabelStep(double beatWidth, int32_t textWidth) noexcept
{
    // Written as a negation so that a NaN width is caught as well as zero and negative ones.
    if (!(beatWidth > 0.0))
        return 1;
    int32_t step = 1;
    // Beats 10 pixels apart under a 35-pixel text give step 4: 20 pixels are too few, 40 are
    // enough. The cap keeps the doubling inside int32_t for tiny widths.
    while (double(step) * beatWidth < double(textWidth) && step < (1 << 30))
        step *= 2;
    return step;
}

void SampleTimeScale::notify(int32_t code, int32_t kind, int32_t x, int32_t y)
{
    // The notice lives on the stack, so a listener must read it during the call and not keep the
    // pointer.
    WaveNotice notice{code, 0, kind, x, y, 0};
    notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
}

bool SampleTimeScale::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kMouseButtonEvent && data) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button == QV::UIA::MouseButton::Left) {
            // With a height of 30 and a strip of 6, a press counts in rows 0 to 21. Any action
            // other than a release starts a drag.
            if (mouse.action != QV::UIA::kMouseRelease && mouse.y - rect().top < height() - stripHeight - 2) {
                released_ = false;
                lastX_ = mouse.x;
                lastY_ = mouse.y;
                captureMouse();
                notify(QV::UIA::kMouseButtonEvent, kPressNotice, mouse.x, mouse.y);
                return true;
            }
            if (mouse.action == QV::UIA::kMouseRelease && hasCapture()) {
                notify(QV::UIA::kMouseButtonEvent, kReleaseNotice, mouse.x, mouse.y);
                // Set before the mouse is let go, so that a capture-lost event caused by doing so
                // is not told as a second release.
                released_ = true;
                releaseMouse();
                return true;
            }
        }
    } else if (code == QV::UIA::kMouseMoveEvent && data && hasCapture()) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        lastX_ = mouse.x;
        lastY_ = mouse.y;
        notify(QV::UIA::kMouseMoveEvent, kDragNotice, mouse.x, mouse.y);
        return true;
    } else if (code == QV::QGL::kValueChangedEvent && hasCapture()) {
        // released_ stays false here, so a capture-lost event that follows still tells the
        // listeners of a release at the last point.
        releaseMouse();
    } else if (code == QV::UIA::kCaptureLostEvent && !released_) {
        // A menu or a dialog took the mouse: the owner hears the release
        // where the pointer last was, as the release would have told it.
        released_ = true;
        notify(QV::UIA::kMouseButtonEvent, kReleaseNotice, lastX_, lastY_);
        return false;
    }
    return Control::handleEvent(code, data);
}

// Returns the pixel just right of the text, or x itself when the label is left out. drawTimeTicks
// reads the latter as an empty text range and then shortens no tick. Labels that are kept also go
// into labels_.
int32_t SampleTimeScale::drawLabel(QV::UIA::Picture& picture, int32_t x, const Rect& area, std::string text)
{
    const QV::QGL::Font* font = font_.get();
    const int32_t right = x + (font ? font->textWidth(std::string_view(text)) : 0);
    // A text cut at the ruler's end would read as another time ("400.0ms"
    // as "40"): such a label is left out, as one crossing the seam is.
    if ((inHalves_ && right > area.right) || right > rect().right)
        return x;
    if (font)
        font->drawText(picture, x, area.top, 1000, labelRows(area), text);
    labels_.push_back({x, std::move(text), right});
    return right;
}

// p is the ruler pixel shown at area.left, and d the width the interval is chosen for. At 48000
// Hz, zoom 100 and d 480 the span is 1 s; a limit of 8 gives 200 ms, so labels stand 96 pixels
// apart and ticks 9.6.
void SampleTimeScale::drawTimeTicks(QV::UIA::Picture& picture, const SampleView& view, const Rect& area, int64_t p,
                                    int32_t d, int32_t zoom, int32_t limit)
{
    const double rate = view.rate();
    if (!(rate > 0.0))
        return;
    const double span = double(d) * zoom / rate;
    const int64_t interval = labelIntervalMicros(span, limit);
    // Pixels of the ruler from its first pixel p; labels from time 0 on.
    const double pixelsPerMicro = rate / double(kMicros) / zoom;
    const double spacing = double(interval) * pixelsPerMicro;
    // Rounds down to the label at or before p, because its later ticks may reach into the area. A
    // negative p, possible in the seam view, starts at time 0.
    int64_t label = std::max<int64_t>(int64_t(double(p) * zoom / rate * double(kMicros) / double(interval)), 0);
    for (;; ++label) {
        const double x = double(label * interval) * pixelsPerMicro - double(p) + area.left;
        // The second test stops before the next label times the interval could overflow.
        if (x >= area.right || label > INT64_MAX / std::max<int64_t>(interval, 1) - 1)
            break;
        const int32_t textLeft = clampToInt32(saturatingTrunc(x)) + 2;
        const int32_t textRight = drawLabel(picture, textLeft, area, timeLabelText(label * interval, interval));
        for (int32_t tick = 0; tick < kTicksPerLabel; ++tick) {
            const double tx = x + spacing * tick / kTicksPerLabel;
            if (tx >= area.right)
                break;
            const int32_t at = clampToInt32(saturatingTrunc(tx));
            // A smaller inset makes a longer line: the label's tick is the longest, the half-way
            // one comes next.
            int32_t inset = tick == 0 ? 4 : tick == kTicksPerLabel / 2 ? 6 : 10;
            // Where the label is wider than half the spacing ("100.0ms" on a
            // narrow interval), the half-way tick would cut through its text.
            if (at >= textLeft && at < textRight)
                inset = std::max(inset, labelRows(area));
            picture.drawVerticalLine(at, area.top + inset, area.bottom - area.top - inset, kTickColour);
        }
    }
}

void SampleTimeScale::drawBeatTicks(QV::UIA::Picture& picture, const SampleView& view, const Rect& area, int64_t p,
                                    int32_t d, int32_t zoom)
{
    float tempo = view.engine->tempo();
    int32_t beatsPerBar = kDefaultBeatsPerBar;
    // In grid mode the zone's own tempo and measure replace the engine tempo and the default of
    // four beats; if either lookup fails, no beats are drawn.
    if (view.inGridMode()) {
        int32_t denominator = 0;
        if (view.engine->zoneTempo(view.address, view.zoneIndex, tempo) < 0 ||
            view.engine->zoneMeasure(view.address, view.zoneIndex, beatsPerBar, denominator) < 0)
            return;
    }
    const double rate = view.rate();
    // These values are divisors below, or make beatWidth one, so zero must not get past here.
    if (!(tempo > 0.0f) || beatsPerBar <= 0 || !(rate > 0.0))
        return;
    // At 48000 Hz, 120 beats a minute and zoom 100 a beat is 240 pixels wide.
    const double beatWidth = rate * 60.0 / double(tempo) / zoom;
    double first = 0.0;
    const int32_t anchor = view.engine->zoneCurrentSlice(view.address, view.zoneIndex);
    const BSliceList* slices = view.zone->sliceList();
    if (anchor >= 0 && slices && anchor < slices->count() && slices->entries())
        first = std::max(double(slices->entries()[anchor].position) / zoom, 0.0);
    const QV::QGL::Font* font = font_.get();
    const int32_t step = beatLabelStep(beatWidth, font ? font->textWidth(std::string_view(kBeatLabelSample)) : 0);
    // Only labelled beats draw: the walk starts at the last one left of p.
    const double before = (double(p) - first) / (beatWidth * step);
    // Staying on multiples of step keeps the same beats labelled while scrolling. With first 0, p
    // 1000, beats of 30 pixels and step 2, before is 16.67 and the walk starts at beat 32, pixel
    // 960.
    int64_t beat = before > 0.0 ? saturatingTrunc(before) * step : 0;
    for (;; beat += step) {
        const double x = first + double(beat) * beatWidth;
        if (x >= double(p) + d)
            break;
        const int32_t at = clampToInt32(saturatingTrunc(x - double(p) + area.left));
        picture.drawVerticalLine(at, area.top + 6, area.bottom - area.top - 6, kTickColour);
        char text[32];
        // Bars and beats count from 1: beat 5 in a measure of four reads "2.2".
        std::snprintf(text, sizeof text, "%i.%i", int32_t(beat / beatsPerBar + 1), int32_t(beat % beatsPerBar + 1));
        drawLabel(picture, at + 3, area, text);
    }
}

void SampleTimeScale::drawTicks(QV::UIA::Picture& picture, const SampleView& view, const Rect& area, int64_t p,
                                int32_t d, bool seam)
{
    if (area.right <= area.left)
        return;
    // The seam view ignores the view's zoom, and its halves get a limit of 4 labels instead of 8.
    const int32_t zoom = seam ? 1 : view.zoom();
    if (mode == kBarsBeatsMode)
        drawBeatTicks(picture, view, area, p, d, zoom);
    else
        drawTimeTicks(picture, view, area, p, d, zoom, seam ? 4 : 8);
}

void SampleTimeScale::drawModulationRange(QV::UIA::Picture& picture, const SampleView& view, const Rect& clip) const
{
    const BZone& zone = *view.zone;
    const bool reversed = GetEngineParameter(*view.engine, view.address, kReverseTag, BParValueRequest::kPhysical, 2,
                                             zone.groupIndex, 0)
                              .asBool();
    const int64_t frames = view.frames();
    const int64_t range = pendingStartModRange(zone);
    // Played in reverse, the range lies around the sample's end, with sampleEndWork counted from
    // the frame count; otherwise it lies around the start.
    const int64_t centre = reversed ? int64_t(zone.sampleEndWork) + frames : int64_t(zone.sampleStartWork);
    const int64_t from = std::max<int64_t>(centre - range, 0);
    // Both ends are held inside the sample: a start of 100 with a range of 300 in 1000 frames
    // covers 0 to 400.
    const int64_t to = std::min<int64_t>(centre + range, frames);
    const int32_t zoom = view.zoom();
    const int32_t left = rect().left + pixelOfFrame(from, zoom);
    const int32_t right = rect().left + pixelOfFrame(to, zoom);
    if (right <= clip.left || left >= clip.right || right <= left)
        return;
    const int32_t kind = view.kind();
    // Kinds 2 and 3 take the locked colour even when the zone is reversed.
    const uint32_t colour = kind == 2 || kind == 3 ? kLockedRangeColour : reversed ? kReversedRangeColour : kRangeColour;
    // Lies on the same row as the strip's bottom line, so draw must paint that line first.
    picture.drawHorizontalLine(left, rect().bottom - 1, right - left, colour);
}

void SampleTimeScale::draw(QV::UIA::Picture& picture)
{
    labels_.clear();
    const Rect& r = rect();
    const Rect clip = picture.clipRect();
    const int32_t stripTop = r.bottom - stripHeight;
    picture.fillRect(clip.left, r.top, width(), stripTop - r.top, kBackgroundColour);
    picture.drawHorizontalLine(clip.left, stripTop - 1, width(), kTickColour);
    picture.fillRect(clip.left, stripTop, width(), stripHeight, kBackgroundColour);
    picture.drawHorizontalLine(clip.left, r.bottom - 1, width(), kStripLineColour);
    // The background is already painted by now, so losing the zone leaves an empty ruler and not
    // the old ticks.
    if (binding.currentAddress() < 0)
        return;
    const SampleView view = lookUpSampleView(binding);
    if (!view.ready())
        return;
    drawModulationRange(picture, view, clip);
    const Rect area{clip.left, r.top, clip.right, stripTop};
    if (view.seamView()) {
        const BLoop& loop = *view.activeSelectedLoop();
        const int32_t mid = r.left + width() / 2;
        const int32_t half = mid - r.left;
        const Rect left{area.left, area.top, std::min(area.right, mid), area.bottom};
        const Rect right{std::max(area.left, mid), area.top, area.right, area.bottom};
        inHalves_ = true;
        // The left half ends at the loop's end and the right half begins at its start. For start
        // 1000, length 500 and a width of 200, the left half runs from frame 1400 up to 1500 and
        // the right one from 1000. The last term skips the pixels left of the clip.
        drawTicks(picture, view, left, int64_t(loop.workingStart) + loop.workingLength - half + (left.left - r.left),
                  half, true);
        drawTicks(picture, view, right, int64_t(loop.workingStart) + (right.left - mid), r.right - mid, true);
        inHalves_ = false;
        return;
    }
    // p follows the clip but d stays the full visible width, so a partial repaint picks the same
    // label interval as a full one.
    drawTicks(picture, view, area, area.left - r.left, visibleWidth, false);
}
