#pragma once
// The modulation assignment strips of the instrument editor: under each
// panel that can be modulated (source, amplifier, the group effect, each
// internal modulator) the edit view stacks one GroupRouterModule per
// assignment whose destination belongs to that panel, then one add strip
// (InstEdit::updateStrips makes them in that order: internal modulator
// slot j with target l, then external source j as module index j + 16).
//
//   GroupRouterModule            form 36  one assignment
//   GroupRouterAddModuleAmp      form 29  "add modulator ..." of the amplifier
//   GroupRouterAddModuleSource   form 29  ... of the source
//   GroupRouterAddModuleFX       form 29  ... of the group's current effect
//   GroupRouterAddModuleIntMod   form 29  ... of internal modulator `column`
//
// An assignment is addressed as (edited instrument, edited group, module
// index m, column c): m 0..15 is target c of internal modulator m, m 16..47
// the first target of external source m - 16. Every event re-reads that
// address (assignment()) and does nothing when the modulator or target has
// gone meanwhile (another panel, an undo). The effect panels' strips reuse
// these classes unchanged: a strip knows its destination class only through
// the destination id it shows.
//
// Threads: GUI thread.

#include "app/panels/inst_edit_module.h"

#include <cstdint>
#include <string>

class BModTarget;
class BProgram;
class BGroup;
class ButtonMenuControlWrapper;
class ValueEditEx;

namespace QV::QGL {
class LabelControl;
class PopupMenu;
} // namespace QV::QGL

// The entries of an assignment's destination menu: the destinations of the
// class that `destination` belongs to (send levels, group effect
// parameters of the effect in `slot`, modulator parameters of modulator
// `slot`, source or amplifier parameters); `external` adds those only an
// external source may drive. Group modes, effect types and modulator kinds
// are read from `program` and `group`.
void fillDestinationMenu(QV::QGL::PopupMenu& menu, const BProgram& program, const BGroup& group, int32_t destination,
                         int32_t slot, bool external);

