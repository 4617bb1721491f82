#pragma once
// The shaper, lo-fi, stereo, zeduzuvi, rotator, twang and cabinet panels:
// each a Base class on EffectBaseModule with its form id and control ids,
// a group class (the edited group's insert slots) and an instrument class
// (the instrument's chains, with the two edge labels its looks show or
// hide). Their knobs, faders, switches and menus reach the engine through
// the control-to-parameter table of their form.
#include "app/panels/effect_panels.h"

#include <cstdint>
#include <span>

namespace QV::QGL {
class LabelControl;
}

// The instrument variant of an effect panel: no group, and its two edge
// labels become the panel's frame controls.
template <class Base, int32_t LeftEdge, int32_t RightEdge>
class EffectEdgedInstrument : public EffectInstrumentVariant<Base> {
public:
    static constexpr int32_t kLeftEdge = LeftEdge;
    static constexpr int32_t kRightEdge = RightEdge;

protected:
    FxEdges edgeIds() const override { return {LeftEdge, RightEdge}; }
};

// The effect panels of this file, each giving its knobs' unit letters.
class AmpEffectModule : public EffectBaseModule {
public:
    using EffectBaseModule::EffectBaseModule;

protected:
    std::span<const FxKnobCaption> knobCaptions() const override = 0;
};

// --- The shaper (form 22) --------------------------------------------------------------

class ShaperModuleBase : public AmpEffectModule, public FxSoundObjDef<7, 0> {
public:
    static constexpr int32_t kFormId = 22;
    static constexpr int32_t kSaturationKnob = 2;
    static constexpr int32_t kOutputKnob = 12;
    static constexpr int32_t kModeMenu = 19;
    // The shaper's modes, as the menu lists them.
    static constexpr FxMenuEntry kModes[] = {{"classic", nullptr, 0}, {"enhanced", nullptr, 2}, {"drums", nullptr, 1}};
    ShaperModuleBase();
    void buildForm() override;

protected:
    static constexpr int32_t kControls[] = {kSaturationKnob, kOutputKnob, kModeMenu};
    static constexpr FxKnobCaption kCaptions[] = {{kSaturationKnob, "q"}, {kOutputKnob, "o"}};
    std::span<const int32_t> controlIds() const override { return kControls; }
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
    // A new mode: the panel shows the engine's state again.
    void onControlWritten(int32_t id, intptr_t data) override;
};

class ShaperModuleGroup : public ShaperModuleBase {
public:
    static const char* className() noexcept { return "ShaperModuleGroup"; }
    static QV::QGL::Form* create();
};

class ShaperModuleInst : public EffectEdgedInstrument<ShaperModuleBase, 23, 21> {
public:
    static const char* className() noexcept { return "ShaperModuleInst"; }
    static QV::QGL::Form* create();
};

// --- The lo-fi (form 23) ---------------------------------------------------------------

class LoFiModuleBase : public AmpEffectModule, public FxSoundObjDef<9, 0> {
public:
    static constexpr int32_t kFormId = 23;
    static constexpr int32_t kBitsKnob = 2;
    static constexpr int32_t kSampleRateKnob = 3;
    static constexpr int32_t kNoiseKnob = 4;
    static constexpr int32_t kNoiseColourKnob = 5;
    static constexpr int32_t kOutputKnob = 12;
    LoFiModuleBase();

protected:
    static constexpr int32_t kControls[] = {kBitsKnob, kSampleRateKnob, kNoiseKnob, kNoiseColourKnob, kOutputKnob};
    static constexpr FxKnobCaption kCaptions[] = {{kSampleRateKnob, "p"}, {kNoiseKnob, "o"}, {kOutputKnob, "o"}};
    std::span<const int32_t> controlIds() const override { return kControls; }
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
};

class LoFiModuleGroup : public LoFiModuleBase {
public:
    static const char* className() noexcept { return "LoFiModuleGroup"; }
    static QV::QGL::Form* create();
};

class LoFiModuleInst : public EffectEdgedInstrument<LoFiModuleBase, 23, 21> {
public:
    static const char* className() noexcept { return "LoFiModuleInst"; }
    static QV::QGL::Form* create();
};

// --- The stereo spread (form 25) -----------------------------------------------------------

