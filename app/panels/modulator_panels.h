#pragma once
// The panels of a group's internal modulators, one per modulator slot that
// holds a modulator with an active target (the edit view makes them by the
// class names of modulatorPanelClass, app/panels/inst_edit.h):
//
//   class                 form  slot
//   GroupLFOModule         172  LFO, waves 0..4
//   GroupLFOMultiModule    173  LFO, wave 5 (multi)
//   GroupAHDSRModule       166  envelope 0 (AHDSR)
//   GroupDBDModule         168  envelope 2 (DBD)
//   GroupOstrelModule      170  envelope 1 (flexible)
//   GroupStepModModule     174  step modulator
//   GroupEnvFModule        169  envelope follower
//   GroupGlideModule       171  glide
//
// GroupIntModBaseModule, the abstract base, holds what every modulator
// panel shows: the target text (the one target's short name, or "Multi"
// with a quick-jump menu of every target), the quick jump to the target's
// panel (InstEdit::jumpTo, kind 4), the Mod switch that opens the
// assignment strips of the modulator's own parameters, bypass, module
// presets and removal (the Delete key). The panels show their targets but
// never edit them: targets are edited in the assignment strips
// (app/panels/modulation_strips.h).
//
// The panel's address is the edited instrument and group and its module
// index, the modulator slot. Every refresh and write re-reads the slot and
// does nothing when it no longer holds the panel's kind (another panel or
// an undo may have changed it). The four curve panels (LFO, multi LFO,
// AHDSR, DBD) redraw their preview (app/panels/modulator_previews.h) after
// every write and on the timer tick when one of the curve's parameters
// changed outside the panel.
//
// Threads: GUI thread.

#include "app/panels/inst_edit_module.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

class BParInternalMod;
class ButtonMenuControlWrapper;
class ComboKnob;
class GraphDisplay;

namespace QV::QGL {
class LabelControl;
class SwitchControl;
} // namespace QV::QGL

class GroupIntModBaseModule : public InstEditModule {
public:
    // Base controls of every modulator form.
    static constexpr int32_t kModSwitch = 9;
    static constexpr int32_t kBypassSwitch = 11;
    static constexpr int32_t kPresetMenu = 17;
    static constexpr int32_t kTargetLabel = 47;
    static constexpr int32_t kQuickJumpSwitch = 48;
    static constexpr int32_t kQuickJumpMenu = 49;
    // Module presets of the modulator panels.
    static constexpr int32_t kPresetKind = 2;
    // Reason of a removal (BEngine::instrumentChanged).
    static constexpr int32_t kRemoveReason = 30;

    // `kind` the slot kind the panel shows (BParInternalMod::Type), for an
    // envelope also its type `envelopeType` (-1 any); `presetName` ends the
    // category path "Modulators", <name>.
    GroupIntModBaseModule(int32_t kind, const char* presetName, bool modSwitchEnabled = true, int32_t envelopeType = -1);

    void buildForm() override;
    // Target text, quick jump, Mod and bypass switches; nothing for a slot
    // that is empty, of another kind or without an active target.
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    // The whole modulator goes (every target), then the edit view drops the
    // panel on the notice.
    void removeModule() override;
    int32_t presetKind() const override { return kPresetKind; }

