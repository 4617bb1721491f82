/*
 * Draws a zone's sample as a density image with slice markers, a value bar for the segment between
 * two neighbouring markers, and the play position; the slices can also be dragged out as a MIDI
 * file. Painting and hit testing share markerPixel, so a bar and the area that answers the mouse
 * agree. A left press picks a segment and stores its value, moves change the value relative to
 * that press, and a release or lost capture ends the edit. The zone is looked up by id on each
 * use, so no zone pointer is held between calls.
 */
#include "ui/controls/smooth_wf_display.h"

#include "ui/controls/sample_view.h"

#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/paths/path.h"
#include "engine/paths/program_folders.h"
#include "engine/samples/deferred_deletion_list.h"
#include "engine/samples/slice_table.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/picture_manager.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/drag_drop.h"
#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

using QV::QGL::Rect;

constexpr uint32_t kDotLight = 0xFFFFFFFFu;
constexpr uint32_t kDotDark = 0xFF000000u;
constexpr uint32_t kValueLineColour = 0xFFFFFFFFu;
// Lifts faint densities: 0.1 becomes about 0.47, alpha 119, where a linear scale would give 25.
constexpr double kDensityExponent = 0.33;

// The zone's markers (the slice list's positions) and their count.
const BSliceEntry* zoneMarkers(const BZone* zone, int32_t& count) noexcept
{
    const BSliceList* list = zone ? zone->sliceList() : nullptr;
    const BSliceEntry* entries = list ? list->entries() : nullptr;
    // A missing zone, list or entry array gives count 0, so the callers' loops never touch the
    // null result.
    count = entries ? std::max(list->count(), 0) : 0;
    return entries;
}

// `alpha` must be 0 to 255; any top byte already in `rgb` is dropped. Alpha 119 on 0xFFFFFF gives
// 0x77FFFFFF.
uint32_t withAlpha(uint32_t rgb, uint32_t alpha) noexcept { return (alpha << 24) | (rgb & 0xFFFFFFu); }

} // namespace

QV::QGL::Control* SmoothWFDisplay::create() { return new (std::nothrow) SmoothWFDisplay; }

SmoothWFDisplay::~SmoothWFDisplay() = default;

void SmoothWFDisplay::attach(QV::QGL::Form& form)
{
    Control::attach(form);
    picture_.set(kButtonPicture, form.pictureManager(), form.sizeVariant());
}

void SmoothWFDisplay::detach()
{
    // The picture goes back to the manager of the form it came from, so this precedes the base
    // class's detach.
    if (form())
        picture_.release(form()->pictureManager());
    Control::detach();
}

void SmoothWFDisplay::setRect(const QV::QGL::Rect& rect)
{
    Control::setRect(rect);
    button_ = {rect.right - kButtonSize, rect.top, rect.right, rect.top + kButtonSize};
}

int32_t SmoothWFDisplay::zoneIndex() const
{
    // The address range is tested before the engine is asked about it. Callers take any negative
    // result as no zone.
    if (!engine || address < 0 || address > kHighestInstrumentAddress || !engine->hasInstrument(address))
        return -1;
    return engine->zoneIndexById(address, zoneId);
}

int32_t SmoothWFDisplay::markerPixel(int64_t frame, int64_t frames) const noexcept
{
    if (frames <= 0)
        return rect().left;
    // With left 10, width 200 and 1000 frames, frame 250 lands on 10 + 50 = 60. Working in double
    // keeps the product from overflowing and the fraction until the final cut.
    return rect().left + truncatedToInt(double(frame) * double(width()) / double(frames));
}

int32_t SmoothWFDisplay::segmentAt(int32_t x) const
{
    const SampleView view = lookUpSampleView(engine, address);
    const int32_t index = zoneIndex();
    const BZone* zone = index >= 0 && view.program ? view.program->zone(index) : nullptr;
    if (!zone || !zone->sample)
        return -1;
    const int64_t frames = std::max(zone->sample->playback.frameCount, 0);
    int32_t count = 0;
    const BSliceEntry* markers = zoneMarkers(zone, count);
    // Segment i runs from marker i up to, but not including, marker i + 1, so n markers make n - 1
    // segments. With markers at pixels 60 and 110, x 60 to 109 is segment 0. Positions before the
    // first or after the last marker give -1, as do segments past kMaxSegments, which have no slot
    // in `values`.
    for (int32_t i = 1; i < count; ++i)
        if (x >= markerPixel(markers[i - 1].position, frames) && x < markerPixel(markers[i].position, frames))
            return i - 1 < kMaxSegments ? i - 1 : -1;
    return -1;
}

void SmoothWFDisplay::notifyValue(int32_t code, intptr_t event)
{
    if (selected_ < 0 || selected_ >= kMaxSegments)
        return;
    // The notice lives on the stack, so a listener must copy whatever it wants to keep.
    SliceValueNotice notice{code, event, selected_, values[std::size_t(selected_)]};
    notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
}