class GroupRouterModule : public InstEditModule {
public:
    static const char* className() noexcept { return "GroupRouterModule"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 36;
    enum ControlId : int32_t {
        kBottomEdge = 4,
        kExpandSwitch = 6,
        kTable = 12,
        kCurve = 16,
        kPresetMenu = 19,
        kSmoothingEdit = 7,
        kControllerEdit = 8,
        kSourceLabel = 9,
        kShapingFrame = 11,
        kStartValueEdit = 13,
        kActiveSwitch = 14,
        kIntensityFader = 15,
        kTableSwitch = 17,
        kStartValueLabel = 18,
        kDestinationMenu = 23,
        kControllerLabel = 24,
        kSourceNameFrame = 25,
        kSourceMenu = 26,
        kInvertSwitch = 29,
        kQuickJumpSwitch = 32,
        kMarker = 33,
    };
    static constexpr int32_t kModulatorCount = 16;
    static constexpr int32_t kSourceKindTag = 531;
    // The frame's edges at the strip's own edges (the default lies 8 in).
    static constexpr int32_t kFrameInset = 8;
    static constexpr int32_t kFrameThickness = 2;
    static constexpr int32_t kDestinationTag = 536;
    static constexpr int32_t kSmoothingTag = 538;
    static constexpr int32_t kControllerTag = 532;
    static constexpr int32_t kStartValueTag = 533;
    static constexpr int32_t kTableTag = 545;
    static constexpr int32_t kShapingActiveTag = 539;
    static constexpr int32_t kTableValueTag = 541;
    static constexpr int32_t kTablePointTag = 542;
    static constexpr int32_t kTableEndTag = 544;
    static constexpr int32_t kTableSize = 128;
    // The file dialogs of a shaping table's export and import.
    static constexpr int32_t kExportDialogKind = 13;
    static constexpr int32_t kImportDialogKind = 31;
    static constexpr const char* kExportFailed = "ERROR - could not export";
    static constexpr const char* kImportFailed = "ERROR - could not import";
    // "intensity (add)": stored as 18 with the add flag.
    static constexpr int32_t kAddIntensity = 218;
    static constexpr int32_t kIntensity = 18;
    static constexpr uint8_t kAddFlag = 0x04;
    static constexpr int32_t kControllerSource = 4;
    static constexpr int32_t kRemoveExternalReason = 30;
    static constexpr int32_t kRemoveInternalReason = 31;

    GroupRouterModule();

    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // An external strip removes the source with all its modulation; an
    // internal one only its target.
    void removeModule() override;
    // The module context menu on a right press; the marker on the timer
    // tick.
    bool handleEvent(int32_t code, intptr_t data) override;
    bool showContextMenu(int32_t x, int32_t y);
    // "  Delete  " removes as removeModule; the name line renames the
    // assignment through "Enter Name".
    void onContextMenuPick();
    int32_t presetKind() const override { return 3; }
    int32_t targetIndex() const override { return isExternal() ? -1 : column(); }
    // The intensity fader's hint names the unit of the strip's destination.
    bool extendedHints() const override { return true; }

    bool isExternal() const { return moduleIndex() >= kModulatorCount; }
    // The target record while its modulator or source takes part, else null.
    BModTarget* assignment() const;
    // Internal modulators and zone envelopes show their name; other external
    // sources show the source menu.
    bool isNamedSource() const;
    // A tag of the external source; 0 for internal sources.
    float readSourceParameter(int32_t tag) const;
    // The controller-number and start-value edits only for a MIDI
    // controller source.
    void updateControllerControls();
    // The source name and quick jump for a named source, else the source
    // menu.
    void showSourceControls();
    // The destination menu of the current destination.
    void fillDestinationMenu();
    // The source's display name ("%s (%s)").
    std::string sourceName() const;
    // Expanded: the shaping area (Active, Table, presets, the 128-value
    // table or the curve) shows and the strip's bottom edge moves below
    // it; collapsed: below the intensity fader. The form and its host take
    // the new height.
    void layout(bool expanded);
    // A report of the table (StepEditNotice): one value written; a line
    // from a to b re-derives the points strictly between them (1 .. 126);
    // the end of the edit.
    void onTableReport(int32_t kind, int32_t first, float value, int32_t last);
    // The "Active" switch's click: with Shift and Ctrl the table's import,
    // with Shift alone its export (the switch keeps its state for both),
    // else shaping on or off.
    void onActiveClick(int32_t modifiers);
    // The marker over the table or curve shows exactly while the shaping
    // acts and the strip is expanded, at the source's current input value
    // (the engine's answer); it moves only when that lands on another
    // column.
    void updateMarker();
    // The chain argument of the table tags: table index | column << 16.
    int32_t tableChain(int32_t index) const { return index | column() << 16; }

private:
    template <class T>
    T* controlAs(int32_t id) const
    {
        return dynamic_cast<T*>(const_cast<GroupRouterModule*>(this)->Form::findControl(id));
    }
    QV::QGL::Control* listen(int32_t id);
    void writeEdit(int32_t id, int32_t tag);
    void showEdit(int32_t id, int32_t tag);
    BGroup* group() const;
};

// The "add modulator ..." strips: a menu of new internal modulators, the
// existing ones with free targets and the external sources; a pick adds an
// assignment to the panel's default destination.
class GroupRouterAddModule : public InstEditModule {
public:
    static constexpr int32_t kFormId = 29;
    static constexpr int32_t kAddMenu = 23;
    static constexpr int32_t kAddTargetReason = 23;
    static constexpr int32_t kAddModulatorReason = 22;
    static constexpr const char* kNoTargetsLeft = "No more modulation targets left for this Modulator!";
    static constexpr const char* kNoModulatorSlotsLeft = "No free modulator slot left in the edited groups!";
    static constexpr const char* kNoSourceSlotsLeft = "No free modulation source slot left in the edited groups!";

    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // The slot of the destination's owner: -1 (amplifier, source), the
    // group's current effect slot, the modulator slot.
    virtual int32_t destinationSlot() const = 0;
    // The destination a new assignment gets (0: none).
    virtual int32_t defaultDestination() const = 0;
    // Runs the pick of menu id `id` as the menu would.
    void addFromMenuId(int64_t id);

protected:
    BGroup* group() const;
    ButtonMenuControlWrapper* menu() const;

private:
    // The internal modulators and external sources in use in all groups.
    int32_t modulatorsInUse() const;
};

class GroupRouterAddModuleAmp : public GroupRouterAddModule {
public:
    static const char* className() noexcept { return "GroupRouterAddModuleAmp"; }
    static QV::QGL::Form* create();
    int32_t destinationSlot() const override { return -1; }
    int32_t defaultDestination() const override { return 2; }
};

class GroupRouterAddModuleSource : public GroupRouterAddModule {
public:
    static const char* className() noexcept { return "GroupRouterAddModuleSource"; }
    static QV::QGL::Form* create();
    int32_t destinationSlot() const override { return -1; }
    int32_t defaultDestination() const override { return 6; }
};

class GroupRouterAddModuleFX : public GroupRouterAddModule {
public:
    static const char* className() noexcept { return "GroupRouterAddModuleFX"; }
    static QV::QGL::Form* create();
    int32_t destinationSlot() const override;
    int32_t defaultDestination() const override;
};

class GroupRouterAddModuleIntMod : public GroupRouterAddModule {
public:
    static const char* className() noexcept { return "GroupRouterAddModuleIntMod"; }
    static QV::QGL::Form* create();
    void refresh() override;
    int32_t destinationSlot() const override { return column(); }
    int32_t defaultDestination() const override;
};