    // The slot's block while it holds the panel's kind with an active
    // target (`modulatorSlotActive`), else null.
    BParInternalMod* slot() const;
    // The target text: the one target's short name, or "Multi".
    std::string targetText() const;
    // Rebuilds the quick-jump menu: one entry per target record up to the
    // target count, with " - Group FX Slot ID n" or " - Mod Slot ID n" for
    // targets on a group effect or another modulator.
    void fillQuickJumpMenu();
    // Asks the edit view to show the panel of target n; nothing for n at or
    // beyond the target count or an inactive slot.
    void jumpToTarget(int32_t n);
    int32_t slotKind() const noexcept { return kind_; }
    // The module context menu at the panel's point: "  Delete  " and the
    // name line; false without a form manager or an active slot.
    bool showContextMenu(int32_t x, int32_t y);
    // The context menu's pick: removal, or renaming through "Enter Name"
    // (cancel keeps the name).
    void onContextMenuPick();

protected:
    template <class T>
    T* controlAs(int32_t id) const
    {
        return dynamic_cast<T*>(const_cast<GroupIntModBaseModule*>(this)->Form::findControl(id));
    }
    ComboKnob* knob(int32_t id) const;
    // Finds a control and makes the panel listen to it.
    QV::QGL::Control* listen(int32_t id);
    // Knob, switch and menu writes of a control event; true when the id was
    // one of these and the event a change.
    bool writeKnob(int32_t id, intptr_t data);
    bool writeSwitch(int32_t id);
    bool writeMenu(int32_t id);
    void refreshKnob(int32_t id);
    void refreshSwitchControl(int32_t id);
    void refreshMenu(int32_t id);
    // Shows, enables and refreshes knob `id`, or hides and disables it.
    void showKnob(int32_t id, bool shown);
    // True when one of the tags is flagged changed for the instrument.
    bool anyFlagged(std::initializer_list<int32_t> tags) const;
    static bool isTick(int32_t code);
    // A finished edit of control `id` that no parameter write records (the
    // drawn editors, the step count, the tools) as one undo step.
    void recordEdit(int32_t id);
    // The drawn editor `id` wrote a value: its gesture becomes one undo step
    // on the first timer tick after the editor lets the mouse go.
    void editorWrote(int32_t id) noexcept { pendingEditor_ = id; }

private:
    int32_t kind_;
    bool modSwitchEnabled_;
    int32_t envelopeType_;
    QV::QGL::SwitchControl* modSwitch_ = nullptr;
    ButtonMenuControlWrapper* presetMenu_ = nullptr;
    QV::QGL::LabelControl* targetLabel_ = nullptr;
    QV::QGL::Control* bypass_ = nullptr;
    QV::QGL::Control* jumpSwitch_ = nullptr;
    ButtonMenuControlWrapper* jumpMenu_ = nullptr;
    int32_t pendingEditor_ = -1;
};

// A modulator panel with a curve preview in a GraphDisplay.
class GroupCurveModule : public GroupIntModBaseModule {
public:
    using GroupIntModBaseModule::GroupIntModBaseModule;
    // Redraws the preview.
    void onParameterEdited() override;
    GraphDisplay* graph() const noexcept { return graph_; }

protected:
    // Renders the slot's preview into the values (5 per pixel column);
    // false draws nothing (the display keeps what it shows).
    virtual bool renderPreview(std::span<float> values) = 0;
    void setGraph(GraphDisplay* graph) noexcept { graph_ = graph; }

private:
    GraphDisplay* graph_ = nullptr;
};

