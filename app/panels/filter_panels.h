#pragma once
// The filter panels of the instrument edit view: one panel per filter (or
// graphic equaliser) in a group insert slot or an instrument chain, on the
// common base that draws the magnitude response, turns the filter into
// another type through its type menu (tag 430), keeps the Mod, bypass and
// preset controls, files presets by the type's category and removes the
// filter. One Base class per family of filter types; each comes as a
// "...ModuleGroup" class for a group slot and a "...ModuleInst" class for
// the instrument's chains.
//
// The forms (ui/resources/forms/filter_*.txt) carry the controls by id:
// 6 the title label, 9 Mod, 11 bypass, 18 the response display, 19 the
// type menu, 22 presets, and the family's knobs; their engine tags come
// from the control-to-parameter table of the form.
//
// Threads: GUI thread.
#include "app/panels/effect_panels.h"
#include "app/panels/inst_edit_module.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct BParFX;
class ButtonMenuControl2;
class GraphDisplay;

// A knob of a family: its control id and the one-letter caption code.
struct FilterKnob {
    int32_t id;
    const char* caption; // null: none
};

// One family of filter panels.
struct FilterKind {
    int32_t formId;
    // The filter types (tag 430 values) it serves, ranges inclusive.
    std::span<const int32_t> firstTypes;
    std::span<const int32_t> lastTypes;
    std::span<const FilterKnob> knobs;
    // The two edge labels the instrument variant finds.
    int32_t edgeIds[2];
};

class FilterBaseModule : public InstEditModule {
public:
    static constexpr int32_t kTitleLabel = 6;
    static constexpr int32_t kModSwitch = 9;
    static constexpr int32_t kBypassSwitch = 11;
    static constexpr int32_t kResponseDisplay = 18;
    static constexpr int32_t kTypeMenu = 19;
    static constexpr int32_t kPresetMenu = 22;
    // The engine tags the panel uses directly.
    static constexpr int32_t kFilterTypeTag = 430;
    static constexpr int32_t kBypassTag = 431;
    // The filter parameters whose change redraws the response.
    static constexpr int32_t kFirstFilterTag = 20;
    static constexpr int32_t kLastFilterTag = 58;
    // The edit codes recorded when the filter is removed.
    static constexpr int32_t kRemoveGroupReason = 27;
    static constexpr int32_t kRemoveInsertReason = 28;
    // The type menu's entries carry 0x40800 | type.
    static constexpr int32_t kFilterClassBase = 0x40800;
    static constexpr int32_t kEqualiserClassId = 0x4085B;
    static constexpr int32_t kEqualiserType = 91;

    FilterBaseModule();

    void buildForm() override;
    // Mod (group panels), bypass, the response, and while the slot holds
    // a filter or the equaliser the type caption and the title.
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // The tick redraws the response when the engine changed a filter
    // parameter, and follows an automated bypass.
    bool handleEvent(int32_t code, intptr_t data) override;
    void removeModule() override;
    // Presets of filters are module presets of scope 0.
    int32_t presetKind() const override { return 0; }
    // "Filters" and the category of the shown type.
    BPath presetModulePath() const override;
    // The look of the panel's place; instrument-level panels hide Mod.
    void applyScopeLook(int32_t scope) override;
    // In the output section the panel shows the effect the rack marks as
    // selected, as the effect panels do: its strip's address 8192 + strip,
    // no group, and its slot; -1 for both while none is selected.
    int32_t instrumentAddress() const override;
    int32_t groupIndex() const override;
    int32_t chainPosition() const override;

    // The block of the shown filter by the panel's place (effectBlockAt):
    // the group slot for a group panel, the output strip's selected slot,
    // else the instrument's insert chain or, while the panel follows the
    // selected bus, the bus slot; null otherwise.
    BParFX* filterBlock() const;
    // Asks the engine for the response at one point per display column and
    // draws it; the curve stays as drawn when the engine has none.
    void drawResponse();
    void updateDisplay() { drawResponse(); }
    // Writes the type of a type-menu entry id (a negative id does nothing).
    void applyTypeChoice(int64_t id);
    // The type menu's top-level titles and their entries (ids), as built.
    static void buildTypeMenu(ButtonMenuControl2& menu);
    // The preset category of an effect type and filter type: "LowPass" ...
    // "EQ", "Kalvo G-EQ" for the equaliser; null for none.
    static const char* presetCategory(int32_t effectType, int32_t filterType) noexcept;
    // The display height (0 bottom .. 1 top) of a magnitude.
    static float responseHeight(float magnitude) noexcept;

protected:
    virtual const FilterKind* kind() const { return nullptr; }
    // Whether the kind serves the block (a filter of its types); the
    // equaliser answers for its own class.
    virtual bool servesBlock(const BParFX& fx) const;
    // After the base refresh, for a block the kind serves: the knobs'
    // visibility rule (nothing here).
    virtual void applyKnobRules(int32_t filterType) { (void)filterType; }
    // Switches the kind binds beside its knobs.
    virtual std::span<const int32_t> switchIds() const { return {}; }
    // The family's own build after the base's; the knobs by the kind.
    virtual void buildKind();

private:
    void setGroupModulation(bool on);
    std::vector<float> magnitudes_;
    // The short name the panel last gave its title.
    std::string shownTitle_;
};

// The instrument variant of a family addresses the instrument's chains.
template <class Base>
class FilterInstrumentVariant : public Base {
public:
    int32_t groupIndex() const override { return -1; }
};

