/*
 * Draws a level bar with a slow fall, a held peak line and a clip lamp, and repaints only the
 * strips that moved where it can. A form timer drives tick, which moves the displayed level to the
 * target, counts the holds down and marks the levels dirty on a change. collectUpdateRegion then
 * compares the current pixel lengths with those the last drawLevels stored, so each drawing has to
 * store them. The second meter reuses this over a background picture, with its colour chosen by an
 * active flag.
 */
#include "ui/controls/level_meter.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/picture_manager.h"

#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

bool visibleColour(uint32_t colour) noexcept
{
    return (colour >> 24) != 0;
}

bool opaqueColour(uint32_t colour) noexcept
{
    return (colour >> 24) == 0xFF;
}

// Skips empty rectangles, so callers can pass a strip of no length, such as the unlit part of a
// full bar.
void fill(QV::UIA::Picture& picture, const QV::GP::Rect& r, uint32_t colour)
{
    if (!r.isEmpty())
        picture.fillRect(r.left, r.top, r.width(), r.height(), colour);
}

} // namespace

// --- LevelMeter2 ------------------------------------------------------------------------------

QV::QGL::Control* LevelMeter2::create()
{
    return new (std::nothrow) LevelMeter2;
}

LevelMeter2::LevelMeter2()
{
    coloursChanged();
}

void LevelMeter2::signalClip()
{
    // With an invisible clip colour there is no lamp to light, so no hold is started and no
    // repaint asked for.
    if (!showClip_)
        return;
    // Each clip starts the full hold again, also while the lamp is lit.
    clipCounter_ = clipHoldTicks_;
    markLevelsDirty();
}

void LevelMeter2::tick()
{
    // The first test stops the count at 0, so the repaint is asked for only on the tick when the
    // lamp goes out.
    if (clipCounter_ > 0 && --clipCounter_ == 0)
        markLevelsDirty();
    if (displayed_ != target_ || resetPending_) {
        const bool wasReset = resetPending_;
        if (resetPending_) {
            // A reset jumps level and peak to the target together, without fall or hold.
            displayed_ = peak_ = target_;
            resetPending_ = false;
        } else if (displayed_ < target_) {
            displayed_ = target_;
        } else {
            // Rises are immediate, but a fall covers a fixed share of the remaining distance each
            // tick. A factor of 0.25 would take 1.0 towards 0 as 0.75, then 0.5625.
            displayed_ += (target_ - displayed_) * kFallFactor;
            // Ends the approach once it is close; the shrinking steps would otherwise keep the
            // meter repainting long after the change could be seen.
            if (displayed_ - target_ < kSnap)
                displayed_ = target_;
        }
        if (!wasReset && displayed_ > peak_ && showPeak_) {
            peakCounter_ = peakHoldTicks_;
            peak_ = displayed_;
        }
        markLevelsDirty();
    }
    // A hold started above is already counted down in the same tick. With 3 hold ticks the counter
    // becomes 2 now, then 1, 0 and −1, and at −1 the peak drops to the displayed level.
    if (--peakCounter_ < 0 && showPeak_) {
        peakCounter_ = peakHoldTicks_;
        if (peak_ != displayed_) {
            peak_ = displayed_;
            markLevelsDirty();
        }
    }
}

void LevelMeter2::setVertical(bool vertical)
{
    if (vertical == vertical_)
        return;
    vertical_ = vertical;
    invalidate();
}

void LevelMeter2::setStriped(bool striped)
{
    if (striped == striped_)
        return;
    striped_ = striped;
    invalidate();
}

void LevelMeter2::setInsets(int32_t clipZone, int32_t endGap)
{
    if (clipZone == clipZone_ && endGap == endGap_)
        return;
    clipZone_ = clipZone;
    endGap_ = endGap;
    invalidate();
}

void LevelMeter2::setColours(uint32_t background, uint32_t unlit, uint32_t bar, uint32_t peak, uint32_t clip)
{
    backgroundColour_ = background;
    unlitColour_ = unlit;
    barColour_ = bar;
    peakColour_ = peak;
    clipColour_ = clip;
    // The show flags derive from the colours, so they must be renewed whenever a colour is set.
    coloursChanged();
    invalidate();
}

// Alpha 0 turns a part off altogether, not just its drawing: showClip_ also gates signalClip, and
// showPeak_ the peak hold in tick.
void LevelMeter2::coloursChanged()
{
    showBackground_ = visibleColour(backgroundColour_);
    showUnlit_ = visibleColour(unlitColour_);
    showBar_ = visibleColour(barColour_);
    showPeak_ = visibleColour(peakColour_);
    showClip_ = visibleColour(clipColour_);
}

