#pragma once
// The dynamics effect panels: the compressor (form 24), the limiter (181),
// the feedback compressor (39) and the bus compressor (198), each with a
// group and an instrument variant.
//
// The limiter and the two compressors of the engine's own cores show a
// meter fed by an engine-side meter collector kept for the effect's place
// (address, group, bus, slot): registered once the form is built, moved
// when a refresh finds the panel re-pointed (another group, bus or slot),
// released once when the panel goes. One label marks whether the panel
// edits a group slot or the instrument's chains.
//
// Threads: GUI thread.
#include "app/panels/effect_amps.h"
#include "app/panels/effect_panels.h"

#include <cstdint>
#include <span>

class LevelMeter2;

// The collector key of a meter panel: -1 everywhere while nothing is
// registered. The bus is column - 3 for bus columns, else -1.
struct FxMeterKey {
    int32_t address = -1;
    int32_t group = -1;
    int32_t bus = -1;
    int32_t slot = -1;
    bool operator==(const FxMeterKey&) const = default;
};

// The key an effect panel's place gives now (address -1: none).
FxMeterKey fxMeterKeyOf(const EffectBaseModule& panel);

// One meter collector a panel keeps for its place: registered for a key,
// released once (the key is cleared with it). The kind is the collector
// kind of meter_attach.h (the effect type the engine keys it with).
class FxMeterRegistration {
public:
    explicit FxMeterRegistration(int32_t kind) noexcept : kind_(kind) {}
    // Releases the one held, then registers for `key` (nothing for address
    // -1 or a kind without a collector).
    void attach(BEngine& engine, const FxMeterKey& key);
    // What a refresh does: registers again when the panel now shows `key`,
    // another place, or when the instrument no longer holds the collector
    // (an undo or a snapshot read it back, its collectors gone with the
    // instrument it replaced).
    void keep(BEngine& engine, const FxMeterKey& key);
    void release(BEngine* engine);
    const FxMeterKey& key() const noexcept { return key_; }
    int32_t kind() const noexcept { return kind_; }

private:
    int32_t kind_;
    FxMeterKey key_;
};

// The compressor: threshold (2), ratio (3), attack (4), release (5),
// output (12), the mode menu (19) and the stereo link (21) with its label
// (18). In the "pro" mode the stereo link is hidden and disabled.
class CompModuleBase : public AmpEffectModule, public FxSoundObjDef<2, 0> {
public:
    static constexpr int32_t kFormId = 24;
    static constexpr int32_t kThresholdKnob = 2;
    static constexpr int32_t kRatioKnob = 3;
    static constexpr int32_t kAttackKnob = 4;
    static constexpr int32_t kReleaseKnob = 5;
    static constexpr int32_t kOutputKnob = 12;
    static constexpr int32_t kModeMenu = 19;
    static constexpr int32_t kStereoLinkSwitch = 21;
    static constexpr int32_t kStereoLinkLabel = 18;
    static constexpr int32_t kModeTag = 435;
    static constexpr int32_t kProMode = 2;

    CompModuleBase();
    void buildForm() override;

protected:
    static constexpr int32_t kControls[] = {kThresholdKnob, kRatioKnob,  kAttackKnob,
                                            kReleaseKnob,   kOutputKnob, kModeMenu, kStereoLinkSwitch};
    std::span<const int32_t> controlIds() const override { return kControls; }
    static constexpr FxKnobCaption kCaptions[] = {
        {kThresholdKnob, "o"}, {kAttackKnob, "s"}, {kReleaseKnob, "s"}, {kOutputKnob, "o"}};
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
    void refreshOwn() override;
    void onControlWritten(int32_t id, intptr_t data) override;

private:
    // The stereo link and its label shown unless the mode is "pro".
    void showStereoLink();
};

class CompModuleGroup : public CompModuleBase {
public:
    static const char* className() noexcept { return "CompModuleGroup"; }
    static QV::QGL::Form* create();
};

