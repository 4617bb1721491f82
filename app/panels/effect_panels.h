#pragma once
// The effect panels of the instrument edit view: one panel per effect slot,
// on the common base that finds the shown effect by the panel's place
// (a group's insert slot, the instrument's insert, send or bus chains),
// binds the bypass, Mod and preset controls, picks the look by place and
// removes the effect. Each family's knobs reach the engine through the
// control-to-parameter table of its form.
#include "app/panels/inst_edit_module.h"

#include <cstdint>
#include <span>

struct BParFX;

class EffectBaseModule : public InstEditModule {
public:
    // The controls every effect form carries.
    static constexpr int32_t kModSwitch = 9;
    static constexpr int32_t kBypassSwitch = 11;
    static constexpr int32_t kPresetMenu = 22;
    // The edit codes recorded when the effect is removed, by chain.
    static constexpr int32_t kRemoveGroupReason = 27;
    static constexpr int32_t kRemoveInsertReason = 28;
    static constexpr int32_t kRemoveSendReason = 29;

    // `type` is the effect type the panel shows; `presetName` ends its
    // preset path under "Effects".
    EffectBaseModule(int32_t type, const char* presetName);

    void buildForm() override;
    // The Mod and bypass buttons; then, while the slot holds this panel's
    // effect type, the bound knobs and switches.
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void removeModule() override;
    // 1 for an instrument send effect, else 0.
    int32_t presetKind() const override;
    void applyScopeLook(int32_t scope) override;

    // The block of the shown effect: the group slot for a group panel,
    // else the instrument chain's (chainParameterBlock); null when none.
    BParFX* parameterBlock() const;
    // Column 0 the send slot, 1 the insert slot, 3 and above the bus slot
    // (only while the panel follows the selected bus); null otherwise.
    BParFX* chainParameterBlock() const;
    // The slot holds a block of this panel's type.
    bool showsOwnEffect() const;
    int32_t effectType() const noexcept { return type_; }
    // Only group effects of these types take the modulation flag.
    static bool takesModulationFlag(int32_t type) noexcept;

protected:
    // The knob and switch ids the family binds (their tags come from the
    // control-to-parameter table of the form).
    virtual std::span<const int32_t> knobIds() const = 0;

private:
    int32_t type_;
};

// The instrument variant addresses the instrument's chains.
template <class Base>
class EffectInstrumentVariant : public Base {
public:
    int32_t groupIndex() const override { return -1; }
};

// The distortion (form 21): drive (2), damping (3) and output (12).
class DistModuleBase : public EffectBaseModule {
public:
    static constexpr int32_t kFormId = 21;
    static constexpr int32_t kDriveKnob = 2;
    static constexpr int32_t kDampingKnob = 3;
    static constexpr int32_t kOutputKnob = 12;
    DistModuleBase();

protected:
    static constexpr int32_t kKnobs[] = {kDriveKnob, kDampingKnob, kOutputKnob};
    std::span<const int32_t> knobIds() const override { return kKnobs; }
};

class DistModuleGroup : public DistModuleBase {
public:
    static const char* className() noexcept { return "DistModuleGroup"; }
    static QV::QGL::Form* create();
};

class DistModuleInst : public EffectInstrumentVariant<DistModuleBase> {
public:
    static const char* className() noexcept { return "DistModuleInst"; }
    static QV::QGL::Form* create();
};
