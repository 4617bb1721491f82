/*
 * Turns mouse drags into the values of a step table and paints the table as bars, a grid and a
 * hint box. A pointer position goes through stepAt, valueAt and snappedValue and lands in steps by
 * way of setStep or applyLine, which report the writes and close with kChangeEnded. dragMode_
 * carries the gesture from press to release: free drawing writes at once, a line writes only when
 * it ends. The geometry is worked out afresh on each use, so the size, bipolar or stepCount may
 * change between events. updateHint has to follow a change of mode or current step, because draw
 * shows only the text it left.
 */
#include "ui/controls/step_editor.h"

#include "ui/controls/graph_drawing.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/form.h"
#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

using QV::UIA::KeyCode;
using QV::UIA::MouseButtonEventData;
using QV::UIA::MouseEventData;

namespace {

// Entry 0 is semitone −12 and entry 24 is +12, so the middle entry, 12, names the zero value C0.
constexpr const char* kStepNoteNames[25] = {"C-1", "C#-1", "D-1", "D#-1", "E-1", "F-1", "F#-1", "G-1", "G#-1",
                                            "A-1", "A#-1", "B-1", "C0",   "C#0", "D0",  "D#0", "E0",   "F0",
                                            "F#0", "G0",   "G#0", "A0",   "A#0", "B0",  "C1"};

} // namespace

QV::QGL::Control* StepEditor::create() { return new (std::nothrow) StepEditor; }

StepEditor::~StepEditor() = default;

void StepEditor::attach(QV::QGL::Form& form)
{
    Control::attach(form);
    attachControlFont(form, font_);
}

void StepEditor::detach()
{
    // Undoes attach in reverse: the font goes first, the base class last.
    detachControlFont(*this, font_);
    Control::detach();
}

void StepEditor::setFontId(int32_t id)
{
    if (setControlFont(*this, font_, id))
        invalidate();
}

const char* StepEditor::noteName(int32_t index) noexcept
{
    return index >= -12 && index <= 12 ? kStepNoteNames[index + 12] : "";
}

StepEditor::Geometry StepEditor::geometry() const noexcept
{
    Geometry g;
    g.half = bipolar ? height() / 2 : height();
    g.zero = rect().top + g.half;
    g.count = std::clamp(stepCount, 0, kMaxSteps);
    // The column stays fractional so that rounding does not add up across the steps. A width of
    // zero stands for no steps, and stepAt tests for it before dividing.
    g.column = g.count > 0 ? double(width()) / g.count : 0.0;
    return g;
}

int32_t StepEditor::stepAt(int32_t x) const noexcept
{
    const Geometry g = geometry();
    return g.column > 0.0 ? clampToInt32(saturatingTrunc((double(x) - rect().left) / g.column)) : -1;
}

double StepEditor::valueAt(int32_t y) const noexcept
{
    const Geometry g = geometry();
    // The top row gives 1. In a bipolar control 100 high, half is 50 and the last row, top + 99,
    // gives −0.98; only a captured pointer below the control reaches −1.
    return g.half > 0 ? (double(g.zero) - y) / g.half : 0.0;
}

float StepEditor::snappedValue(double value) const noexcept
{
    // With quantisation 12, 0.3 becomes 3.6, rounds to 4 and is stored as 4/12, about 0.333.
    if (quantisation >= 0.001f)
        value = std::round(double(quantisation) * value) / quantisation;
    // The limit comes after the rounding, which can overshoot: with quantisation 2.5, 1.0 rounds
    // to 3 steps, or 1.2. A NaN has to be replaced before it, since std::clamp would pass it
    // through.
    return std::clamp(finiteOrZero(float(value)), bipolar ? -1.0f : 0.0f, 1.0f);
}

int32_t StepEditor::clampedStep(int32_t x) const noexcept
{
    // With no steps this still returns 0, so callers check the count before they write.
    return std::clamp(stepAt(x), 0, std::max(geometry().count - 1, 0));
}