class StSprModuleBase : public AmpEffectModule, public FxSoundObjDef<10, 0> {
public:
    static constexpr int32_t kFormId = 25;
    static constexpr int32_t kSpreadKnob = 2;
    static constexpr int32_t kPanKnob = 4;
    static constexpr int32_t kOutputKnob = 12;
    // Label 14 is the caption of the pseudo-stereo switch 20.
    static constexpr int32_t kPseudoStereoCaption = 14;
    static constexpr int32_t kPseudoStereoSwitch = 20;
    StSprModuleBase();
    void buildForm() override;
    QV::QGL::LabelControl* pseudoStereoCaption() const noexcept { return caption_; }

protected:
    static constexpr int32_t kControls[] = {kSpreadKnob, kPanKnob, kOutputKnob, kPseudoStereoSwitch};
    static constexpr FxKnobCaption kCaptions[] = {{kOutputKnob, "o"}};
    std::span<const int32_t> controlIds() const override { return kControls; }
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }

private:
    QV::QGL::LabelControl* caption_ = nullptr;
};

class StSprModuleGroup : public StSprModuleBase {
public:
    static const char* className() noexcept { return "StSprModuleGroup"; }
    static QV::QGL::Form* create();
};

class StSprModuleInst : public EffectEdgedInstrument<StSprModuleBase, 23, 21> {
public:
    static const char* className() noexcept { return "StSprModuleInst"; }
    static QV::QGL::Form* create();
};

// --- The zeduzuvi (form 207) ---------------------------------------------------------------

class SkrmModuleBase : public AmpEffectModule, public FxSoundObjDef<13, 0> {
public:
    static constexpr int32_t kFormId = 207;
    static constexpr int32_t kDriveKnob = 2;
    static constexpr int32_t kBassKnob = 3;
    static constexpr int32_t kToneKnob = 4;
    static constexpr int32_t kBrightKnob = 5;
    static constexpr int32_t kCleanKnob = 7;
    static constexpr int32_t kOutputKnob = 12;
    SkrmModuleBase();

protected:
    static constexpr int32_t kControls[] = {kDriveKnob,  kBassKnob,  kToneKnob,
                                            kBrightKnob, kCleanKnob, kOutputKnob};
    static constexpr FxKnobCaption kCaptions[] = {{kToneKnob, "q"},   {kDriveKnob, "q"}, {kBassKnob, "q"},
                                                  {kBrightKnob, "q"}, {kCleanKnob, "q"}, {kOutputKnob, "o"}};
    std::span<const int32_t> controlIds() const override { return kControls; }
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
};

class SkrmModuleGroup : public SkrmModuleBase {
public:
    static const char* className() noexcept { return "SkrmModuleGroup"; }
    static QV::QGL::Form* create();
};

class SkrmModuleInst : public EffectEdgedInstrument<SkrmModuleBase, 23, 21> {
public:
    static const char* className() noexcept { return "SkrmModuleInst"; }
    static QV::QGL::Form* create();
};

// --- The rotator (form 210) ----------------------------------------------------------------

class RotModuleBase : public AmpEffectModule, public FxSoundObjDef<14, 0> {
public:
    static constexpr int32_t kFormId = 210;
    static constexpr int32_t kBalanceKnob = 2;
    static constexpr int32_t kSpeedKnob = 4;
    static constexpr int32_t kDistanceKnob = 5;
    static constexpr int32_t kWetKnob = 7;
    static constexpr int32_t kOutputKnob = 12;
    static constexpr int32_t kTrebleAccelerationFader = 101;
    static constexpr int32_t kBassAccelerationFader = 102;
    // The faders' handle in the send column and in the output section.
    static constexpr int32_t kSendFaderPicture = 983;
    static constexpr int32_t kOutputFaderPicture = 984;
    RotModuleBase();
    void buildForm() override;
    // Consumes no event.
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

protected:
    static constexpr int32_t kControls[] = {kBalanceKnob, kSpeedKnob,  kDistanceKnob,           kWetKnob,
                                            kOutputKnob,  kTrebleAccelerationFader, kBassAccelerationFader};
    static constexpr FxKnobCaption kCaptions[] = {
        {kBalanceKnob, "q"}, {kDistanceKnob, "q"}, {kWetKnob, "o"}, {kOutputKnob, "o"}};
    std::span<const int32_t> controlIds() const override { return kControls; }
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
    // The speed changes what the others show: all of them are shown again
    // once its gesture has ended.
    void onControlWritten(int32_t id, intptr_t data) override;
};

class RotModuleGroup : public RotModuleBase {
public:
    static const char* className() noexcept { return "RotModuleGroup"; }
    static QV::QGL::Form* create();
};

