#pragma once
// The effect panels of the amp simulations (jump, Zaz51, ACBox, HotSolo),
// the inverter, the tape saturator and the transient effect "Holvik", on
// the amp panels' base (app/panels/effect_amps.h): each a Base class with
// its form id, bound knobs and switches (their tags come from the
// control-to-parameter table of the form) and knob unit letters, a group
// class and an instrument class with the form's two edge labels. The
// transient effect's smooth switch has rules of its own.
#include "app/panels/effect_amps.h"

#include <cstdint>
#include <span>

// Jump (form 80): pre-amp (1), mid (2), bass (3), treble (5), presence (7),
// output (12), master (32); high gain (21) and mono (23).
class JumpModuleBase : public AmpEffectModule, public FxSoundObjDef<16, 0> {
public:
    static constexpr int32_t kFormId = 80;
    static constexpr int32_t kHighGainSwitch = 21;
    static constexpr int32_t kMonoSwitch = 23;
    JumpModuleBase();

protected:
    static constexpr int32_t kControls[] = {1, 2, 3, 5, 7, 12, 32, 21, 23};
    static constexpr FxKnobCaption kCaptions[] = {
        {1, "q"}, {32, "q"}, {7, "q"}, {5, "q"}, {2, "q"}, {3, "q"}, {12, "o"}};
    std::span<const int32_t> controlIds() const override { return kControls; }
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
};

class JumpModuleGroup : public JumpModuleBase {
public:
    static const char* className() noexcept { return "JumpModuleGroup"; }
    static QV::QGL::Form* create();
};

class JumpModuleInst : public EffectEdgedInstrument<JumpModuleBase, 26, 27> {
public:
    static const char* className() noexcept { return "JumpModuleInst"; }
    static QV::QGL::Form* create();
};

// Zaz51 (form 243): presence (1), lead (2), rhythm (3), resonance (4), bass
// (5), mid (7), treble (8), output (12), post gain (32); bright (21), mono
// (23), lead channel (24), high gain (25), crunch (28).
class Zaz51ModuleBase : public AmpEffectModule, public FxSoundObjDef<17, 0> {
public:
    static constexpr int32_t kFormId = 243;
    Zaz51ModuleBase();

protected:
    static constexpr int32_t kControls[] = {1, 2, 3, 4, 5, 7, 8, 12, 32, 21, 23, 24, 25, 28};
    static constexpr FxKnobCaption kCaptions[] = {
        {3, "q"}, {2, "q"}, {5, "q"}, {7, "q"}, {8, "q"}, {32, "q"}, {4, "q"}, {1, "q"}, {12, "o"}};
    std::span<const int32_t> controlIds() const override { return kControls; }
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
};

class Zaz51ModuleGroup : public Zaz51ModuleBase {
public:
    static const char* className() noexcept { return "Zaz51ModuleGroup"; }
    static QV::QGL::Form* create();
};

class Zaz51ModuleInst : public EffectEdgedInstrument<Zaz51ModuleBase, 26, 27> {
public:
    static const char* className() noexcept { return "Zaz51ModuleInst"; }
    static QV::QGL::Form* create();
};

// ACBox (form 244): treble (1), brilliant volume (2), normal volume (3),
// tremolo speed (5) and depth (7), output (12), bass (32), tone cut (33);
// mono (23).
class ACBoxModuleBase : public AmpEffectModule, public FxSoundObjDef<18, 0> {
public:
    static constexpr int32_t kFormId = 244;
    ACBoxModuleBase();

protected:
    static constexpr int32_t kControls[] = {1, 2, 3, 5, 7, 12, 32, 33, 23};
    static constexpr FxKnobCaption kCaptions[] = {
        {3, "q"}, {2, "q"}, {32, "q"}, {1, "q"}, {33, "q"}, {5, "q"}, {7, "q"}, {12, "o"}};
    std::span<const int32_t> controlIds() const override { return kControls; }
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
};

class ACBoxModuleGroup : public ACBoxModuleBase {
public:
    static const char* className() noexcept { return "ACBoxModuleGroup"; }
    static QV::QGL::Form* create();
};

class ACBoxModuleInst : public EffectEdgedInstrument<ACBoxModuleBase, 26, 27> {
public:
    static const char* className() noexcept { return "ACBoxModuleInst"; }
    static QV::QGL::Form* create();
};

