#pragma once
// WaveFormDisplay ("WaveFormDisplay"): the sample editor's large wave view.
// It draws the sample of the current zone of one instrument as a minimum /
// maximum envelope per pixel column, one lane per channel, with a play
// cursor; with the instrument's loop-seam view on and the zone's selected
// loop active it shows that loop's seam instead: the audio before the loop
// end on the left half, the audio at the loop start on the right half.
//
// It keeps no sample data: each paint asks SampleEditOps::computeDisplayPeaks
// for exactly the columns it repaints (at most the data width at once), into
// a buffer of data width × 16 channels × 2 floats; channels beyond 16 are
// neither asked for nor drawn. Presses and double-clicks are reported to the
// listeners (WaveNotice, event 100001): kind 1 at once (code 1000, the mouse
// event, its point), and for a left double-click kind 2 two timer ticks later
// (code 2, the tick, x = −left, y = −top).
//
// Lanes (n = the channels drawn, at least 1; H the wave area height, O its
// offset): lane height (H + 2) ÷ n − 2, the first at top + O, each further
// one 2 pixels below the previous; amplitude h = ((control height + 2) ÷ n
// − 2) × 0.5 about the centre lane top + h − O ÷ n.
//
// Threads: GUI thread.

#include "ui/controls/sample_edit_ops.h"
#include "ui/controls/sample_view.h"
#include "ui/controls/wave_view_geometry.h"

#include "ui/toolkit/control.h"

#include <cstdint>
#include <memory>

class WaveFormDisplay : public QV::QGL::Control {
public:
    static constexpr int32_t kMaxChannels = 16;
    static constexpr uint32_t kWaveColour = 0xFF787878u;
    static constexpr uint32_t kCentreLineColour = 0xFFA1A1A1u;
    static constexpr uint32_t kSeparatorColour = 0xFF5F5F5Fu;
    static constexpr uint32_t kCursorColour = 0xFFB0B0B0u;
    static constexpr uint32_t kSeamColour = 0xBEFFBE31u;
    static constexpr uint32_t kContinuationColour = 0x60FFFFFFu;
    static constexpr uint32_t kSeamLineColour = 0x80FFFFFFu;
    // The invalidation flag of a moved play position.
    static constexpr uint32_t kCursorMoved = 1;
    // Notice kinds.
    static constexpr int32_t kPressNotice = 1;
    static constexpr int32_t kDoubleClickNotice = 2;
    // Ticks from a left double-click to its delayed notice.
    static constexpr int32_t kDoubleClickTicks = 2;

    static QV::QGL::Control* create();

    WaveFormDisplay() = default;
    ~WaveFormDisplay() override;

    void setEditOps(SampleEditOps* ops) noexcept { ops_ = ops; }
    // Frees the peak buffer and makes one for `width` columns (0 or less:
    // none, and nothing is drawn); the owner passes its pane's visible width.
    void setDataWidth(int32_t width);
    int32_t dataWidth() const noexcept { return dataWidth_; }
    // The play position in frames (−1: nothing plays); invalidates with
    // kCursorMoved.
    void setPlayPosition(int32_t frames);
    int32_t playPosition() const noexcept { return playPosition_; }
    // The column the play cursor was last placed at (−1 none).
    int32_t cursorColumn() const noexcept { return cursorColumn_; }
    int32_t doubleClickCountdown() const noexcept { return countdown_; }
    // How the display shows the current zone, for the controls laid over it
    // at `left` (form coordinates): the frame at that pixel, the zone's
    // zoom, its vertical zoom and the wave area offset. False (out
    // untouched) without a current zone.
    bool fillView(WaveViewGeometry& out, int32_t left) const;

    void attach(QV::QGL::Form& form) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;
    // A moved play position alone repaints the old and the new cursor
    // column; anything else the whole display.
    void collectUpdateRegion(QV::GP::Region& region) const override;

    SampleViewBinding binding;
    // The owner's: the height all lanes share and its top below the
    // control's top.
    int32_t waveAreaHeight = 10;
    int32_t waveAreaOffset = 0;
    uint32_t waveColour = kWaveColour;

private:
    SampleEditOps* ops() const noexcept { return sampleEditOpsOr(ops_); }
    // Asks for `width` columns from `first` at `framesPerPixel` into the
    // buffer (zeroed first); the channels drawn, 0 when nothing came.
    int32_t requestPeaks(const SampleView& view, int32_t first, int32_t width, int32_t framesPerPixel) const;
    // The lanes of the buffer's `width` columns, the first at pixel `left`,
    // cut to [clipLeft, clipRight).
    void drawLanes(QV::UIA::Picture& picture, int32_t channels, int32_t left, int32_t width, int32_t clipLeft,
                   int32_t clipRight, uint32_t colour) const;
    void drawSeam(QV::UIA::Picture& picture, const SampleView& view, const QV::QGL::Rect& drawn,
                  const QV::QGL::Rect& clip) const;
    void notify(int32_t code, intptr_t event, int32_t kind, int32_t x, int32_t y);

    SampleEditOps* ops_ = nullptr;
    std::unique_ptr<float[]> peaks_;
    int32_t dataWidth_ = 0;
    int32_t countdown_ = 0;
    mutable int32_t cursorColumn_ = -1;
    int32_t playPosition_ = -1;
};
