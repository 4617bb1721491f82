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

class BEngine;
struct BParFX;
class ButtonMenuControlWrapper;

// Where an effect block lives, as a panel names it.
struct FxPlace {
    // 0..8191 an instrument (slot × 128 + program), 8192 + strip an output
    // channel strip.
    int32_t address = -1;
    // 0 and above: the group whose insert slots hold the block (the column
    // then does not count).
    int32_t group = -1;
    // 0 the instrument's send effects, 1 its insert effects, 2 the output
    // section, 3 + bus the instrument's buses.
    int32_t column = 0;
    int32_t slot = -1;
    // Bus columns name a block only while the panel follows the selected bus.
    bool followsBus = false;
};

// The block at `place`, or null when the place names none. The block may
// hold another effect type or none: callers test its type before reading.
BParFX* effectBlockAt(BEngine& engine, const FxPlace& place);

// The output section's selected effect ((strip << 8) | slot in the engine's
// GUI state, negative for none) as a panel addresses it: its strip's
// address 8192 + strip, and its slot; -1 for both without an engine or a
// selection.
int32_t selectedOutputAddress(const BEngine* engine);
int32_t selectedOutputSlot(const BEngine* engine);
// Gives fader `id` of the form the picture `picture`; nothing when the
// form has no such fader.
void setFaderPicture(QV::QGL::Form& form, int32_t id, int32_t picture);

// An entry of an effect's choice menu: the text, the shorter text the
// button shows (null: the text) and the value written.
struct FxMenuEntry {
    const char* text;
    const char* shown;
    int32_t value;
};

// The unit letter a knob's unit button shows (the unit font's glyphs: "o"
// dB, "p" Hz, "q" %, "s" ms).
struct FxKnobCaption {
    int32_t id;
    const char* letter;
};

// The two narrow edge labels of a form, ids; -1 for none.
struct FxEdges {
    int32_t first = -1;
    int32_t second = -1;
};

// The effect type (and filter subtype) a panel class serves, as a tag base
// the tables and tests read without an instance.
template <int32_t Type, int32_t Subtype>
struct FxSoundObjDef {
    static constexpr int32_t kEffectType = Type;
    static constexpr int32_t kEffectSubtype = Subtype;
};

class EffectBaseModule : public InstEditModule {
public:
    // A button menu is about to open.
    static constexpr int32_t kMenuOpeningEvent = 100101;
    // The controls every effect form carries.
    static constexpr int32_t kModSwitch = 9;
    static constexpr int32_t kBypassSwitch = 11;
    static constexpr int32_t kPresetMenu = 22;
    // The output section's panels lay their selection frame out so.
    static constexpr int32_t kOutputFrameRight = 14;
    static constexpr int32_t kOutputFrameThickness = 2;
    // The edit codes recorded when the effect is removed, by chain.
    static constexpr int32_t kRemoveGroupReason = 27;
    static constexpr int32_t kRemoveInsertReason = 28;
    static constexpr int32_t kRemoveSendReason = 29;

    // `type` is the effect type the panel shows; `presetName` ends its
    // preset path under "Effects".
    EffectBaseModule(int32_t type, const char* presetName);

    void buildForm() override;
    // The Mod and bypass buttons; then, while the slot holds this panel's
    // effect type, the bound controls and the panel's own steps.
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // The tick follows the engine's bypass when its parameter was flagged
    // changed (host automation), then the base's tick.
    bool handleEvent(int32_t code, intptr_t data) override;
    void removeModule() override;
    // 1 for an instrument send effect, else 0.
    int32_t presetKind() const override;
    void applyScopeLook(int32_t scope) override;
    // In the output section the panel shows the effect the rack marks as
    // selected ((strip << 8) | slot): its strip's address 8192 + strip, no
    // group, and its slot; -1 for both while none is selected.
    int32_t instrumentAddress() const override;
    int32_t groupIndex() const override;
    int32_t chainPosition() const override;

