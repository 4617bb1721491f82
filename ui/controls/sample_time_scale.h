#pragma once
// SampleTimeScale ("SampleTimeScale"): the ruler above the sample editor's
// wave view. It labels the visible part of the current zone's sample in time
// (milliseconds, seconds, minutes) or in bars and beats, and a strip along
// its bottom shows the range over which the zone's sample start may be
// modulated. In the loop-seam view it follows the wave display's two halves.
// Left presses, drags and releases above the strip are reported to the
// listeners (WaveNotice, event 100001, no event record): kind 1 press
// (code 1000), kind 3 move while held (code 1002), kind 2 release (code
// 1000), each with the event's point.
//
// In the seam view each half keeps its labels: one whose text would cross
// the seam into the other half is not drawn; nor is one whose text would
// run past the ruler's end.
//
// Time labels: the interval starts at 1 ms and steps ×2, ×2.5, ×2 in turn
// while more than the limit (8, in the seam view 4) labels would fit the
// visible width; ten ticks per interval. Beat labels every D-th beat, D the
// smallest power of two at which D beats are as wide as "00.00".
//
// Threads: GUI thread.

#include "ui/controls/sample_view.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/resource_ref.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class SampleTimeScale : public QV::QGL::Control {
public:
    static constexpr uint32_t kBackgroundColour = 0xFF666666u;
    static constexpr uint32_t kTickColour = 0xFF00161Au;
    static constexpr uint32_t kStripLineColour = 0xFF5A7981u;
    static constexpr uint32_t kLockedRangeColour = 0xFF929292u;
    static constexpr uint32_t kReversedRangeColour = 0xFFFF890Eu;
    static constexpr uint32_t kRangeColour = 0xFF7FE400u;
    // The group's reverse flag: where the modulation range is centred.
    static constexpr int32_t kReverseTag = 366;
    static constexpr int32_t kTimeMode = 0;
    static constexpr int32_t kBarsBeatsMode = 1;
    static constexpr int32_t kPressNotice = 1;
    static constexpr int32_t kReleaseNotice = 2;
    static constexpr int32_t kDragNotice = 3;

    // A label of the last paint: its pixel (form coordinates), text and
    // the pixel after its text.
    struct Label {
        int32_t x = 0;
        std::string text;
        int32_t right = 0;
    };

    static QV::QGL::Control* create();

    SampleTimeScale() = default;
    ~SampleTimeScale() override;

    // The label font (the owner gives 16): acquired on attach when not 0.
    void setFontId(int32_t id);
    int32_t fontId() const noexcept { return font_.id(); }
    bool released() const noexcept { return released_; }
    const std::vector<Label>& labels() const noexcept { return labels_; }

    // The label interval in microseconds for a span of `spanSeconds` with at
    // most `limit` labels.
    static int64_t labelIntervalMicros(double spanSeconds, int32_t limit) noexcept;
    // The text of a label at `micros` with the interval (both microseconds).
    static std::string timeLabelText(int64_t micros, int64_t intervalMicros);
    // Every D-th beat is labelled: D for beats `beatWidth` pixels wide and
    // labels `textWidth` wide.
    static int32_t beatLabelStep(double beatWidth, int32_t textWidth) noexcept;

    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

    SampleViewBinding binding;
    int32_t stripHeight = 5;
    // The width of the visible part of the pane (the owner's).
    int32_t visibleWidth = 10;
    int32_t mode = kTimeMode;

private:
    // The ticks of one area from its first pixel `p` (a frame in the seam
    // view) over the visible width `d`.
    void drawTicks(QV::UIA::Picture& picture, const SampleView& view, const QV::GP::Rect& area, int64_t p,
                   int32_t d, bool seam);
    void drawTimeTicks(QV::UIA::Picture& picture, const SampleView& view, const QV::GP::Rect& area, int64_t p,
                       int32_t d, int32_t zoom, int32_t limit);
    void drawBeatTicks(QV::UIA::Picture& picture, const SampleView& view, const QV::GP::Rect& area, int64_t p,
                       int32_t d, int32_t zoom);
    void drawModulationRange(QV::UIA::Picture& picture, const SampleView& view, const QV::GP::Rect& clip) const;
    // Draws `text` from x at the area's top; answers the text's right edge,
    // or x when the text is left out (it would cross the seam).
    int32_t drawLabel(QV::UIA::Picture& picture, int32_t x, const QV::GP::Rect& area, std::string text);
    void notify(int32_t code, int32_t kind, int32_t x, int32_t y);

    QV::QGL::DETAIL::FontRef font_;
    bool released_ = true;
    // Where the pointer was at the press or the last drag step.
    int32_t lastX_ = 0;
    int32_t lastY_ = 0;
    // While the seam view's halves paint: a label that would run past its
    // half into the other one is left out (it would cover that half's
    // first label).
    bool inHalves_ = false;
    std::vector<Label> labels_;
};
