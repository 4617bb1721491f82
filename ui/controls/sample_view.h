#pragma once
// What the sample editor's wave-view controls share: the owner binding
// (context, engine getter, address getter), the lookup of the instrument's
// current zone that every paint and event makes afresh (no control keeps an
// engine, zone or sample between calls), the frame-to-pixel rule and the
// records of their notifications.
//
// The controls lie at the left edge of the wave form's scrolled pane and are
// as wide as the sample at the zone's zoom: frame f sits at pixel f ÷ zoom
// (float division, truncated) from the control's left.
//
// Threads: GUI thread.

#include "ui/window/key_codes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

class BEngine;
class BLoop;
class BProgram;
class BSamplePoolItem;
class BZone;

// The highest instrument address (128 rack slots × 128 programs − 1).
inline constexpr int32_t kHighestInstrumentAddress = 8191;
// The period of the wave-view controls' timers.
inline constexpr int32_t kSampleViewTickMs = 40;

// The cursor kinds (app/cursor_kinds.h) the wave-view controls show.
inline constexpr int32_t kVerticalResizeCursor = 4;
inline constexpr int32_t kHorizontalResizeCursor = 5;
inline constexpr int32_t kZoomCursor = 12;
inline constexpr int32_t kMoveCursor = 13;
inline constexpr int32_t kEdgeCursor = 14;

// Shift held: the wave-view controls drag finer and do not snap.
inline bool shiftHeld(int32_t modifiers) noexcept { return (modifiers & QV::UIA::KeyCode::ModShift) != 0; }

// `value` truncated towards 0, kept inside 32 bits (0 when not finite).
inline int32_t truncatedToInt(double value) noexcept
{
    if (!std::isfinite(value))
        return 0;
    return int32_t(std::clamp(value, -2147483648.0, 2147483647.0));
}

// Set by the owning form after it was built; every getter may be null.
struct SampleViewBinding {
    void* context = nullptr;
    BEngine* (*engine)(void* context) = nullptr;
    int32_t (*address)(void* context) = nullptr;

    // −1 without a getter.
    int32_t currentAddress() const { return address ? address(context) : -1; }
    BEngine* currentEngine() const { return engine ? engine(context) : nullptr; }
};

// How far a lookup got.
enum class SampleViewState : int32_t { kNoInstrument = 0, kNoZone, kNoSample, kReady };

// The instrument's current zone, as found by lookUpSampleView.
struct SampleView {
    // The loops the editor edits: 0 .. 7.
    static constexpr int32_t kEditedLoops = 8;
    // The sample editor's pages, which the zone remembers (its kind byte):
    // 0 "Sample Loop", 1 "Tempo Sync", 2 "Zone Envelopes", 3 "Sample Editor".
    static constexpr int32_t kSampleLoopPage = 0;
    static constexpr int32_t kWaveEditPage = 3;

    BEngine* engine = nullptr;
    int32_t address = -1;
    BProgram* program = nullptr;
    int32_t zoneIndex = -1;
    BZone* zone = nullptr;
    BSamplePoolItem* sample = nullptr;
    SampleViewState state = SampleViewState::kNoInstrument;

    bool ready() const noexcept { return state == SampleViewState::kReady; }
    // Frames per pixel, at least 1.
    int32_t zoom() const noexcept;
    // The sample's frames, channels (0 when it reports none) and rate.
    int32_t frames() const noexcept;
    int32_t channels() const noexcept;
    double rate() const noexcept;
    // The zone's kind byte (the page it shows).
    int32_t kind() const noexcept;
    // The zone's selected loop (−1 none, else 0 .. 7) and loop i (null
    // outside 0 .. 7).
    int32_t selectedLoop() const noexcept;
    const BLoop* loop(int32_t index) const noexcept;
    // The selected loop when it is active, else null.
    const BLoop* activeSelectedLoop() const noexcept;
    // The instrument's loop-seam view is on and the zone's selected loop is
    // active.
    bool seamView() const noexcept;
    // The zone plays in slices (its grid mode is not 0).
    bool inGridMode() const noexcept;
};

// Looks the binding's instrument up: an address outside 0 .. 8191 or one
// the rack holds no instrument at stops at kNoInstrument, no current zone
// at kNoZone, a zone without a sample at kNoSample.
SampleView lookUpSampleView(const SampleViewBinding& binding);
// The same for an engine and address of the caller's.
SampleView lookUpSampleView(BEngine* engine, int32_t address);

// A loop plays (mode 3 until end, 4 until release and their alternating
// forms 259 and 260); 0 and 2 free, 1 one shot.
bool isActiveLoop(const BLoop& loop) noexcept;
// A slot a new loop may take (mode 0 or 2).
bool isFreeLoop(const BLoop& loop) noexcept;

// The start-modulation range the editor shows for `zone`: its pending
// range when it has one of its own, else the range the voices take for a
// zone without one (none for a sample played from disk, else the whole
// sample).
int32_t pendingStartModRange(const BZone& zone) noexcept;

// Pixel of frame `frame` at `zoom` frames per pixel (division in floating
// point, truncated, saturated to 32 bits).
int32_t pixelOfFrame(int64_t frame, int32_t zoom) noexcept;
// Frame of pixel `x`: trunc(x × zoom), in floating point, saturated.
int32_t frameOfPixel(int32_t x, int32_t zoom) noexcept;

// The record of the wave-view controls' notifications (event 100001).
struct WaveNotice {
    // The event code that caused it, or the control id.
    int32_t code = 0;
    // The event record that caused it, or 0.
    intptr_t event = 0;
    // What happened, per control.
    int32_t kind = 0;
    int32_t x = 0;
    int32_t y = 0;
    // An index or value, per control.
    int32_t value = 0;
};
