#pragma once
// The XMT filter panel (DyxModuleGroup, form 223), the morphing filter of a
// group's insert slots (there is no instrument variant): morph (2), amount
// (3) and output (12) knobs, the morph map menu (19: "<no morph map>" and
// the instrument's maps), the hidden linear-phase switch (21), the edit
// switch (23) that opens the morph map editor (Module::editMorphMaps), and
// the filter curve (18) and the layers' arrangement (20) that the engine's
// morph display delivers on every tick.
//
// Each refresh, shown or not, tells the engine that its morph display
// follows this panel's filter.
//
// Threads: GUI thread.
#include "app/panels/effect_panels.h"

#include <cstdint>
#include <span>

class DyxZoneArrangement;
class GraphDisplay;

class DyxModuleBase : public EffectBaseModule, public FxSoundObjDef<5, 0> {
public:
    static constexpr int32_t kFormId = 223;
    static constexpr int32_t kMorphKnob = 2;
    static constexpr int32_t kAmountKnob = 3;
    static constexpr int32_t kOutputKnob = 12;
    static constexpr int32_t kFilterCurve = 18;
    static constexpr int32_t kMorphMapMenu = 19;
    static constexpr int32_t kZoneView = 20;
    static constexpr int32_t kLinearPhaseSwitch = 21;
    static constexpr int32_t kEditSwitch = 23;
    static constexpr const char* kNoMorphMap = "<no morph map>";
    // The magnitudes the engine's morph display delivers.
    static constexpr int32_t kCurveBins = 769;
    // Magnitudes from 1/32 to 32 span the graph's height.
    static constexpr double kCurveRange = 32.0;

    DyxModuleBase();
    void buildForm() override;
    // Tells the engine which filter its display follows, then (while shown)
    // the base's refresh and the morph map menu.
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // The tick redraws the filter curve first.
    bool handleEvent(int32_t code, intptr_t data) override;
    // Reads the filter's current magnitudes into the curve; false when the
    // engine has none to give now.
    bool drawFilterCurve();
    GraphDisplay* filterCurve() const noexcept { return curve_; }
    // The curve point j of `count` points shows magnitude j − ⌈j / a⌉,
    // a = count / (count − 769): every a-th point repeats its neighbour so
    // that the 769 magnitudes spread over a wider graph.
    static int32_t curveSource(int32_t j, int32_t count) noexcept;
    // A magnitude's height on the curve, 0 .. 1.
    static float curveHeight(double magnitude) noexcept;
    // Copies the engine's morph layers, the filter's own layer and its
    // morph position into the zone view; false when the engine has none to
    // give now.
    bool drawArrangement();
    DyxZoneArrangement* zoneView() const noexcept { return zones_; }
    // The zone view's fonts.
    static constexpr int32_t kZoneViewFonts[3] = {15, 63, 67};

protected:
    static constexpr int32_t kControls[] = {kMorphKnob, kAmountKnob, kOutputKnob, kMorphMapMenu, kLinearPhaseSwitch};
    static constexpr FxKnobCaption kCaptions[] = {{kOutputKnob, "o"}};
    std::span<const int32_t> controlIds() const override { return kControls; }
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
    void onControlWritten(int32_t id, intptr_t data) override;

private:
    void fillMorphMapMenu();

    GraphDisplay* curve_ = nullptr;
    DyxZoneArrangement* zones_ = nullptr;
};

class DyxModuleGroup : public DyxModuleBase {
public:
    static const char* className() noexcept { return "DyxModuleGroup"; }
    static QV::QGL::Form* create();
};