void StepEditor::clampIntoControl(int32_t& x, int32_t& y) const noexcept
{
    // The inner max keeps the upper bound from falling below the lower one when the rectangle is
    // empty; std::clamp is undefined for crossed bounds.
    x = std::clamp(x, rect().left, std::max(rect().left, rect().right - 1));
    y = std::clamp(y, rect().top, std::max(rect().top, rect().bottom - 1));
}

void StepEditor::report(int32_t eventCode, intptr_t event, int32_t firstStep, float firstValue, int32_t lastStep,
                        float lastValue, int32_t kind)
{
    // The notice lives on this stack frame, so a listener has to copy what it wants to keep.
    StepEditNotice notice{eventCode, event, firstStep, firstValue, lastStep, lastValue, kind};
    notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
}

void StepEditor::setStep(int32_t step, float value, int32_t eventCode, intptr_t event)
{
    // The value is stored before the report, so a listener that reads steps finds the new one. The
    // index is not checked here; callers pass a step inside the table.
    steps[std::size_t(step)] = value;
    currentStep_ = step;
    currentValue_ = value;
    report(eventCode, event, step, value, step, value, kStepSet);
    report(eventCode, event, step, value, step, value, kChangeEnded);
}

// Interpolates between the two points and walks from Q's step to P's. P at step 2 with 1.0 and Q
// at step 6 with 0 give an increment of 0.25, so without quantisation steps 6, 5, 4, 3, 2 receive
// 0, 0.25, 0.5, 0.75, 1. When both points share a step, it takes Q's value. currentStep_ and
// currentValue_ are left alone.
void StepEditor::applyLine(int32_t px, int32_t py, int32_t qx, int32_t qy, int32_t eventCode, intptr_t event)
{
    if (geometry().count <= 0)
        return;
    const int32_t a = clampedStep(px);
    const int32_t b = clampedStep(qx);
    const float u = snappedValue(valueAt(py));
    const float t = snappedValue(valueAt(qy));
    const int32_t distance = std::abs(a - b);
    const int32_t direction = a >= b ? 1 : -1;
    const double increment = distance > 0 ? (double(u) - t) / distance : 0.0;
    float lowValue = t;
    float highValue = t;
    for (int32_t k = 0; k <= distance; ++k) {
        const int32_t step = b + k * direction;
        // Interpolated values fall between the grid positions even when both ends are snapped, so
        // each is snapped again.
        const float value = snappedValue(t + increment * k);
        steps[std::size_t(step)] = value;
        // lowValue and highValue belong to the lower and the higher step number; they are not the
        // smallest and largest value.
        if (step == std::min(a, b))
            lowValue = value;
        if (step == std::max(a, b))
            highValue = value;
        report(eventCode, event, step, value, step, value, kStepSet);
    }
    report(eventCode, event, std::min(a, b), lowValue, std::max(a, b), highValue, kRangeSet);
    report(eventCode, event, std::min(a, b), lowValue, std::max(a, b), highValue, kChangeEnded);
}