class CompModuleInst : public EffectEdgedInstrument<CompModuleBase, 10, 13> {
public:
    static const char* className() noexcept { return "CompModuleInst"; }
    static QV::QGL::Form* create();
};

// The panels with a gain-reduction meter (200) fed by a meter collector,
// a label marking a group or an instrument panel, and optionally a
// side-chain switch (hidden and disabled where no side chain can feed the
// effect: a group panel, no instrument or the output section).
class MeterEffectModule : public AmpEffectModule {
public:
    static constexpr int32_t kMeter = 200;

    // `kind` is the collector kind (the effect type the engine keys its
    // collectors with); `markLabel` the label whose picture frame shows 1
    // for an instrument panel and 0 for a group panel; `sideChainSwitch`
    // the side-chain switch or -1.
    MeterEffectModule(int32_t type, const char* presetName, int32_t kind, int32_t markLabel, int32_t sideChainSwitch);
    ~MeterEffectModule() override;
    MeterEffectModule(const MeterEffectModule&) = delete;
    MeterEffectModule& operator=(const MeterEffectModule&) = delete;

    void buildForm() override;
    // Moves the collector when the panel was re-pointed, then the common
    // refresh.
    void refresh() override;
    // On the timer tick the meter shows the collector's current reading.
    bool handleEvent(int32_t code, intptr_t data) override;

    const FxMeterKey& meterKey() const noexcept { return collector_.key(); }
    LevelMeter2* meter() const noexcept { return meter_; }
    // The key the panel's place gives now (address -1: none).
    FxMeterKey currentKey() const;
    // The meter level (0..1) for a collector reading.
    virtual float meterLevel(float reading) const;

protected:
    // The label marks, after the collector was registered.
    virtual void applyMarks();
    int32_t markLabel() const noexcept { return markLabel_; }
    void onControlWritten(int32_t id, intptr_t data) override;

private:
    int32_t kind_;
    int32_t markLabel_;
    int32_t sideChainSwitch_;
    FxMeterRegistration collector_;
    LevelMeter2* meter_ = nullptr;
};

// The limiter: input gain (36), release (14), output (12) and the
// attenuation meter; label 18 marks the slot kind, label 7 takes the
// look's font.
class LimiterModuleBase : public MeterEffectModule, public FxSoundObjDef<3, 0> {
public:
    static constexpr int32_t kFormId = 181;
    static constexpr int32_t kOutputKnob = 12;
    static constexpr int32_t kReleaseKnob = 14;
    static constexpr int32_t kInputGainKnob = 36;
    static constexpr int32_t kMarkLabel = 18;
    static constexpr int32_t kCaptionLabel = 7;
    static constexpr int32_t kGroupFont = 17;
    static constexpr int32_t kInstrumentFont = 93;

    LimiterModuleBase();
    // The collector reads the gain in dB (0 and below): the meter shows the
    // gain left, 2^(dB / 6).
    float meterLevel(float reading) const override;

protected:
    static constexpr int32_t kControls[] = {kInputGainKnob, kReleaseKnob, kOutputKnob};
    std::span<const int32_t> controlIds() const override { return kControls; }
    static constexpr FxKnobCaption kCaptions[] = {{kInputGainKnob, "o"}, {kReleaseKnob, "s"}, {kOutputKnob, "o"}};
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
    void applyMarks() override;
};

class LimiterModuleGroup : public LimiterModuleBase {
public:
    static const char* className() noexcept { return "LimiterModuleGroup"; }
    static QV::QGL::Form* create();
};

class LimiterModuleInst : public EffectEdgedInstrument<LimiterModuleBase, 23, 21> {
public:
    static const char* className() noexcept { return "LimiterModuleInst"; }
    static QV::QGL::Form* create();
};