bool SmoothWFDisplay::writeMidiFile(BPath& path) const
{
    const int32_t index = zoneIndex();
    // A non-negative index also proves `engine` is set, since zoneIndex() returns -1 without one.
    BProgram* program = index >= 0 ? engine->rack().program(address) : nullptr;
    const BZone* zone = program ? program->zone(index) : nullptr;
    SampleEditOps* edits = ops();
    if (!zone || !zone->sample || !edits)
        return false;
    path = localAppDataFolder();
    path.append(zone->sample->path.leaf());
    path.markAsFile();
    if (!path.shortenLeaf("mid", 0))
        return false;
    // Listed first, so that even a file left half-written goes later.
    appendDeferredDeletionEntry(path, BDeferredDeletionList::kFile);
    int32_t numerator = 4;
    int32_t denominator = 4;
    // Both numbers are reset together, so a half-valid measure never mixes with the default.
    if (engine->zoneMeasure(address, index, numerator, denominator) != 0 || numerator <= 0 || denominator <= 0) {
        numerator = 4;
        denominator = 4;
    }
    int32_t count = 0;
    zoneMarkers(zone, count);
    std::vector<uint16_t> keys(static_cast<std::size_t>(count));
    // One key per marker, rising from firstNote: 36 with three markers gives 36, 37, 38. The clamp
    // keeps the 16-bit cast from wrapping.
    for (int32_t i = 0; i < count; ++i)
        keys[std::size_t(i)] = uint16_t(std::clamp(firstNote + i, 0, 0xFFFF));
    float tempo = 0.0f;
    if (engine->zoneTempo(address, index, tempo) != 0 || tempo <= 0.0f)
        tempo = engine->tempo();
    const std::string name = path.withoutExtension().leaf().toText(false, BPath::kNativeStyle);
    return edits->exportSlicesAsMidi(*engine, address, index, path, name, keys, numerator, denominator, tempo);
}

void SmoothWFDisplay::startMidiDrag()
{
    BPath path;
    if (!writeMidiFile(path))
        return;
    QV::UIA::FileListClipBoardFormat format;
    format.files().push_back(path.toFileName());
    // The drag needs the mouse for itself, so the capture is given up before it starts.
    if (hasCapture())
        releaseMouse();
    // Offered as a copy only, because the file is already listed for deferred deletion.
    QV::UIA::startDrag(format, platform::window::DROPEFFECT_COPY);
}

bool SmoothWFDisplay::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kCaptureLostEvent) {
        // A menu or a dialog took the mouse: the segment keeps the value
        // dragged so far and follows the pointer no more.
        selected_ = -1;
        buttonPressed_ = false;
        return false;
    }
    if (Control::handleEvent(code, data))
        return true;
    switch (code) {
    case QV::UIA::kMouseButtonEvent: {
        if (!data)
            return false;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button != QV::UIA::MouseButton::Left)
            return false;
        // Swallowed so that the second click of a pair does not start another edit.
        if (mouse.action == QV::UIA::kMouseDoubleClick)
            return true;
        if (mouse.action == QV::UIA::kMouseRelease) {
            selected_ = -1;
            if (hasCapture())
                releaseMouse();
            return true;
        }
        if ((flags & kShowSlices) == 0)
            return true;
        pressX_ = mouse.x;
        pressY_ = mouse.y;
        // Tested before the segments, so a press on the button never edits the slice beneath it.
        // It only arms the drag; the next move writes the file and starts it.
        if ((flags & kMidiButton) != 0 && button_.contains({mouse.x, mouse.y, mouse.x + 1, mouse.y + 1})) {
            buttonPressed_ = true;
            return true;
        }
        if ((flags & kEditValues) == 0 || zoneIndex() < 0)
            return true;
        selected_ = segmentAt(mouse.x);
        if (selected_ < 0)
            return true;
        // The reset comes before valueAtPress_ is taken, so a drag that follows a Ctrl press
        // starts from 0.
        if ((mouse.modifiers & QV::UIA::KeyCode::ModCtrl) != 0) {
            values[std::size_t(selected_)] = 0.0f;
            invalidate();
        }
        captureMouse();
        valueAtPress_ = values[std::size_t(selected_)];
        notifyValue(code, data);
        return true;
    }
    case QV::UIA::kMouseMoveEvent: {
        if (!data)
            return false;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        if (buttonPressed_) {
            // Cleared first, so that a move arriving while the drag runs cannot start a second
            // one.
            buttonPressed_ = false;
            startMidiDrag();
            return true;
        }
        // The height is the divisor below, so a flat control must stop here.
        if (selected_ < 0 || height() <= 0)
            return false;
        const bool bipolar = (flags & kBipolar) != 0;
        const float range = (bipolar ? 2.0f : 1.0f) * (shiftHeld(mouse.modifiers) ? 0.1f : 1.0f);
        // Measured from the press, not the last move, so clamping at a limit loses nothing when
        // the pointer comes back. At height 100, 30 pixels up from 0.2 gives 0.5, or 0.23 with
        // Shift; a bipolar control covers twice the range and gives 0.8.
        const float value = float(pressY_ - mouse.y) / float(height()) * range + valueAtPress_;
        values[std::size_t(selected_)] = std::clamp(value, bipolar ? -1.0f : 0.0f, 1.0f);
        notifyValue(code, data);
        invalidate();
        return true;
    }
    default:
        return false;
    }
}