bool StepEditor::handleEvent(int32_t code, intptr_t data)
{
    const bool handled = Control::handleEvent(code, data);
    // Tested ahead of the readOnly and data checks, so a drag also ends when the editor has become
    // read-only or the event carries no record.
    if (code == QV::UIA::kCaptureLostEvent && dragMode_ != kNoDrag) {
        // A menu or a dialog took the mouse: the release will not come, so
        // the drag ends here as it would have. Drawn steps are already
        // stored; a line being drawn is set as its release would set it.
        const bool wasLine = dragMode_ == kLine || dragMode_ == kLinePreview;
        // The drag state is cleared before applyLine runs, so listeners called from there find no
        // drag in progress. The coordinates of the line outlive the reset.
        previousStep_ = -1;
        pressValue_ = 0.0f;
        dragMode_ = kNoDrag;
        updateHint();
        invalidate();
        if (wasLine)
            applyLine(lineStartX_, lineStartY_, lineEndX_, lineEndY_, QV::UIA::kMouseButtonEvent, 0);
        return false;
    }
    if (readOnly || !data)
        return handled;
    if (code == QV::UIA::kMouseButtonEvent) {
        const auto& mouse = *reinterpret_cast<const MouseButtonEventData*>(data);
        const bool ctrl = (mouse.modifiers & KeyCode::ModCtrl) != 0;
        const bool shift = (mouse.modifiers & KeyCode::ModShift) != 0;
        if (mouse.button == 1 && mouse.action == QV::UIA::kMousePress) {
            const int32_t s = stepAt(mouse.x);
            // stepAt is not limited, so a press beside the columns, or with no steps, writes
            // nothing. The drag starts all the same and later moves may draw.
            if (s >= 0 && s < geometry().count) {
                const float value = snappedValue(ctrl ? 0.0f : valueAt(mouse.y));
                lastX_ = mouse.x;
                lastY_ = mouse.y;
                previousStep_ = s;
                // The step and value of the press are the anchor for fine adjustment with Shift.
                pressStep_ = s;
                pressValue_ = value;
                setStep(s, value, QV::UIA::kMouseButtonEvent, data);
                invalidate();
            }
            dragMode_ = kDrawing;
            captureMouse();
            updateHint();
            return true;
        }
        if (mouse.button == 1 && mouse.action == QV::UIA::kMouseRelease) {
            // Nothing is written on this release: drawing has stored and reported each value along
            // the way.
            previousStep_ = -1;
            pressValue_ = 0.0f;
            releaseMouse();
            dragMode_ = kNoDrag;
            updateHint();
            invalidate();
            return true;
        }
        if (mouse.button == 2 && mouse.action == QV::UIA::kMousePress) {
            // With Shift held the start point can still be moved; without it the start is fixed
            // here and the moves drag the end.
            dragMode_ = shift ? kLinePreview : kLine;
            lineStartX_ = lineEndX_ = mouse.x;
            lineStartY_ = lineEndY_ = mouse.y;
            captureMouse();
            updateHint();
            return true;
        }
        if (mouse.button == 2 && mouse.action == QV::UIA::kMouseRelease) {
            const bool wasLine = dragMode_ == kLine || dragMode_ == kLinePreview;
            releaseMouse();
            dragMode_ = kNoDrag;
            updateHint();
            invalidate();
            if (wasLine)
                applyLine(lineStartX_, lineStartY_, lineEndX_, lineEndY_, QV::UIA::kMouseButtonEvent, data);
            return true;
        }
        return handled;
    }
    if (code != QV::UIA::kMouseMoveEvent || dragMode_ == kNoDrag)
        return handled;
    const auto& mouse = *reinterpret_cast<const MouseEventData*>(data);
    const bool ctrl = (mouse.modifiers & KeyCode::ModCtrl) != 0;
    const bool shift = (mouse.modifiers & KeyCode::ModShift) != 0;
    if (dragMode_ == kDrawing && geometry().count > 0) {
        const int32_t old = currentStep_;
        const int32_t current = shift ? pressStep_ : clampedStep(mouse.x);
        previousStep_ = old;
        // Ctrl draws zeros. Shift scales the distance from the pressed value by height × 0.001,
        // which cancels the height out: a pixel is worth about 0.002 when bipolar and 0.001 when
        // unipolar, however tall the control is. At height 200, a press at 0.4 with the pointer at
        // 0.9 gives 0.5.
        double raw = valueAt(mouse.y);
        if (ctrl)
            raw = 0.0;
        else if (shift)
            raw = pressValue_ + (raw - pressValue_) * height() * 0.001;
        const float value = snappedValue(raw);
        // A move to the same or a neighbouring step needs one write. A jump from step 3 to step 7
        // would leave 4 to 6 untouched, so it is drawn as a line from the last pointer position.
        if (previousStep_ == -1 || std::abs(previousStep_ - current) <= 1)
            setStep(current, value, QV::UIA::kMouseMoveEvent, data);
        else {
            // A fast move fills the steps it skipped.
            applyLine(lastX_, lastY_, mouse.x, mouse.y, QV::UIA::kMouseMoveEvent, data);
            // applyLine does not update the current step, which the hint and the next move's
            // distance test depend on. The value is read back from the table, as it was stored
            // there.
            currentStep_ = current;
            currentValue_ = steps[std::size_t(current)];
        }
        lastX_ = mouse.x;
        lastY_ = mouse.y;
    } else if (dragMode_ == kLine) {
        lineEndX_ = mouse.x;
        lineEndY_ = mouse.y;
        clampIntoControl(lineEndX_, lineEndY_);
        showProgramCursor(*this, kLineCursor);
    } else if (dragMode_ == kLinePreview) {
        // While Shift is down only the start point and the hint follow the pointer; no step is
        // written. The first move without Shift just switches the mode, and the moves after it
        // drag the end.
        if (shift) {
            currentStep_ = clampedStep(mouse.x);
            currentValue_ = snappedValue(valueAt(mouse.y));
            lineStartX_ = mouse.x;
            lineStartY_ = mouse.y;
            clampIntoControl(lineStartX_, lineStartY_);
            showProgramCursor(*this, kLineCursor);
        } else {
            dragMode_ = kLine;
        }
    }
    updateHint();
    invalidate();
    return true;
}