// The feedback compressor: attack (2), release (3), input (4), output (5),
// makeup (7), ratio (8), mix (12), high quality (21), stereo link (23),
// side chain (24) and the gain-reduction meter; label 14 marks the slot
// kind.
class FBCompModuleBase : public MeterEffectModule, public FxSoundObjDef<23, 0> {
public:
    static constexpr int32_t kFormId = 39;
    static constexpr int32_t kAttackKnob = 2;
    static constexpr int32_t kReleaseKnob = 3;
    static constexpr int32_t kInputKnob = 4;
    static constexpr int32_t kOutputKnob = 5;
    static constexpr int32_t kMakeupKnob = 7;
    static constexpr int32_t kRatioKnob = 8;
    static constexpr int32_t kMixKnob = 12;
    static constexpr int32_t kHighQualitySwitch = 21;
    static constexpr int32_t kStereoLinkSwitch = 23;
    static constexpr int32_t kSideChainSwitch = 24;
    static constexpr int32_t kMarkLabel = 14;

    FBCompModuleBase();

protected:
    static constexpr int32_t kControls[] = {kAttackKnob,   kReleaseKnob,       kInputKnob,        kOutputKnob,
                                            kMakeupKnob,   kRatioKnob,         kMixKnob,          kHighQualitySwitch,
                                            kStereoLinkSwitch, kSideChainSwitch};
    std::span<const int32_t> controlIds() const override { return kControls; }
    static constexpr FxKnobCaption kCaptions[] = {{kInputKnob, "o"},  {kMakeupKnob, "o"}, {kAttackKnob, "s"},
                                                  {kReleaseKnob, "s"}, {kMixKnob, "q"},    {kOutputKnob, "o"}};
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
};

class FBCompModuleGroup : public FBCompModuleBase {
public:
    static const char* className() noexcept { return "FBCompModuleGroup"; }
    static QV::QGL::Form* create();
};

class FBCompModuleInst : public EffectEdgedInstrument<FBCompModuleBase, 26, 27> {
public:
    static const char* className() noexcept { return "FBCompModuleInst"; }
    static QV::QGL::Form* create();
};

// The bus compressor ("Kalvo Bus Comp"): threshold (1), makeup (2), attack
// (3), output (5), release (7), ratio (32), mix (36), stereo link (21),
// side chain (23) and the gain-reduction meter; label 4 marks the slot
// kind.
class SSLGBusCompModuleBase : public MeterEffectModule, public FxSoundObjDef<25, 0> {
public:
    static constexpr int32_t kFormId = 198;
    static constexpr int32_t kThresholdKnob = 1;
    static constexpr int32_t kMakeupKnob = 2;
    static constexpr int32_t kAttackKnob = 3;
    static constexpr int32_t kOutputKnob = 5;
    static constexpr int32_t kReleaseKnob = 7;
    static constexpr int32_t kRatioKnob = 32;
    static constexpr int32_t kMixKnob = 36;
    static constexpr int32_t kStereoLinkSwitch = 21;
    static constexpr int32_t kSideChainSwitch = 23;
    static constexpr int32_t kMarkLabel = 4;

    SSLGBusCompModuleBase();
    // The collector's reading as it is: the core's reduction in bels of
    // amplitude, 20 dB filling the meter.
    float meterLevel(float reading) const override;

protected:
    static constexpr int32_t kControls[] = {kThresholdKnob, kMakeupKnob, kAttackKnob,       kOutputKnob,
                                            kReleaseKnob,   kRatioKnob,  kMixKnob,          kStereoLinkSwitch,
                                            kSideChainSwitch};
    std::span<const int32_t> controlIds() const override { return kControls; }
    static constexpr FxKnobCaption kCaptions[] = {{kThresholdKnob, "o"}, {kMakeupKnob, "o"}, {kAttackKnob, "s"},
                                                  {kReleaseKnob, "s"},   {kMixKnob, "q"},    {kOutputKnob, "o"}};
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
};

class SSLGBusCompModuleGroup : public SSLGBusCompModuleBase {
public:
    static const char* className() noexcept { return "SSLGBusCompModuleGroup"; }
    static QV::QGL::Form* create();
};

class SSLGBusCompModuleInst : public EffectEdgedInstrument<SSLGBusCompModuleBase, 26, 27> {
public:
    static const char* className() noexcept { return "SSLGBusCompModuleInst"; }
    static QV::QGL::Form* create();
};
