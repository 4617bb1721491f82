#pragma once
// GraphDisplay: the function plot behind the program's filter, equaliser
// and envelope displays, and the base of the envelope, curve and zone
// envelope editors. It shows one curve given as a row of sampled values,
// five sub-samples per pixel column, with an optional filled area under it
// and an anti-aliased line on top.
//
// Values are curve heights as fractions of the plot's height (0 the bottom,
// 1 the top), stored through the display's mapping: v × unipolar scale, or
// v × bipolar scale + bipolar offset when bipolar (the middle line then
// stands for 0). The values and the three coverage columns of the line
// follow the control's rectangle; a draw allocates nothing.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"

#include <cstdint>
#include <vector>

class GraphDisplay : public QV::QGL::Control {
public:
    static constexpr uint32_t kDefaultFillColour = 0xFF494949u;
    static constexpr uint32_t kDefaultLineColour = 0xFFE2A31Cu;
    // Sub-samples per pixel column, and the coverage cell of one pixel row
    // (5 × 5 sub-pixels).
    static constexpr int32_t kSubSamples = 5;
    static constexpr int32_t kCellBytes = 25;

    static QV::QGL::Control* create();

    GraphDisplay() = default;
    ~GraphDisplay() override;

    // The toolkit's, then new buffers (all values 0) and the plot rectangle
    // taken from the control rectangle.
    void setRect(const QV::QGL::Rect& rect) override;
    void attach(QV::QGL::Form& form) override;
    // A hidden graph display is also disabled.
    void setVisible(bool visible) override;
    // The plot leaves the pixels around its curve to what lies beneath.
    bool isTransparent() const override { return true; }
    void draw(QV::UIA::Picture& picture) override;

    // Makes the values (width × 5, all 0) and the coverage columns (height
    // × 25 bytes each) anew for the control rectangle.
    virtual void resizeBuffers();

    // Stores sub-sample `index` (0 .. width × 5 − 1; others are ignored)
    // through the mapping; `redraw` invalidates. `value` is 0 .. 1, or
    // −1 .. 1 when bipolar.
    void setValue(int32_t index, float value, bool redraw);
    // The name the editor panels use for it.
    void setPoint(int32_t index, float value, bool redraw) { setValue(index, value, redraw); }
    int32_t valueCount() const noexcept { return int32_t(values_.size()); }
    // The stored (mapped) value, 0 outside.
    float storedValue(int32_t index) const noexcept;
    // What a value of 0 is stored as: 0, or the bipolar offset.
    float baseline() const noexcept { return bipolar ? bipolarOffset : 0.0f; }

    const QV::QGL::Rect& plotRect() const noexcept { return plot_; }
    // Plots into the picture's current clip (the update rectangle), which it
    // sets for itself and restores; true when a pixel was drawn.
    bool drawPlot(QV::UIA::Picture& picture);

    // Plain fields of the owner or a subclass; invalidate after a change.
    // No fill is drawn while the fill colour's alpha is 0; the line takes
    // only the RGB of its colour (the coverage gives the alpha).
    uint32_t fillColour = kDefaultFillColour;
    uint32_t lineColour = kDefaultLineColour;
    bool bipolar = false;
    // Moves fill and line down by this many pixels.
    int32_t verticalOffset = 0;
    float unipolarScale = 0.98f;
    float bipolarScale = 0.46f;
    float bipolarOffset = 0.52f;

protected:
    void setPlotRect(const QV::QGL::Rect& rect) noexcept { plot_ = rect; }
    // Direct access for the editors that fill whole rows of values.
    std::vector<float>& values() noexcept { return values_; }

private:
    // Marks the 7 × 7 sub-pixels around sub-sample row `row` of sub-column
    // `column` (0 .. 4) in the three coverage columns.
    void stamp(int32_t column, int64_t row, uint8_t* before, uint8_t* current, uint8_t* after) const noexcept;
    // Blends one pixel column of coverage; true when a pixel was drawn.
    bool blendColumn(QV::UIA::Picture& picture, const QV::QGL::Rect& clip, int32_t x, const uint8_t* coverage) const;

    std::vector<float> values_;
    std::vector<uint8_t> coverage_[3];
    int32_t cellRows_ = 0;
    QV::QGL::Rect plot_;
};
