/*
 * Paints a sample's peaks column by column and turns mouse and timer events into notices. A paint
 * looks up the current view, has requestPeaks fill the one shared buffer and lets drawLanes read
 * it at once, since the next request overwrites it. Nothing is painted until setDataWidth has made
 * that buffer. The play cursor takes two steps: setPlayPosition stores a frame, and
 * collectUpdateRegion turns it into the column that draw then paints.
 */
#include "ui/controls/wave_form_display.h"

#include "ui/controls/control_cursor.h"

#include "app/cursor_kinds.h"

#include "engine/edit/zone_display_caches.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"

#include "ui/toolkit/form.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

namespace {

using QV::QGL::Rect;


// The word that tells the engine's peak cache one sample from another.
int32_t identityWord(const BSamplePoolItem* sample) noexcept
{
    // Folds the upper half of the address into the lower, so addresses that differ only above bit
    // 31 still give different words: 0x120000010 becomes 0x20000011. The widening to 64 bits keeps
    // the shift by 32 defined where pointers have 32 bits. Two samples can still share a word.
    const auto bits = reinterpret_cast<uintptr_t>(sample);
    return int32_t(uint32_t(bits) ^ uint32_t(uint64_t(bits) >> 32));
}

} // namespace

QV::QGL::Control* WaveFormDisplay::create() { return new (std::nothrow) WaveFormDisplay; }

WaveFormDisplay::~WaveFormDisplay() = default;

void WaveFormDisplay::setDataWidth(int32_t width)
{
    // The width is zeroed along with the buffer and set again only once the allocation succeeds,
    // so a positive dataWidth_ means the buffer holds that many columns. 500 columns take 500 × 16
    // × 2 = 16000 floats.
    peaks_.reset();
    dataWidth_ = 0;
    if (width <= 0)
        return;
    peaks_.reset(new (std::nothrow) float[std::size_t(width) * kMaxChannels * 2]);
    if (peaks_)
        dataWidth_ = width;
}

void WaveFormDisplay::setPlayPosition(int32_t frames)
{
    // Every negative position becomes -1. cursorColumn_ stays as it is here, because
    // collectUpdateRegion still needs the old column to repaint it.
    playPosition_ = frames < 0 ? -1 : frames;
    invalidate(kCursorMoved);
}

bool WaveFormDisplay::fillView(WaveViewGeometry& out, int32_t left) const
{
    const SampleView view = lookUpSampleView(binding);
    if (!view.zone)
        return false;
    // The zoom is set before the start frame, which is reckoned from it. `left` is in form
    // coordinates, so the control's own left is taken off first.
    out.samplesPerPixel = view.zoom();
    out.start = frameOfPixel(left - rect().left, out.samplesPerPixel);
    out.verticalZoom = view.zone->editorState.zoomScaleY;
    out.verticalOffset = waveAreaOffset;
    return true;
}

void WaveFormDisplay::attach(QV::QGL::Form& form)
{
    Control::attach(form);
    // This timer drives the countdown in handleEvent; without it the delayed double-click notice
    // would not go out.
    form.addTimer(this, 0, kSampleViewTickMs);
}

void WaveFormDisplay::notify(int32_t code, intptr_t event, int32_t kind, int32_t x, int32_t y)
{
    // The notice lives on this stack frame, so a listener that needs it later has to copy it
    // rather than keep the pointer.
    WaveNotice notice{code, event, kind, x, y, 0};
    notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
}

bool WaveFormDisplay::handleEvent(int32_t code, intptr_t data)
{
    switch (code) {
    case QV::QGL::kTimerTickEvent:
        if (countdown_ > 0) {
            // A double-click sets the countdown to 2: the first tick takes it to 1, the second
            // sends the notice and takes it to 0. Another double-click before that starts the wait
            // again.
            if (countdown_ == 1)
                notify(QV::QGL::kTimerTickEvent, data, kDoubleClickNotice, -rect().left, -rect().top);
            --countdown_;
        }
        break;
    case QV::UIA::kMouseButtonEvent: {
        if (!data)
            break;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.action == QV::UIA::kMouseRelease)
            break;
        // A left double-click sends the press notice below as well, so listeners hear kind 1 now
        // and kind 2 later. Releases and events without data go on to the base class instead.
        if (mouse.action == QV::UIA::kMouseDoubleClick && mouse.button == QV::UIA::MouseButton::Left)
            countdown_ = kDoubleClickTicks;
        notify(QV::UIA::kMouseButtonEvent, data, kPressNotice, mouse.x, mouse.y);
        return true;
    }
    case QV::UIA::kMouseMoveEvent:
        showControlCursor(*this, kArrowCursor);
        break;
    case QV::UIA::kMouseLeaveEvent:
        invalidate();
        break;
    case QV::QGL::kValueChangedEvent:
        if (hasCapture())
            releaseMouse();
        break;
    default:
        break;
    }
    return Control::handleEvent(code, data);
}