int32_t LevelMeter2::barLength() const noexcept
{
    // With height 100, a clip zone of 6 and an end gap of 2, a vertical bar has 92 pixels.
    return (vertical_ ? height() : width()) - clipZone_ - endGap_;
}

int32_t LevelMeter2::litPixels(float level) const noexcept
{
    // Rounds to the nearest pixel and limits the result to the bar: of 92 pixels, level 0.5 lights
    // 46 and level 1.5 all 92. A level that is not a number fails the test below and gives 0.
    const double pixels = std::rint(double(barLength()) * double(level));
    return pixels > 0.0 ? int32_t(std::min(pixels, double(barLength()))) : 0;
}

QV::GP::Rect LevelMeter2::litRect(int32_t pixels) const noexcept
{
    const QV::GP::Rect& r = rect();
    if (vertical_)
        return {r.left, r.bottom - pixels, r.right, r.bottom};
    return {r.left, r.top, r.left + pixels, r.bottom};
}

QV::GP::Rect LevelMeter2::clipRect() const noexcept
{
    const QV::GP::Rect& r = rect();
    if (vertical_)
        return {r.left, r.top, r.right, r.top + clipZone_};
    return {r.right - clipZone_, r.top, r.right, r.bottom};
}

// One pixel thick, on the outermost lit pixel. With bottom 100 and 46 pixels that is row 54, the
// top row of litRect(46).
QV::GP::Rect LevelMeter2::peakLineRect(int32_t pixels) const noexcept
{
    const QV::GP::Rect& r = rect();
    if (vertical_)
        return {r.left, r.bottom - pixels, r.right, r.bottom - pixels + 1};
    return {r.left + pixels - 1, r.top, r.left + pixels, r.bottom};
}

void LevelMeter2::attach(QV::QGL::Form& form)
{
    Control::attach(form);
    form.addTimer(this, 0, kTickMs);
}

void LevelMeter2::detach()
{
    // The timer goes before Control::detach, since the form is needed to remove it.
    if (QV::QGL::Form* f = form())
        f->removeTimer(this, 0);
    Control::detach();
}

bool LevelMeter2::handleEvent(int32_t code, intptr_t data)
{
    if (code != QV::QGL::kTimerTickEvent)
        return Control::handleEvent(code, data);
    tick();
    return true;
}

// Takes two bar lengths in either order and adds what lies between them. With bottom 100, going
// from 46 to 40 adds rows 54 to 59.
void LevelMeter2::addStrip(QV::GP::Region& region, int32_t from, int32_t to) const
{
    if (from == to)
        return;
    const QV::GP::Rect& r = rect();
    const int32_t low = std::min(from, to);
    const int32_t high = std::max(from, to);
    if (vertical_)
        region.uniteRect({r.left, r.bottom - high, r.right, r.bottom - low});
    else
        region.uniteRect({r.left + low, r.top, r.left + high, r.bottom});
}

void LevelMeter2::collectUpdateRegion(QV::GP::Region& region) const
{
    // Strips are enough only when moved levels are the sole reason to repaint; with any other flag
    // set the whole control is collected.
    if (dirtyFlags() != kLevelsMoved || !repaintsStrips()) {
        Control::collectUpdateRegion(region);
        return;
    }
    addStrip(region, drawnLevel_, litPixels(displayed_));
    if ((clipCounter_ > 0) != clipLit_)
        region.uniteRect(clipRect());
    const int32_t peakNow = litPixels(peak_);
    // Both the old line and the new one are added, the old so that it is erased. A length of 0
    // stands for no line.
    if (showPeak_ && peakNow != drawnPeak_) {
        if (drawnPeak_ > 0)
            region.uniteRect(peakLineRect(drawnPeak_));
        if (peakNow > 0)
            region.uniteRect(peakLineRect(peakNow));
    }
}

bool LevelMeter2::isTransparent() const
{
    return !opaqueColour(backgroundColour_);
}

void LevelMeter2::collectOpaqueRegion(QV::GP::Region& region) const
{
    if (opaqueColour(backgroundColour_)) {
        region.uniteRect(rect());
        return;
    }
    // Without an opaque background only the lit bar can be claimed, and only if its own colour is
    // opaque; claiming more would leave what lies behind unpainted.
    const int32_t lit = litPixels(displayed_);
    if (opaqueColour(barColour_) && lit > 0)
        region.uniteRect(litRect(lit));
}

