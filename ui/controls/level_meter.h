#pragma once
// Level meters: LevelMeter2 ("LevelMeter2") draws a bar on flat colours
// with a peak-hold line, a clip light and an optionally striped unlit
// part; LevelMeter3 ("LevelMeter3") draws the bar over one of two
// background pictures in one of two bar colours.
//
// The owner sets the target level (0..1) on its update tick and calls
// signalClip when the signal clipped. The meter's own tick (its form's
// timer, 40 ms) moves the shown level: it rises at once, falls by 40 % of
// the gap per tick (snapping within 0.001), the peak line drops to the
// shown level peakHoldTicks ticks after the last new peak, and the clip
// light goes out clipHoldTicks ticks after the last clip.
//
// Geometry: L = length along the bar (height when vertical, else width)
// less the clip zone and the end gap; a level v lights rint(L * v) pixels
// from the origin (the bottom edge when vertical, else the left edge). The
// clip zone is the last clipZone pixels at the far end.
//
// A colour of alpha 0 hides its part: background, unlit part, bar, peak
// line, clip light. The meters send no notices.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/resource_ref.h"

#include <cstdint>

class LevelMeter2 : public QV::QGL::Control {
public:
    static constexpr int32_t kTickMs = 40;
    static constexpr float kFallFactor = 0.4f;
    static constexpr float kSnap = 0.001f;

    static const char* className() noexcept { return "LevelMeter2"; }
    static QV::QGL::Control* create();

    LevelMeter2();

    // --- Levels -----------------------------------------------------------------------
    float target() const noexcept { return target_; }
    void setTarget(float level) noexcept { target_ = level; }
    float displayed() const noexcept { return displayed_; }
    float peak() const noexcept { return peak_; }
    int32_t clipCounter() const noexcept { return clipCounter_; }
    int32_t peakCounter() const noexcept { return peakCounter_; }
    // The owner's clip: the light stays lit clipHoldTicks ticks (nothing
    // while the clip light is hidden).
    void signalClip();
    // The next tick shows the target at once, peak included.
    void reset() noexcept { resetPending_ = true; }
    // One tick of the meter (what its timer runs).
    void tick();

    // --- Settings ---------------------------------------------------------------------
    bool isVertical() const noexcept { return vertical_; }
    void setVertical(bool vertical);
    bool isStriped() const noexcept { return striped_; }
    void setStriped(bool striped);
    int32_t clipHoldTicks() const noexcept { return clipHoldTicks_; }
    void setClipHoldTicks(int32_t ticks) noexcept { clipHoldTicks_ = ticks; }
    int32_t peakHoldTicks() const noexcept { return peakHoldTicks_; }
    void setPeakHoldTicks(int32_t ticks) noexcept { peakHoldTicks_ = ticks; }
    // The clip zone and the unused end gap, in pixels (3 and 1).
    int32_t clipZone() const noexcept { return clipZone_; }
    int32_t endGap() const noexcept { return endGap_; }
    void setInsets(int32_t clipZone, int32_t endGap);

    // --- Colours ----------------------------------------------------------------------
    uint32_t backgroundColour() const noexcept { return backgroundColour_; }
    uint32_t unlitColour() const noexcept { return unlitColour_; }
    uint32_t barColour() const noexcept { return barColour_; }
    uint32_t peakColour() const noexcept { return peakColour_; }
    uint32_t clipColour() const noexcept { return clipColour_; }
    // All five, then coloursChanged.
    void setColours(uint32_t background, uint32_t unlit, uint32_t bar, uint32_t peak, uint32_t clip);
    bool showsBackground() const noexcept { return showBackground_; }
    bool showsUnlit() const noexcept { return showUnlit_; }
    bool showsBar() const noexcept { return showBar_; }
    bool showsPeak() const noexcept { return showPeak_; }
    bool showsClip() const noexcept { return showClip_; }

    // --- Geometry ---------------------------------------------------------------------
    // L, and the pixels a level lights.
    int32_t barLength() const noexcept;
    int32_t litPixels(float level) const noexcept;
    // The lit part for a pixel count, the clip zone, and the one-pixel
    // peak line at a distance from the origin (form coordinates).
    QV::GP::Rect litRect(int32_t pixels) const noexcept;
    QV::GP::Rect clipRect() const noexcept;
    QV::GP::Rect peakLineRect(int32_t pixels) const noexcept;

    // --- Control ----------------------------------------------------------------------
    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void collectUpdateRegion(QV::GP::Region& region) const override;
    bool isTransparent() const override;
    void collectOpaqueRegion(QV::GP::Region& region) const override;
    void draw(QV::UIA::Picture& picture) override;

protected:
    // Derives the visibility flags from the colours.
    virtual void coloursChanged();
    // Draws the bar, clip light and peak line over what lies beneath.
    void drawLevels(QV::UIA::Picture& picture, bool unlitPart);
    // The redraw of a level change: only the changed strips.
    void markLevelsDirty() { invalidate(kLevelsMoved); }
    // Whether a level change repaints only the changed strips.
    virtual bool repaintsStrips() const { return true; }

    static constexpr uint32_t kLevelsMoved = 0x100u;

    bool showBackground_ = true;
    bool showUnlit_ = true;
    bool showBar_ = true;
    bool showPeak_ = true;
    bool showClip_ = true;
    uint32_t backgroundColour_ = 0xFF5E5E5Eu;
    uint32_t unlitColour_ = 0xFF686868u;
    uint32_t barColour_ = 0xFFFFFFFFu;
    uint32_t peakColour_ = 0xFFFFFFFFu;
    uint32_t clipColour_ = 0xFFFF0000u;

private:
    void addStrip(QV::GP::Region& region, int32_t from, int32_t to) const;

    bool resetPending_ = true;
    bool vertical_ = false;
    bool striped_ = true;
    float target_ = 0.0f;
    float displayed_ = 0.0f;
    float peak_ = 0.0f;
    int32_t clipCounter_ = 0;
    int32_t peakCounter_ = 0;
    int32_t clipHoldTicks_ = 25;
    int32_t peakHoldTicks_ = 10;
    int32_t clipZone_ = 3;
    int32_t endGap_ = 1;
    // What was drawn last.
    bool clipLit_ = false;
    int32_t drawnLevel_ = 0;
    int32_t drawnPeak_ = 0;
};

class LevelMeter3 : public LevelMeter2 {
public:
    static constexpr int32_t kActiveBackground = 787;
    static constexpr int32_t kInactiveBackground = 963;
    static constexpr uint32_t kActiveColour = 0xFFDCDCDCu;
    static constexpr uint32_t kInactiveColour = 0xFF888D90u;
    static constexpr uint32_t kClipColour = 0xFFFF4A41u;

    static const char* className() noexcept { return "LevelMeter3"; }
    static QV::QGL::Control* create();

    LevelMeter3();

    bool isActive() const noexcept { return active_; }
    void setActive(bool active);

    void attach(QV::QGL::Form& form) override;
    void detach() override;
    void collectOpaqueRegion(QV::GP::Region& region) const override;
    bool isTransparent() const override;
    void draw(QV::UIA::Picture& picture) override;

protected:
    void coloursChanged() override;
    bool repaintsStrips() const override { return false; }

private:
    bool active_ = true;
    QV::QGL::DETAIL::PictureRef activePicture_;
    QV::QGL::DETAIL::PictureRef inactivePicture_;
};
