#pragma once
// Selectors: knobs and sliders, registered as "Selector". A selector holds
// a normalised value 0..1 that maps onto [minimum, maximum], optionally in
// a number of steps; a drag moves it by the drag sensitivity per pixel
// (times the fine factor while Shift is held), a double click resets it to
// its default value. A picture strip shows the value (its frames from 0 to
// 1), else a knob or a slider is drawn.
//
// Listeners hear kValueChangedEvent with the mouse record
// (QV::UIA::MouseButtonEventData) on the press, every move of a drag and
// the release.
//
// Resource part "SELC" version 1 after the control part: u8 kind, f64
// minimum, f64 maximum, f64 normalised value, f64 default value, i32
// steps, f64 drag sensitivity, f64 fine factor, u8 vertical drag, i32
// picture id, u32 colour.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/resource_ref.h"

#include <cstdint>

namespace QV::QGL {

class SelectorControl : public Control {
public:
    static const uint32_t kSelectorTag;
    static constexpr uint32_t kSelectorVersion = 1;
    // Changes of the normalised value this small are ignored.
    static constexpr double kMinimumChange = 1e-4;
    // Kinds.
    static constexpr int32_t kKnob = 0;
    static constexpr int32_t kSlider = 1;

    static const char* className() noexcept { return "Selector"; }
    static Control* create();

    SelectorControl() = default;

    // --- Value ------------------------------------------------------------------------
    double normalisedValue() const noexcept { return value_; }
    // Clamped to 0..1 and put on the nearest step; a change of at most
    // kMinimumChange changes nothing.
    void setNormalisedValue(double value);
    // The value in range: minimum + normalised * (maximum - minimum).
    double value() const noexcept { return minimum_ + value_ * (maximum_ - minimum_); }
    void setValue(double value);
    double minimum() const noexcept { return minimum_; }
    double maximum() const noexcept { return maximum_; }
    // The range; the default is clamped into it again.
    void setRange(double minimum, double maximum);
    // 0: continuous; n >= 1: n equal steps from 0 to 1, that is the n + 1
    // positions k / n.
    int32_t steps() const noexcept { return steps_; }
    void setSteps(int32_t steps);
    // In range units, clamped to [minimum, maximum].
    double defaultValue() const noexcept { return default_; }
    void setDefaultValue(double value);
    // Sets the default, whatever the change.
    void reset();

    // --- Dragging ------------------------------------------------------------------------
    // Normalised change per pixel (0.005: 200 pixels cross the range).
    double dragSensitivity() const noexcept { return sensitivity_; }
    void setDragSensitivity(double perPixel) noexcept { sensitivity_ = perPixel; }
    // The share of the sensitivity with Shift held.
    double fineFactor() const noexcept { return fine_; }
    void setFineFactor(double factor) noexcept { fine_ = factor; }
    // Vertical drags (up raises) rather than horizontal ones (right raises).
    bool dragsVertically() const noexcept { return vertical_; }
    void setDragsVertically(bool on) noexcept { vertical_ = on; }

    // --- Look ----------------------------------------------------------------------------
    int32_t kind() const noexcept { return kind_; }
    void setKind(int32_t kind);
    int32_t pictureId() const noexcept { return picture_.id(); }
    void setPicture(int32_t id);
    // The picture the id resolved to; null when the skin has none.
    const QV::UIA::Picture* picture() const noexcept { return picture_.get(); }
    void setColour(uint32_t colour);
    // The picture frame the value shows.
    int32_t currentFrame() const;

    // --- Control ------------------------------------------------------------------------
    void attach(Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;
    bool readResource(QV::GP::Stream& stream) override;
    bool writeResource(QV::GP::Stream& stream) const override;

private:
    double quantise(double value) const noexcept;
    void dragTo(int32_t x, int32_t y, int32_t modifiers);

    double value_ = 0.0;
    double minimum_ = 0.0;
    double maximum_ = 1.0;
    double default_ = 0.0;
    int32_t steps_ = 0;
    double sensitivity_ = 0.005;
    double fine_ = 0.1;
    bool vertical_ = true;
    int32_t kind_ = kKnob;
    uint32_t colour_ = 0xFF3874D8u;
    DETAIL::PictureRef picture_;
    bool dragging_ = false;
    int32_t lastX_ = 0;
    int32_t lastY_ = 0;
    double dragValue_ = 0.0; // unquantised, so that steps follow the pointer
};

} // namespace QV::QGL