void WaveFormDisplay::collectUpdateRegion(QV::GP::Region& region) const
{
    const uint32_t flags = dirtyFlags();
    if (flags == 0)
        return;
    // Any flag besides kCursorMoved, alone or combined with it, repaints everything. The cursor
    // column is still brought up to date below, as draw paints the cursor from it.
    bool whole = flags != kCursorMoved;
    if ((flags & kCursorMoved) != 0) {
        const SampleView view = lookUpSampleView(binding);
        if (view.seamView()) {
            whole = true;
        } else if (view.zone) {
            const int32_t column = playPosition_ < 0 ? -1 : pixelOfFrame(playPosition_, view.zoom());
            // Moving from column 40 to 42 repaints those two one-pixel strips and nothing between.
            // A column of -1 adds no strip, so a cursor that appears or vanishes costs one. The
            // old column must be read before it is overwritten, which is why the field is mutable
            // in a const method.
            if (column != cursorColumn_) {
                for (const int32_t c : {column, cursorColumn_})
                    if (c >= 0)
                        region.uniteRect({rect().left + c, rect().top, rect().left + c + 1, rect().bottom});
                cursorColumn_ = column;
            }
        }
    }
    if (whole)
        region.uniteRect(rect());
}

int32_t WaveFormDisplay::requestPeaks(const SampleView& view, int32_t first, int32_t width,
                                      int32_t framesPerPixel) const
{
    SampleEditOps* edits = ops();
    // A width above dataWidth_ would run past the buffer, so it is refused like an empty one;
    // callers treat 0 as nothing to draw.
    if (!edits || width <= 0 || width > dataWidth_ || !peaks_)
        return 0;
    const int32_t channels = std::clamp(view.channels(), 1, kMaxChannels);
    // Columns the engine leaves unwritten stay at zero and show as a flat line at the centre. The
    // buffer is packed for the width asked for, not for dataWidth_: channel c starts at pair c ×
    // width.
    std::fill_n(peaks_.get(), std::size_t(channels) * std::size_t(width) * 2, 0.0f);
    BWaveformOverviewRequest request;
    request.callerTag = view.kind() == SampleView::kWaveEditPage ? 1 : 0;
    request.address = view.address;
    request.zone = view.zoneIndex;
    request.firstFrame = first;
    request.columns = width;
    request.framesPerColumn = framesPerPixel;
    request.merge = false;
    request.pairs = peaks_.get();
    request.callerTag2 = identityWord(view.sample);
    edits->computeDisplayPeaks(*view.engine, request, kMaxChannels);
    return channels;
}

void WaveFormDisplay::drawLanes(QV::UIA::Picture& picture, int32_t channels, int32_t left, int32_t width,
                                int32_t clipLeft, int32_t clipRight, uint32_t colour) const
{
    const Rect& r = rect();
    const int32_t from = std::max(clipLeft, left);
    const int32_t to = std::min(clipRight, left + width);
    // With a wave area of 100 and two channels each lane gets 102 / 2 - 2 = 49 pixels, and 49 + 2
    // + 49 fills the area again.
    const int32_t laneHeight = (waveAreaHeight + 2) / channels - 2;
    const float half = float((height() + 2) / channels - 2) * 0.5f;
    const float* pairs = peaks_.get();
    for (int32_t c = 0; c < channels; ++c) {
        const int32_t laneTop = r.top + waveAreaOffset + c * (laneHeight + 2);
        // The amplitude comes from the control's height, not the wave area's, and the offset is
        // taken back out. With height 120, offset 20 and one lane, half is 60 and the centre is
        // top + 20 + 60 - 20, the control's middle.
        const float centre = float(laneTop) + half - float(waveAreaOffset / channels);
        int32_t previousTop = 0;
        int32_t previousBottom = 0;
        for (int32_t x = from; x < to; ++x) {
            // Indexed from `left`, not from the clip, so a clipped repaint picks the same pairs as
            // a full one.
            const float* pair = pairs + (std::size_t(c) * std::size_t(width) + std::size_t(x - left)) * 2;
            // pair[1] is the upper value and pair[0] the lower, as y grows downwards. With centre
            // 50 and half 48, the pair (-0.5, 0.25) runs from 38 to 74. Equal ends are stretched
            // by a pixel so that silence stays visible.
            const int32_t y1 = truncatedToInt(centre - half * pair[1]);
            int32_t y2 = truncatedToInt(centre - half * pair[0]);
            if (y1 == y2)
                ++y2;
            picture.drawLine(x, y1, x, y2, colour);
            // Steep changes stay joined to the column before.
            if (x > from) {
                picture.drawLine(x - 1, previousBottom, x, y1 + 1, colour);
                picture.drawLine(x - 1, previousTop, x, y2 - 1, colour);
            }
            previousTop = y1;
            previousBottom = y2;
        }
        if (to > from)
            picture.drawHorizontalLine(from, truncatedToInt(centre), to - from, kCentreLineColour);
        if (c + 1 < channels)
            picture.drawHorizontalLine(clipLeft, laneTop + laneHeight, clipRight - clipLeft, kSeparatorColour);
    }
}