    // The block of the shown effect: the group slot for a group panel,
    // else the instrument chain's (chainParameterBlock); null when none.
    BParFX* parameterBlock() const;
    // Output strip addresses the selected output effect; else column 0 the
    // send slot, 1 the insert slot, 3 and above the bus slot (only while
    // the panel follows the selected bus); null otherwise.
    BParFX* chainParameterBlock() const;
    FxPlace place() const;
    // The slot holds a block of this panel's type.
    bool showsOwnEffect() const;
    int32_t effectType() const noexcept { return type_; }
    // Only group effects of these types take the modulation flag.
    static bool takesModulationFlag(int32_t type) noexcept;

protected:
    // The controls the family binds (knobs, faders, switches and choice
    // menus; their tags come from the control-to-parameter table of the
    // form): built, refreshed and written by their kind.
    virtual std::span<const int32_t> controlIds() const = 0;
    // The unit letters of the family's knobs.
    virtual std::span<const FxKnobCaption> knobCaptions() const { return {}; }
    // The form's two edge labels, which the instrument variants and the
    // send panels keep as the panel's frame controls.
    virtual FxEdges edgeIds() const { return {}; }
    void findEdgeControls();
    // The family's own refresh steps, run after the bound controls while
    // the slot holds the panel's effect type.
    virtual void refreshOwn() {}
    // Fills choice menu `id` with `entries`, in their order.
    void fillChoiceMenu(int32_t id, std::span<const FxMenuEntry> entries);
    // Called after a bound control's edit reached the engine.
    virtual void onControlWritten(int32_t id, intptr_t data)
    {
        (void)id;
        (void)data;
    }
    ButtonMenuControlWrapper* choiceMenu(int32_t id);

private:
    void setGroupModulationFlags();
    void followEngineBypass();

    int32_t type_;
};

// The instrument variant addresses the instrument's chains.
template <class Base>
class EffectInstrumentVariant : public Base {
public:
    int32_t groupIndex() const override { return -1; }
    void buildForm() override
    {
        if (this->isOpen())
            return;
        Base::buildForm();
        this->findEdgeControls();
    }
};

class ComboFader;
class ComboKnob;

// The send effects: a return knob (its destination menu chooses the
// instrument or an aux channel) where the effect sits in the instrument's
// send slots, dry and wet faders everywhere else. Send panels address the
// instrument's chains only; each lists the return knob and both faders
// among its controlIds.
class SendEffectModule : public EffectBaseModule {
public:
    static constexpr int32_t kDryFader = 100;
    static constexpr int32_t kWetFader = 101;
    static constexpr int32_t kReturnKnob = 34;
    static constexpr int32_t kReturnDestinationTag = 488;
    // The faders' pictures in the send slots (column 0) and the output
    // section (column 2), dry and wet; +1 for column 2.
    static constexpr int32_t kDryFaderPicture = 828;
    static constexpr int32_t kWetFaderPicture = 830;

    SendEffectModule(int32_t type, const char* presetName, int32_t returnKnobId = kReturnKnob);
    int32_t groupIndex() const override { return -1; }
    void buildForm() override;
    // Column 0 shows the return knob and hides the faders; every other
    // column the reverse. Columns 0 and 2 give the faders their pictures.
    // Nothing unless all three controls were found.
    void setUpReturnControls();

    ComboFader* dryFader() const noexcept { return dry_; }
    ComboFader* wetFader() const noexcept { return wet_; }
    ComboKnob* returnKnob() const noexcept { return return_; }

protected:
    // The return knob's destination follows the engine's.
    void refreshOwn() override;

private:
    int32_t returnKnobId_;
    ComboFader* wet_ = nullptr;
    ComboFader* dry_ = nullptr;
    ComboKnob* return_ = nullptr;
};

// The distortion (form 21): drive (2), damping (3), output (12) and the
// mode menu (19); edge labels 10 and 13.
class DistModuleBase : public EffectBaseModule, public FxSoundObjDef<11, 0> {
public:
    static constexpr int32_t kFormId = 21;
    static constexpr int32_t kDriveKnob = 2;
    static constexpr int32_t kDampingKnob = 3;
    static constexpr int32_t kOutputKnob = 12;
    static constexpr int32_t kModeMenu = 19;
    DistModuleBase();
    void buildForm() override;

protected:
    static constexpr int32_t kControls[] = {kDriveKnob, kDampingKnob, kOutputKnob, kModeMenu};
    static constexpr FxKnobCaption kCaptions[] = {{kOutputKnob, "o"}};
    std::span<const int32_t> controlIds() const override { return kControls; }
    std::span<const FxKnobCaption> knobCaptions() const override { return kCaptions; }
    FxEdges edgeIds() const override { return {10, 13}; }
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