void SmoothWFDisplay::draw(QV::UIA::Picture& picture)
{
    const Rect& r = rect();
    picture.fillRect(r.left, r.top, width(), height(), kBackground);
    const int32_t index = zoneIndex();
    const SampleView view = lookUpSampleView(engine, address);
    const BZone* zone = index >= 0 && view.program ? view.program->zone(index) : nullptr;
    if (!zone)
        return;
    const int32_t w = width();
    const int32_t h = height();
    if (SampleEditOps* edits = ops(); edits && zone->sample && w > 0 && h > 0) {
        const float* image = nullptr;
        edits->computeDensityImage(*engine, address, index, w, h, &image);
        // The image is stored column by column, h values each, with row 0 at the bottom. A null
        // image skips the loop.
        for (int32_t column = 0; image && column < w; ++column)
            for (int32_t row = 0; row < h; ++row) {
                const float v = image[std::size_t(column) * std::size_t(h) + std::size_t(row)];
                if (v <= 0.0f)
                    continue;
                const auto alpha = uint32_t(std::min(255, truncatedToInt(std::pow(double(v), kDensityExponent) * 255.0)));
                picture.drawHorizontalLine(r.left + column, r.bottom - row, 1, withAlpha(0xFFFFFFu, alpha));
            }
    }
    // Without a sample this is 0, which turns off the bars, markers and play line below.
    const int64_t frames = zone->sample ? std::max(zone->sample->playback.frameCount, 0) : 0;
    int32_t count = 0;
    const BSliceEntry* markers = zoneMarkers(zone, count);
    const bool bipolar = (flags & kBipolar) != 0;
    if ((flags & kShowSlices) != 0 && (flags & kEditValues) != 0 && frames > 0) {
        for (int32_t i = 1; i < count && i <= kMaxSegments; ++i) {
            const int32_t segment = i - 1;
            const int32_t from = markerPixel(markers[i - 1].position, frames);
            const int32_t to = markerPixel(markers[i].position, frames);
            const float t = std::clamp(values[std::size_t(segment)], bipolar ? -1.0f : 0.0f, 1.0f);
            // At h 100, a bipolar -0.5 gives a bar of 25 pixels hanging from the centre, and a
            // unipolar 0.25 gives 25 pixels standing on the bottom edge.
            const int32_t a = bipolar ? truncatedToInt(std::fabs(double(t) * 0.5) * h) : truncatedToInt(double(h) * t);
            if (a < 0 || a > h || to <= from)
                continue;
            // The highlighted segment is filled to full height whatever its value; the line below
            // still shows the value.
            if (segment == highlightedSegment) {
                picture.fillRect(from, r.top, to - from, h, withAlpha(barColour, kHighlightAlpha));
            } else if (bipolar) {
                const int32_t centre = r.top + h / 2;
                picture.fillRect(from, t >= 0.0f ? centre - a : centre, to - from, a, withAlpha(barColour, kBarAlpha));
            } else {
                picture.fillRect(from, r.bottom - a, to - from, a, withAlpha(barColour, kBarAlpha));
            }
            // The line marks the bar's outer end and is kept inside the control. At h 100, bipolar
            // -0.5 gives top + 75 and -1 is held at top + 99; unipolar 0.25 gives top + 74, and a
            // full bar uses the top row, since h - a - 1 would be -1.
            const int32_t level =
                bipolar ? r.top + truncatedToInt(std::min(double(h - 1), std::max(0.0, (h - double(h) * t) * 0.5)))
                        : (a == h ? r.top : r.top + h - a - 1);
            picture.drawHorizontalLine(from, level, to - from, kValueLineColour);
        }
    }
    if ((flags & kShowSlices) != 0 && frames > 0)
        for (int32_t i = 0; i < count; ++i) {
            const int32_t x = markerPixel(markers[i].position, frames);
            // Alternating light and dark dots keep the marker visible over both the image and the
            // bars.
            for (int32_t y = r.top; y < r.bottom; ++y)
                picture.drawHorizontalLine(x, y, 1, ((y - r.top) & 1) == 0 ? kDotLight : kDotDark);
        }
    if (playPosition >= 0 && frames > 0 && zone->sample) {
        const double rate = double(zone->sample->playback.sampleRate);
        // playPosition counts microseconds: 500000 at 44100 Hz is frame 22050, the middle of a
        // 44100-frame sample. A negative position draws no line.
        const int32_t x = r.left + truncatedToInt(rate * (double(w) / double(frames)) * 1.0e-6 * playPosition);
        picture.drawVerticalLine(x, r.top, h, kPlayLineColour);
    }
    // Painted last to stay on top, under the same two flags that let a press reach the button.
    if ((flags & kShowSlices) != 0 && (flags & kMidiButton) != 0)
        if (const QV::UIA::Picture* image = picture_.get())
            QV::UIA::copyPicture(picture, button_.left, button_.top, *image, 0);
}