void WaveFormDisplay::drawSeam(QV::UIA::Picture& picture, const SampleView& view, const Rect& drawn,
                               const Rect& clip) const
{
    // The loop is used without a null test, so this may be called only while view.seamView()
    // holds, as draw ensures.
    const BLoop& loop = *view.activeSelectedLoop();
    const int64_t frames = view.frames();
    const int32_t mid = drawn.left + (drawn.right - drawn.left) / 2;
    const int32_t half = mid - drawn.left;
    const Rect& r = rect();
    if (clip.left < mid) {
        // The audio before the loop end, as far back as the sample goes.
        int64_t start = int64_t(loop.workingStart) + loop.workingLength - half;
        int32_t left = drawn.left;
        int32_t width = half;
        // A loop that ends too early leaves the left part blank. With half = 300, start 100 and
        // length 150, the first frame would be -50: drawing moves 50 pixels right, 250 columns
        // remain, and the last shows frame 249, just before the loop end.
        if (start < 0) {
            left += int32_t(std::min<int64_t>(-start, half));
            width = mid - left;
            start = 0;
        }
        if (const int32_t channels = requestPeaks(view, int32_t(start), width, 1))
            drawLanes(picture, channels, left, width, std::max(clip.left, drawn.left), std::min(clip.right, mid),
                      kSeamColour);
    }
    // The right half from a start frame, cut at the sample's end.
    auto rightHalf = [&](int64_t start, uint32_t colour) {
        // 1000 frames and a start at 900 give 100 columns; a start at or past the end gives 0,
        // which requestPeaks refuses.
        const int32_t width = int32_t(std::clamp<int64_t>(frames - start, 0, drawn.right - mid));
        if (const int32_t channels = requestPeaks(view, int32_t(start), width, 1))
            drawLanes(picture, channels, mid, width, std::max(clip.left, mid), std::min(clip.right, drawn.right),
                      colour);
    };
    if (clip.right > mid)
        rightHalf(loop.workingStart, kSeamColour);
    // What would follow the loop end, over the loop start.
    rightHalf(int64_t(loop.workingStart) + loop.workingLength, kContinuationColour);
    picture.drawVerticalLine(mid, r.top, height(), kSeamLineColour);
}

void WaveFormDisplay::draw(QV::UIA::Picture& picture)
{
    const int32_t address = binding.currentAddress();
    if (address > kHighestInstrumentAddress || dataWidth_ <= 0 || !peaks_)
        return;
    const SampleView view = lookUpSampleView(binding);
    if (!view.ready())
        return;
    const Rect& r = rect();
    const Rect clip = picture.clipRect();
    if (view.seamView()) {
        const Rect drawn{r.left, r.top, std::min(r.right, r.left + dataWidth_), r.bottom};
        drawSeam(picture, view, drawn, clip);
        return;
    }
    // Only the clipped columns are requested, starting at the clip's left edge, whereas the seam
    // view above always requests its halves in full and clips while drawing.
    const Rect drawn{clip.left, r.top, std::min(clip.right, clip.left + dataWidth_), r.bottom};
    const int32_t width = drawn.right - drawn.left;
    if (width <= 0)
        return;
    // Column x shows the frames from x × zoom on, as the ruler, the handles,
    // the loops and the selection over the wave place them: a wave read at
    // fewer frames a column would stretch past them.
    const int32_t zoom = view.zoom();
    const int32_t first = frameOfPixel(clip.left - r.left, zoom);
    if (const int32_t channels = requestPeaks(view, first, width, zoom))
        drawLanes(picture, channels, drawn.left, width, drawn.left, drawn.right, waveColour);
    // Drawn after the wave to lie on top of it, and from the stored column rather than
    // playPosition_, so it matches the strips that collectUpdateRegion asked to repaint.
    if (cursorColumn_ >= 0)
        picture.drawVerticalLine(r.left + cursorColumn_, r.top + waveAreaOffset, waveAreaHeight, kCursorColour);
}