void LevelMeter2::drawLevels(QV::UIA::Picture& picture, bool unlitPart)
{
    const QV::GP::Rect& r = rect();
    const int32_t lit = litPixels(displayed_);
    if (lit > 0 && showBar_)
        fill(picture, litRect(lit), barColour_);
    const bool clipping = clipCounter_ > 0;
    // A lit lamp is painted even when the unlit part is left out; an unlit lamp belongs to the
    // unlit part and goes with it.
    if (clipping ? showClip_ : (unlitPart && showUnlit_))
        fill(picture, clipRect(), clipping ? clipColour_ : unlitColour_);
    if (unlitPart && showUnlit_) {
        if (vertical_) {
            const int32_t from = r.top + clipZone_;
            const int32_t to = r.bottom - lit;
            if (!striped_)
                fill(picture, {r.left, from, r.right, to}, unlitColour_);
            else
                // Every second row, counted up from the bottom edge.
                for (int32_t y = from; y < to; ++y)
                    if (((r.bottom - 1 - y) & 1) == 0)
                        picture.drawHorizontalLine(r.left, y, width(), unlitColour_);
        } else {
            const int32_t from = r.left + lit;
            const int32_t to = r.right - clipZone_;
            if (!striped_)
                fill(picture, {from, r.top, to, r.bottom}, unlitColour_);
            else
                // Every second column, counted from the left edge.
                for (int32_t x = from; x < to; ++x)
                    if (((x - r.left) & 1) == 0)
                        picture.drawVerticalLine(x, r.top, height(), unlitColour_);
        }
    }
    int32_t peakPixels = 0;
    if (showPeak_ && peak_ > 0.0f) {
        peakPixels = litPixels(peak_);
        // A peak too small for one pixel is set to 0 here, so drawing can change the held value.
        if (peakPixels == 0)
            peak_ = 0.0f;
        else
            fill(picture, peakLineRect(peakPixels), peakColour_);
    }
    // What was really painted, for collectUpdateRegion to compare with. Skipping this would make
    // the next update cover the wrong strips.
    drawnLevel_ = lit;
    drawnPeak_ = peakPixels;
    clipLit_ = clipping;
}

void LevelMeter2::draw(QV::UIA::Picture& picture)
{
    if (showBackground_)
        fill(picture, rect(), backgroundColour_);
    drawLevels(picture, true);
}

// --- LevelMeter3 ------------------------------------------------------------------------------

QV::QGL::Control* LevelMeter3::create()
{
    return new (std::nothrow) LevelMeter3;
}

LevelMeter3::LevelMeter3()
{
    // The base constructor ran its own coloursChanged, so the colours and flags have to be derived
    // again after the clip colour is set.
    clipColour_ = kClipColour;
    coloursChanged();
}

void LevelMeter3::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    coloursChanged();
    invalidate();
}

// The bar and peak share one colour picked by active_, and both are always shown; the unlit part
// is always off.
void LevelMeter3::coloursChanged()
{
    const uint32_t colour = active_ ? kActiveColour : kInactiveColour;
    barColour_ = colour;
    peakColour_ = colour;
    showBackground_ = visibleColour(backgroundColour_);
    showClip_ = visibleColour(clipColour_);
    showUnlit_ = false;
    showBar_ = true;
    showPeak_ = true;
}

void LevelMeter3::attach(QV::QGL::Form& form)
{
    LevelMeter2::attach(form);
    activePicture_.set(kActiveBackground, form.pictureManager(), 0);
    inactivePicture_.set(kInactiveBackground, form.pictureManager(), 0);
}

void LevelMeter3::detach()
{
    // The pictures go back to the manager they came from while the form can still be reached,
    // hence before the base detach.
    if (QV::QGL::Form* f = form()) {
        activePicture_.release(f->pictureManager());
        inactivePicture_.release(f->pictureManager());
    }
    LevelMeter2::detach();
}

// True whatever backgroundColour_ holds, because draw does not fill with that colour.
bool LevelMeter3::isTransparent() const
{
    return true;
}

void LevelMeter3::collectOpaqueRegion(QV::GP::Region&) const {}

void LevelMeter3::draw(QV::UIA::Picture& picture)
{
    // Without a picture the levels are drawn straight over what lies behind.
    if (const QV::UIA::Picture* background = (active_ ? activePicture_ : inactivePicture_).get())
        QV::UIA::drawPictureNinePiece(picture, rect(), *background, 0);
    // Leaving out the unlit part lets the background picture show beyond the bar and in the clip
    // zone while the lamp is off.
    drawLevels(picture, false);
}
