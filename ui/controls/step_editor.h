#pragma once
// StepEditor ("StepEditor"): a bar-graph table of up to 128 steps, each a
// value drawn as a vertical bar, edited by drawing over the bars with the
// left button or by a straight line dragged with the right one. Its owners:
// the step modulator panel (bipolar steps with live level markers), the
// modulation-assignment panel (the 128-step table that shapes a modulation,
// unipolar) and the script tables. It holds the values; the owner writes
// them to the engine when the editor reports a change (100001 with a
// StepEditNotice).
//
// Geometry: half = (bottom − top) / 2 when bipolar, else bottom − top; the
// zero line lies at top + half; a step's column is width / count wide.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/resource_ref.h"

#include <array>
#include <cstddef>
#include <cstdint>

// A change report. Kind 0: one step was set (first step and value); kind 1:
// a line set a range (first = the lower step, last = the higher, with their
// values); kind 2: the end of the change, after every kind 0 and kind 1
// report (the fields of the report before it).
struct StepEditNotice {
    int32_t eventCode = 0; // 1000 press, 1002 move
    intptr_t event = 0;    // the window layer's record
    int32_t firstStep = 0;
    float firstValue = 0.0f;
    int32_t lastStep = 0;
    float lastValue = 0.0f;
    int32_t kind = 0;
};

class StepEditor : public QV::QGL::Control {
public:
    static constexpr int32_t kMaxSteps = 128;
    // Entries kMaxSteps .. 2 × kMaxSteps − 1 are the live markers.
    static constexpr int32_t kValueCount = 2 * kMaxSteps;
    static constexpr uint32_t kGridColour = 0xFF214A55u;
    static constexpr uint32_t kLiveColour = 0xFFA0A0FFu;
    static constexpr uint32_t kGuideColour = 0xFFFF0000u;
    // The shell's cursor while a line is dragged.
    static constexpr int32_t kLineCursor = 7;

    enum DragMode : int32_t { kNoDrag = 0, kDrawing = 1, kLine = 2, kLinePreview = 3 };
    enum NoticeKind : int32_t { kStepSet = 0, kRangeSet = 1, kChangeEnded = 2 };

    static QV::QGL::Control* create();

    StepEditor() = default;
    ~StepEditor() override;

    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

    void setFontId(int32_t id);

    // The step under form x, unclamped (the integer part of (x − left) / column
    // width); the value of form y, unclamped: (top + half − y) / half.
    int32_t stepAt(int32_t x) const noexcept;
    double valueAt(int32_t y) const noexcept;
    // Snapped to multiples of 1/q (q ≥ 0.001; halves away from zero), then
    // limited to −1 .. 1 (bipolar) or 0 .. 1.
    float snappedValue(double value) const noexcept;
    // The hint the editor shows now ("" for none).
    const char* hintText() const noexcept { return hint_; }
    int32_t dragMode() const noexcept { return dragMode_; }
    int32_t currentStep() const noexcept { return currentStep_; }
    float currentValue() const noexcept { return currentValue_; }
    // The note name of a semitone index −12 .. 12 ("C-1" .. "C1"), "" outside.
    static const char* noteName(int32_t index) noexcept;

    // Owner settings: set them, then invalidate. The three colours have no
    // defaults of their own; owners set them before the first draw.
    std::array<float, kValueCount> steps{};
    int32_t stepCount = 0; // 1 .. 128 shown
    float quantisation = 0.0f;
    bool bipolar = true;
    bool readOnly = false;
    // 1 or more: values are shown as whole numbers value × scale; else as
    // percentages.
    int32_t displayScale = -1;
    uint32_t hintColour = 0;
    uint32_t zeroLineColour = 0;
    uint32_t barColour = 0;

private:
    struct Geometry {
        int32_t half = 0;
        int32_t zero = 0;     // the zero line's y
        double column = 0.0;  // width of one step
        int32_t count = 0;    // steps shown, 0 .. 128
    };
    Geometry geometry() const noexcept;
    int32_t clampedStep(int32_t x) const noexcept;
    // Stores the value and reports it (kind 0, then 2).
    void setStep(int32_t step, float value, int32_t eventCode, intptr_t event);
    // Sets the steps from Q's back to P's, each reported, then the range.
    void applyLine(int32_t px, int32_t py, int32_t qx, int32_t qy, int32_t eventCode, intptr_t event);
    void report(int32_t eventCode, intptr_t event, int32_t firstStep, float firstValue, int32_t lastStep,
                float lastValue, int32_t kind);
    void clampIntoControl(int32_t& x, int32_t& y) const noexcept;
    void formatStepHint(char* out, std::size_t size, int32_t step, float value) const noexcept;
    void updateHint() noexcept;

    QV::QGL::DETAIL::FontRef font_;
    int32_t currentStep_ = 0;
    float currentValue_ = 0.0f;
    int32_t pressStep_ = 0;
    float pressValue_ = 0.0f;
    int32_t previousStep_ = -1;
    int32_t lastX_ = 0;
    int32_t lastY_ = 0;
    int32_t dragMode_ = kNoDrag;
    int32_t lineStartX_ = 0;
    int32_t lineStartY_ = 0;
    int32_t lineEndX_ = 0;
    int32_t lineEndY_ = 0;
    char hint_[96] = {};
};