// HotSolo (form 131): normal pre-amp (1), mid (2), bass (3), treble (5),
// presence (7), depth (8), output (12), overdrive pre-amp (32), master
// (33); overdrive (21) and mono (23).
class HotSoloModuleBase : public AmpEffectModule, public FxSoundObjDef<19, 0> {
public:
    static constexpr int32_t kFormId = 131;
    HotSoloModuleBase();

protected:
    static constexpr int32_t kControls[] = {1, 2, 3, 5, 7, 8, 12, 32, 33, 21, 23};
    static constexpr FxKnobCaption kCaptions[] = {
        {1, "q"}, {32, "q"}, {33, "q"}, {7, "q"}, {8, "q"}, {5, "q"}, {2, "q"}, {3, "q"}, {12, "o"}};
    std::span<const int32_t> controlIds() const override { return kControls; }
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
};

class HotSoloModuleGroup : public HotSoloModuleBase {
public:
    static const char* className() noexcept { return "HotSoloModuleGroup"; }
    static QV::QGL::Form* create();
};

class HotSoloModuleInst : public EffectEdgedInstrument<HotSoloModuleBase, 26, 27> {
public:
    static const char* className() noexcept { return "HotSoloModuleInst"; }
    static QV::QGL::Form* create();
};

// The inverter (form 79): output (12); phase invert (20) and left/right
// swap (21).
class InvModuleBase : public AmpEffectModule, public FxSoundObjDef<4, 0> {
public:
    static constexpr int32_t kFormId = 79;
    InvModuleBase();

protected:
    static constexpr int32_t kControls[] = {12, 20, 21};
    static constexpr FxKnobCaption kCaptions[] = {{12, "o"}};
    std::span<const int32_t> controlIds() const override { return kControls; }
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
};

class InvModuleGroup : public InvModuleBase {
public:
    static const char* className() noexcept { return "InvModuleGroup"; }
    static QV::QGL::Form* create();
};

class InvModuleInst : public EffectEdgedInstrument<InvModuleBase, 23, 24> {
public:
    static const char* className() noexcept { return "InvModuleInst"; }
    static QV::QGL::Form* create();
};

// The tape saturator (form 35): gain (2), warmth (3), roll-off (4), output
// (5); high quality (21). Its group effect takes the modulation flag.
class TapeModuleBase : public AmpEffectModule, public FxSoundObjDef<21, 0> {
public:
    static constexpr int32_t kFormId = 35;
    TapeModuleBase();

protected:
    static constexpr int32_t kControls[] = {2, 3, 4, 5, 21};
    static constexpr FxKnobCaption kCaptions[] = {{2, "o"}, {3, "o"}, {4, "p"}, {5, "o"}};
    std::span<const int32_t> controlIds() const override { return kControls; }
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
};

class TapeModuleGroup : public TapeModuleBase {
public:
    static const char* className() noexcept { return "TapeModuleGroup"; }
    static QV::QGL::Form* create();
};

class TapeModuleInst : public EffectEdgedInstrument<TapeModuleBase, 10, 13> {
public:
    static const char* className() noexcept { return "TapeModuleInst"; }
    static QV::QGL::Form* create();
};

// The transient effect "Holvik" (form 82): attack (2), sustain (3), input
// (4), output (5) and the smooth switch (21, tag 437). The switch shows
// the engine's mode only while it is 0 or 1; pressing it marks the
// instrument changed and writes the switch's value only when that is 0 or
// 1.
class TransModuleBase : public AmpEffectModule, public FxSoundObjDef<22, 0> {
public:
    static constexpr int32_t kFormId = 82;
    static constexpr int32_t kSmoothSwitch = 21;
    static constexpr int32_t kSmoothTag = 437;
    TransModuleBase();
    void buildForm() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

protected:
    // The smooth switch is not among them: it has rules of its own.
    static constexpr int32_t kControls[] = {2, 3, 4, 5};
    static constexpr FxKnobCaption kCaptions[] = {{2, "q"}, {3, "q"}, {4, "o"}, {5, "o"}};
    std::span<const int32_t> controlIds() const override { return kControls; }
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
    void refreshOwn() override;
};

class TransModuleGroup : public TransModuleBase {
public:
    static const char* className() noexcept { return "TransModuleGroup"; }
    static QV::QGL::Form* create();
};

class TransModuleInst : public EffectEdgedInstrument<TransModuleBase, 10, 13> {
public:
    static const char* className() noexcept { return "TransModuleInst"; }
    static QV::QGL::Form* create();
};