void StepEditor::formatStepHint(char* out, std::size_t size, int32_t step, float value) const noexcept
{
    // A quantised value is shown as its grid index, whatever displayScale says. With quantisation
    // 12, −7/12 at step 3 reads "#3 -7 [F-1]". Unquantised, 0.5 reads 50.00% or, with a
    // displayScale of 127, 63, since the fraction is cut off.
    const auto index = int32_t(std::lround(double(value) * quantisation));
    if (quantisation > 0.0f && quantisation != 12.0f)
        std::snprintf(out, size, "#%d %d", step, index);
    else if (quantisation == 12.0f)
        std::snprintf(out, size, "#%d %d [%s]", step, index, noteName(index));
    else if (displayScale < 1)
        std::snprintf(out, size, "#%d %5.2f%%", step, double(value) * 100.0);
    else
        std::snprintf(out, size, "#%d %d", step, clampToInt32(saturatingTrunc(double(value) * displayScale)));
}

void StepEditor::updateHint() noexcept
{
    // Clearing first means that a mode without a hint ends with an empty text, for which draw
    // paints no box.
    hint_[0] = 0;
    if (dragMode_ == kLine && geometry().count > 0) {
        // Two texts of at most 43 characters and the separator need 90 bytes with the terminator,
        // which fits hint_.
        char first[44];
        char last[44];
        formatStepHint(first, sizeof first, clampedStep(lineStartX_), snappedValue(valueAt(lineStartY_)));
        formatStepHint(last, sizeof last, clampedStep(lineEndX_), snappedValue(valueAt(lineEndY_)));
        std::snprintf(hint_, sizeof hint_, "%s - %s", first, last);
    } else if (dragMode_ == kDrawing || dragMode_ == kLinePreview) {
        formatStepHint(hint_, sizeof hint_, currentStep_, currentValue_);
    }
}