// --- The families -----------------------------------------------------------------------

// The classic filters 2 .. 17 (form 15): cutoff (2), resonance (3). The
// resonance shows only for types 5 and up; the cutoff's caption is "q" for
// the phaser and the vowels.
class FilterModuleBase : public FilterBaseModule, public FxSoundObjDef<8, 0> {
public:
    static constexpr int32_t kFormId = 15;
    static constexpr int32_t kCutoffKnob = 2;
    static constexpr int32_t kResonanceKnob = 3;
    static const FilterKind kKind;

protected:
    const FilterKind* kind() const override { return &kKind; }
    void applyKnobRules(int32_t filterType) override;
};

class Filter3x2ModuleBase : public FilterBaseModule, public FxSoundObjDef<8, 0> {
public:
    static constexpr int32_t kFormId = 16;
    static const FilterKind kKind;

protected:
    const FilterKind* kind() const override { return &kKind; }
};

// The ladder filters 22 .. 33 (form 193) with the quality switch (23).
class FilterLadderModuleBase : public FilterBaseModule, public FxSoundObjDef<8, 0> {
public:
    static constexpr int32_t kFormId = 193;
    static constexpr int32_t kQualitySwitch = 23;
    static const FilterKind kKind;

protected:
    const FilterKind* kind() const override { return &kKind; }
    std::span<const int32_t> switchIds() const override;
};

// The state-variable filters (form 196); types 36 and 37 have no resonance.
class FilterSVModuleBase : public FilterBaseModule, public FxSoundObjDef<8, 0> {
public:
    static constexpr int32_t kFormId = 196;
    static constexpr int32_t kResonanceKnob = 5;
    static const FilterKind kKind;

protected:
    const FilterKind* kind() const override { return &kKind; }
    void applyKnobRules(int32_t filterType) override;
};

#define ZANTREL_FILTER_FAMILY(Name, Form)                                                                    \
    class Name : public FilterBaseModule, public FxSoundObjDef<8, 0> {                                       \
    public:                                                                                                  \
        static constexpr int32_t kFormId = Form;                                                             \
        static const FilterKind kKind;                                                                       \
                                                                                                             \
    protected:                                                                                               \
        const FilterKind* kind() const override { return &kKind; }                                           \
    };
ZANTREL_FILTER_FAMILY(FilterMultiSVModuleBase, 218)
ZANTREL_FILTER_FAMILY(FilterDaftModuleBase, 197)
ZANTREL_FILTER_FAMILY(FilterFormantModuleBase, 220)
ZANTREL_FILTER_FAMILY(FilterDJModuleBase, 199)
ZANTREL_FILTER_FAMILY(FilterSimpleLPHPModuleBase, 31)
ZANTREL_FILTER_FAMILY(FilterEQ1ModuleBase, 17)
ZANTREL_FILTER_FAMILY(FilterEQ2ModuleBase, 19)
ZANTREL_FILTER_FAMILY(FilterEQ3ModuleBase, 18)
#undef ZANTREL_FILTER_FAMILY

// The graphic equaliser "Kalvo G-EQ" (form 99): its bands' knobs and the
// two bell switches; its response display stays hidden.
class SSLGEQModuleBase : public FilterBaseModule, public FxSoundObjDef<24, 0> {
public:
    static constexpr int32_t kFormId = 99;
    static constexpr int32_t kLowBellSwitch = 21;
    static constexpr int32_t kHighBellSwitch = 23;
    static const FilterKind kKind;
    SSLGEQModuleBase();

protected:
    const FilterKind* kind() const override { return &kKind; }
    bool servesBlock(const BParFX& fx) const override;
    std::span<const int32_t> switchIds() const override;
    void buildKind() override;
};

// The group and instrument classes the program registers, by name.
#define ZANTREL_FILTER_CLASSES(Stem)                                                                         \
    class Stem##Group : public Stem##Base {                                                                  \
    public:                                                                                                  \
        static const char* className() noexcept { return #Stem "Group"; }                                    \
        static QV::QGL::Form* create();                                                                      \
    };                                                                                                       \
    class Stem##Inst : public FilterInstrumentVariant<Stem##Base> {                                          \
    public:                                                                                                  \
        static const char* className() noexcept { return #Stem "Inst"; }                                     \
        static QV::QGL::Form* create();                                                                      \
    };
ZANTREL_FILTER_CLASSES(FilterModule)
ZANTREL_FILTER_CLASSES(Filter3x2Module)
ZANTREL_FILTER_CLASSES(FilterLadderModule)
ZANTREL_FILTER_CLASSES(FilterSVModule)
ZANTREL_FILTER_CLASSES(FilterMultiSVModule)
ZANTREL_FILTER_CLASSES(FilterDaftModule)
ZANTREL_FILTER_CLASSES(FilterFormantModule)
ZANTREL_FILTER_CLASSES(FilterDJModule)
ZANTREL_FILTER_CLASSES(FilterSimpleLPHPModule)
ZANTREL_FILTER_CLASSES(FilterEQ1Module)
ZANTREL_FILTER_CLASSES(FilterEQ2Module)
ZANTREL_FILTER_CLASSES(FilterEQ3Module)
ZANTREL_FILTER_CLASSES(SSLGEQModule)
#undef ZANTREL_FILTER_CLASSES

// Registers the 24 filter classes and the equaliser's two.
void registerFilterPanelClasses();