class RotModuleInst : public EffectEdgedInstrument<RotModuleBase, 23, 21> {
public:
    static const char* className() noexcept { return "RotModuleInst"; }
    static QV::QGL::Form* create();
};

// --- The twang (form 206) ------------------------------------------------------------------

class TwangModuleBase : public AmpEffectModule, public FxSoundObjDef<15, 0> {
public:
    static constexpr int32_t kFormId = 206;
    static constexpr int32_t kVolumeKnob = 2;
    static constexpr int32_t kTrebleKnob = 3;
    static constexpr int32_t kMidKnob = 5;
    static constexpr int32_t kBassKnob = 7;
    static constexpr int32_t kOutputKnob = 12;
    static constexpr int32_t kBrightSwitch = 20;
    static constexpr int32_t kMonoSwitch = 21;
    TwangModuleBase();

protected:
    static constexpr int32_t kControls[] = {kVolumeKnob, kTrebleKnob,   kMidKnob,   kBassKnob,
                                            kOutputKnob, kBrightSwitch, kMonoSwitch};
    static constexpr FxKnobCaption kCaptions[] = {
        {kVolumeKnob, "q"}, {kTrebleKnob, "q"}, {kMidKnob, "q"}, {kBassKnob, "q"}, {kOutputKnob, "o"}};
    std::span<const int32_t> controlIds() const override { return kControls; }
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
};

class TwangModuleGroup : public TwangModuleBase {
public:
    static const char* className() noexcept { return "TwangModuleGroup"; }
    static QV::QGL::Form* create();
};

class TwangModuleInst : public EffectEdgedInstrument<TwangModuleBase, 23, 24> {
public:
    static const char* className() noexcept { return "TwangModuleInst"; }
    static QV::QGL::Form* create();
};

// --- The cabinet (form 209) ----------------------------------------------------------------

// The cabinet shown by tag 462 (0 to 10; the engine's choice table gives
// the picture frame and the texts): label 1 the picture, label 7 the size,
// label 8 the model and microphone. Button 4 raises the index, 5 lowers it.
class CabModuleBase : public AmpEffectModule, public FxSoundObjDef<20, 0> {
public:
    static constexpr int32_t kFormId = 209;
    static constexpr int32_t kSizeKnob = 2;
    static constexpr int32_t kAirKnob = 3;
    static constexpr int32_t kRaiseButton = 4;
    static constexpr int32_t kLowerButton = 5;
    static constexpr int32_t kOutputKnob = 12;
    static constexpr int32_t kTrebleFader = 101;
    static constexpr int32_t kBassFader = 102;
    static constexpr int32_t kPictureLabel = 1;
    static constexpr int32_t kSizeLabel = 7;
    static constexpr int32_t kModelLabel = 8;
    static constexpr int32_t kCabinetTag = 462;
    static constexpr int32_t kLastCabinet = 10;
    // The faders' handles in the send column and in the output section.
    static constexpr int32_t kTrebleFaderPictures[2] = {0x410, 0x411};
    static constexpr int32_t kBassFaderPictures[2] = {0x3DA, 0x3DB};
    CabModuleBase();
    void buildForm() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // The tick refreshes the whole panel when the cabinet changed outside.
    bool handleEvent(int32_t code, intptr_t data) override;
    // One cabinet up (button 4) or down (5), within 0..10.
    void stepCabinet(int32_t step);

protected:
    static constexpr int32_t kControls[] = {kSizeKnob, kAirKnob, kOutputKnob, kTrebleFader, kBassFader};
    static constexpr FxKnobCaption kCaptions[] = {{kSizeKnob, "q"}, {kAirKnob, "q"}, {kOutputKnob, "o"}};
    std::span<const int32_t> controlIds() const override { return kControls; }
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
    void refreshOwn() override;

private:
    void showCabinet();

    QV::QGL::LabelControl* picture_ = nullptr;
    QV::QGL::LabelControl* size_ = nullptr;
    QV::QGL::LabelControl* model_ = nullptr;
};

class CabModuleGroup : public CabModuleBase {
public:
    static const char* className() noexcept { return "CabModuleGroup"; }
    static QV::QGL::Form* create();
};

class CabModuleInst : public EffectEdgedInstrument<CabModuleBase, 10, 13> {
public:
    static const char* className() noexcept { return "CabModuleInst"; }
    static QV::QGL::Form* create();
};