void StepEditor::draw(QV::UIA::Picture& picture)
{
    if (readOnly || !picture.pixels())
        return;
    const Geometry g = geometry();
    const QV::GP::Rect& r = rect();
    const int32_t w = width();
    const int32_t h = height();
    if (const double q = finiteOrZero(quantisation); q > 0.0) {
        const auto gridLine = [&](int64_t offset) {
            // A quantisation below 1 puts its line far outside: 0.01 with a half of 100 gives
            // offset 10000. Offsets are therefore summed in 64 bits and limited before they are
            // narrowed.
            const auto at = clampToInt32(offset);
            picture.drawHorizontalLine(r.left, clampToInt32(int64_t(g.zero) - at), w, kGridColour);
            if (bipolar)
                picture.drawHorizontalLine(r.left, clampToInt32(int64_t(g.zero) + at), w, kGridColour);
        };
        // The lines lie at round(half × i / q) for i / q below 1 + 1 / q; a
        // grid finer than a pixel puts one on every row between the first
        // and the last of them.
        const double last = (std::ceil(q + 1.0) - 1.0) / q;
        // Bounds the work by the pixel rows: a half of 50 with quantisation 100 takes 50 passes,
        // not 100.
        if (q >= g.half) {
            for (int64_t offset = std::llround(g.half / q); offset <= std::llround(g.half * last); ++offset)
                gridLine(offset);
        } else {
            for (int64_t i = 1; double(i) / q < 1.0 + 1.0 / q; ++i)
                gridLine(std::llround(g.half * double(i) / q));
        }
    }
    const uint32_t rgb = barColour & 0x00FFFFFFu;
    for (int32_t step = 0; step < g.count; ++step) {
        // Both edges are cut from the fractional column, so neighbours meet exactly. Width 100
        // with 8 steps gives starts 0, 12, 25, 37 and, less one pixel of gap, bar widths 11, 12,
        // 11.
        const auto x0 = int32_t(step * g.column);
        const int32_t x1 = std::min(int32_t((step + 1) * g.column), w);
        const int32_t barWidth = x1 - x0 - 1;
        if (barWidth <= 0)
            continue;
        const int32_t x = r.left + x0;
        picture.fillRect(x, r.top, barWidth, h, rgb | 0x40000000u);
        const double level = g.half * double(finiteOrZero(steps[std::size_t(step)]));
        const int64_t whole = saturatingTrunc(level + 0.5);
        // The owner fills steps directly, so the values may lie outside the range; the limit keeps
        // the bar within its half.
        const auto bar = int32_t(std::clamp<int64_t>(whole, bipolar ? -g.half : 0, g.half));
        // The fraction lost in rounding becomes the opacity of one extra row at the bar's end:
        // level 30.25 gives 30 rows and alpha 63. Below zero the cut goes toward zero, so −30.25
        // yields −29 and a difference of 1.25; without the limit of 1 the alpha would overflow its
        // eight bits.
        const auto edgeAlpha = uint32_t(std::min(std::fabs(level - double(whole)), 1.0) * 255.0);
        if (bar >= 0) {
            picture.fillRect(x, g.zero - bar, barWidth, bar, barColour);
            picture.drawHorizontalLine(x, g.zero - bar - 1, barWidth, (edgeAlpha << 24) | rgb);
        } else {
            // A downward bar includes the zero row: −10 fills 11 rows from zero to zero + 10, and
            // the soft edge follows at zero + 11.
            picture.fillRect(x, g.zero, barWidth, 1 - bar, barColour);
            picture.drawHorizontalLine(x, g.zero - bar + 1, barWidth, (edgeAlpha << 24) | rgb);
        }
        // The markers sit in the upper half of steps, the one for step 5 at index 133. Zero means
        // no marker.
        const float live = finiteOrZero(steps[std::size_t(kMaxSteps + step)]);
        if (bipolar && live != 0.0f) {
            const auto e = int32_t(std::clamp<int64_t>(saturatingTrunc(double(live) * g.half + 0.5), -g.half, g.half));
            picture.drawHorizontalLine(x, e >= 0 ? g.zero - e - 1 : g.zero - e + 1, barWidth, kLiveColour);
        }
    }
    // Painted after the bars, because downward bars cover the zero row.
    if (bipolar)
        picture.drawHorizontalLine(r.left, g.zero, w, zeroLineColour);
    if (dragMode_ == kLine)
        picture.drawLine(lineStartX_, lineStartY_, lineEndX_, lineEndY_, kGuideColour);
    const QV::QGL::Font* font = font_.get();
    if (hint_[0] && font) {
        const int32_t textWidth = font->textWidth(std::string_view(hint_));
        const int32_t lineHeight = font->lineHeight();
        picture.fillRect(r.left, r.top, textWidth + 4, lineHeight + 4, (hintColour & 0x00FFFFFFu) | 0xA0000000u);
        font->drawText(picture, r.left + 2, r.top + 2, textWidth + 2, lineHeight + 2, hint_);
    }
}
