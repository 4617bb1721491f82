/*
 * Six send effect panels declared almost wholly as constant tables over one template. Each panel
 * names itself as the template's first argument, and FxSendPanel answers the base's virtual
 * queries for controls, captions and edges from that panel's static tables. The panels add no
 * state and no event code, so a change to one is a change to its ids or to its tables.
 */
#pragma once
// The send effect panels: chorus (form 105), flanger (106), phaser (107),
// delay (108), reverb (109) and gainer (182). Each sits on SendEffectModule
// (the return knob 34 with its destination menu in the instrument's send
// slots, the dry and wet faders 100 and 101 elsewhere) and is registered
// once, without group or instrument variants. The speed and time knobs also
// show their tempo-sync companions (the control-to-parameter table's
// secondary tags).
#include "app/panels/effect_panels.h"

#include <new>

// What the six panels share: the class's form, type and tables.
template <class Panel, int32_t Type, int32_t FormId>
class FxSendPanel : public SendEffectModule, public FxSoundObjDef<Type, 0> {
public:
    static constexpr int32_t kFormId = FormId;
    // Type goes to the base at run time and to FxSoundObjDef at compile time. Both come from the
    // one template argument, so they cannot differ.
    explicit FxSendPanel(const char* presetName) : SendEffectModule(Type, presetName) {}
    // Gives null when the allocation fails, so the result needs a test before use.
    static QV::QGL::Form* create() { return new (std::nothrow) Panel; }

protected:
    // Panel is still incomplete while this base class is instantiated. Its tables can therefore be
    // named inside member bodies, as here, but not in the template's own member declarations. The
    // span points at static storage and stays valid without the panel.
    std::span<const int32_t> controlIds() const override { return Panel::kControls; }
    std::span<const FxKnobCaption> knobCaptions() const override { return Panel::kCaptions; }
    FxEdges edgeIds() const override { return Panel::kEdges; }
};

// Control ids hold for one form only: 14 is the speed knob here, damping in the delay and reverb,
// colour in the flanger. Always take the constant from the panel's own class.
class ChorusModule : public FxSendPanel<ChorusModule, 30, 105> {
public:
    static const char* className() noexcept { return "ChorusModule"; }
    static constexpr int32_t kSpeedKnob = 14;
    static constexpr int32_t kPhaseKnob = 26;
    static constexpr int32_t kDepthKnob = 36;
    // The return knob and both faders are listed together because the one class serves the send
    // slots and the other places.
    static constexpr int32_t kControls[] = {kDepthKnob, kSpeedKnob, kPhaseKnob, kReturnKnob, kDryFader, kWetFader};
    // The caption letters follow the kind of value across these panels: "p" for speeds, "s" for
    // times, "q" for feedback, "o" for gain. Depth and phase have no entry.
    static constexpr FxKnobCaption kCaptions[] = {{kSpeedKnob, "p"}};
    static constexpr FxEdges kEdges{10, 13};
    ChorusModule() : FxSendPanel("Chorus") {}
};

// Types and form ids do not run in step: 32 goes with form 108, but the reverb's 31 with 109.
// Neither can be computed from the other.
class DelayModule : public FxSendPanel<DelayModule, 32, 108> {
public:
    static const char* className() noexcept { return "DelayModule"; }
    static constexpr int32_t kFeedbackKnob = 3;
    static constexpr int32_t kDampingKnob = 14;
    static constexpr int32_t kPanKnob = 26;
    static constexpr int32_t kTimeKnob = 36;
    static constexpr int32_t kControls[] = {kTimeKnob,   kDampingKnob, kPanKnob, kFeedbackKnob,
                                            kReturnKnob, kDryFader,    kWetFader};
    static constexpr FxKnobCaption kCaptions[] = {{kTimeKnob, "s"}, {kFeedbackKnob, "q"}};
    static constexpr FxEdges kEdges{10, 13};
    DelayModule() : FxSendPanel("Delay") {}
};

class FlangerModule : public FxSendPanel<FlangerModule, 29, 106> {
public:
    static const char* className() noexcept { return "FlangerModule"; }
    static constexpr int32_t kSpeedKnob = 2;
    static constexpr int32_t kPhaseKnob = 3;
    static constexpr int32_t kColourKnob = 14;
    static constexpr int32_t kFeedbackKnob = 26;
    static constexpr int32_t kDepthKnob = 36;
    static constexpr int32_t kControls[] = {kDepthKnob,    kSpeedKnob,  kPhaseKnob, kColourKnob,
                                            kFeedbackKnob, kReturnKnob, kDryFader,  kWetFader};
    static constexpr FxKnobCaption kCaptions[] = {{kSpeedKnob, "p"}, {kFeedbackKnob, "q"}};
    // These edge ids belong to the form too: the chorus and delay use 10 and 13, the other four 23
    // and 21.
    static constexpr FxEdges kEdges{23, 21};
    FlangerModule() : FxSendPanel("Flanger") {}
};

class GainerModule : public FxSendPanel<GainerModule, 34, 182> {
public:
    static const char* className() noexcept { return "GainerModule"; }
    static constexpr int32_t kGainKnob = 36;
    static constexpr int32_t kControls[] = {kGainKnob, kReturnKnob, kDryFader, kWetFader};
    static constexpr FxKnobCaption kCaptions[] = {{kGainKnob, "o"}};
    static constexpr FxEdges kEdges{23, 21};
    GainerModule() : FxSendPanel("Gainer") {}
};

class PhaserModule : public FxSendPanel<PhaserModule, 28, 107> {
public:
    static const char* className() noexcept { return "PhaserModule"; }
    static constexpr int32_t kSpeedKnob = 2;
    static constexpr int32_t kPhaseKnob = 3;
    static constexpr int32_t kFeedbackKnob = 26;
    static constexpr int32_t kDepthKnob = 36;
    static constexpr int32_t kControls[] = {kDepthKnob,  kSpeedKnob, kPhaseKnob, kFeedbackKnob,
                                            kReturnKnob, kDryFader,  kWetFader};
    static constexpr FxKnobCaption kCaptions[] = {{kSpeedKnob, "p"}, {kFeedbackKnob, "q"}};
    static constexpr FxEdges kEdges{23, 21};
    PhaserModule() : FxSendPanel("Phaser") {}
};

class ReverbModule : public FxSendPanel<ReverbModule, 31, 109> {
public:
    static const char* className() noexcept { return "ReverbModule"; }
    static constexpr int32_t kSizeKnob = 2;
    static constexpr int32_t kColourKnob = 3;
    static constexpr int32_t kDampingKnob = 14;
    static constexpr int32_t kStereoKnob = 26;
    static constexpr int32_t kPredelayKnob = 36;
    static constexpr int32_t kControls[] = {kPredelayKnob, kSizeKnob,   kColourKnob, kDampingKnob,
                                            kStereoKnob,   kReturnKnob, kDryFader,   kWetFader};
    static constexpr FxKnobCaption kCaptions[] = {{kPredelayKnob, "s"}};
    static constexpr FxEdges kEdges{23, 21};
    ReverbModule() : FxSendPanel("Reverb") {}
};