class GroupLFOModule : public GroupCurveModule {
public:
    static const char* className() noexcept { return "GroupLFOModule"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 172;
    enum ControlId : int32_t {
        kFrequencyKnob = 2,
        kFadeInKnob = 3,
        kPulseWidthKnob = 14,
        kWaveMenu = 19,
        kRetriggerSwitch = 21,
        kGraph = 22,
        kPhaseKnob = 25,
    };
    static constexpr int32_t kWaveTag = 507;

    GroupLFOModule();
    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;

protected:
    bool renderPreview(std::span<float> values) override;
};

class GroupLFOMultiModule : public GroupLFOModule {
public:
    static const char* className() noexcept { return "GroupLFOMultiModule"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 173;
    enum MultiControlId : int32_t {
        kSineKnob = 36,
        kRectangleKnob = 20,
        kTriangleKnob = 40,
        kSawtoothKnob = 26,
        kRandomKnob = 34,
        kNormaliseSwitch = 23,
    };

    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
};

class GroupAHDSRModule : public GroupCurveModule {
public:
    static const char* className() noexcept { return "GroupAHDSRModule"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 166;
    enum ControlId : int32_t {
        kAttackKnob = 2,
        kHoldKnob = 3,
        kDecayKnob = 12,
        kGraph = 19,
        kCurveKnob = 20,
        kRetriggerSwitch = 21,
        kAhdOnlySwitch = 22,
        kSustainKnob = 26,
        kReleaseKnob = 34,
    };
    static constexpr int32_t kAhdOnlyTag = 521;

    GroupAHDSRModule();
    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;

protected:
    bool renderPreview(std::span<float> values) override;
};

class GroupDBDModule : public GroupCurveModule {
public:
    static const char* className() noexcept { return "GroupDBDModule"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 168;
    enum ControlId : int32_t {
        kDecay1Knob = 2,
        kBreakKnob = 3,
        kDecay2Knob = 14,
        kGraph = 18,
        kRetriggerSwitch = 21,
        kEasyModeSwitch = 22,
    };
    static constexpr int32_t kEasyModeTag = 520;

    GroupDBDModule();
    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;

protected:
    bool renderPreview(std::span<float> values) override;
};

class StepEditor;

class GroupStepModModule : public GroupIntModBaseModule {
public:
    static const char* className() noexcept { return "GroupStepModModule"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 174;
    enum ControlId : int32_t {
        kStepCountEdit = 2,
        kStepEditor = 3,
        kToolsMenu = 19,
        kRetriggerSwitch = 21,
        kOneShotSwitch = 25,
        kFrequencyKnob = 36,
    };
    enum ToolsEntry : int32_t { kResetEntry = 0, kSnapEntry = 1 };
    static constexpr int32_t kStepTag = 525;
    static constexpr int32_t kStepCountTag = 526;
    static constexpr int32_t kSteps = 32;
    static constexpr int32_t kSnapGrid = 12;
    static constexpr int32_t kStepHintFont = 2;

    GroupStepModModule();
    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    // Reloads the step editor from the engine (the steps are the preview).
    void onParameterEdited() override;
    // The step that tag 525 addresses: the last one edited or read.
    int32_t chainId() const override { return currentStep_; }
    int32_t currentStep() const noexcept { return currentStep_; }
    // The tools menu: "reset   " zeroes all 32 steps, also those beyond the
    // step count; "snap 1 / 12   " flips the slot's snap flag.
    void runToolsEntry(int32_t entry);
    StepEditor* stepEditor() const;

private:
    void showSnap(bool on);
    // The live markers of the steps other modulators drive, from the
    // engine's display values (timer tick).
    void showLiveSteps();

    int32_t currentStep_ = -1;
    int32_t snapEntry_ = -1;
};

class OstrelEnvelopeControl;

// The text of a tempo-synced breakpoint time t (ms at the editor's scale)
// on a grid of T steps a bar: n = trunc(t × T / 2000) over d = trunc(T),
// halved while both are even and above 1 ("1/4" for 500 on 16; "3/16"
// stays).
std::string tempoSyncedTimeText(float time, float grid);

class GroupOstrelModule : public GroupIntModBaseModule {
public:
    static const char* className() noexcept { return "GroupOstrelModule"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 170;
    enum ControlId : int32_t {
        kEditor = 1,
        kModeSwitch = 5,
        kTimeDisplay = 18,
        kDeltaDisplay = 19,
        kLevelDisplay = 20,
        kRetriggerSwitch = 21,
        kPointDisplay = 22,
        kSlopeDisplay = 23,
        kTempoSyncSwitch = 25,
    };
    static constexpr int32_t kApplyTag = 522;
    static constexpr int32_t kTempoSyncTag = 523;

    GroupOstrelModule();
    void buildForm() override;
    // Retrigger, Tempo Sync and, unless the editor holds its edit guard,
    // the breakpoints (times scaled to the editor's when synced).
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // The editor's breakpoints into the slot, then tag 522 (the engine
    // applies them to the running envelope).
    void storeBreakpoints();
    // The five displays of the editor's selected breakpoint ("-" for none).
    void updateBreakpointDisplays();
    OstrelEnvelopeControl* editor() const;

private:
    // The editor's tempo grid (steps a bar).
    float tempoGrid() const;
    void onTempoGridChanged();
};

class GroupEnvFModule : public GroupIntModBaseModule {
public:
    static const char* className() noexcept { return "GroupEnvFModule"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 169;
    enum ControlId : int32_t { kAttackKnob = 2, kDecayKnob = 3, kGainKnob = 14, kAdaptKnob = 18 };

    GroupEnvFModule();
    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
};

class GroupGlideModule : public GroupIntModBaseModule {
public:
    static const char* className() noexcept { return "GroupGlideModule"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 171;
    enum ControlId : int32_t { kSpeedKnob = 2, kModeMenu = 19 };

    GroupGlideModule();
    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
};
