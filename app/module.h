#pragma once
// Module: the base of every editor panel (instrument editor, rack, the main
// window's header, status and info bars, output section, browser views). A
// panel is a toolkit form that listens to its own controls. What every
// panel inherits:
// - binding to the edit context that holds the edit lock while its form is
//   built (buildForm), which gives it the engine and the form manager; a
//   panel built outside the lock stays unbound and its notices do nothing;
// - change notices: subscribing to channels, broadcasting or queuing;
// - the selection frame (four thin labels around the panel, at most one
//   panel shows it) and the keyboard selection among the editors;
// - the base event handling: the tick, mouse clicks on the frame, Delete
//   and Backspace on a framed panel, preset drags and drops;
// - the deferred refresh of hidden panels;
// - the module preset folders and the routing text of an output strip.
//
// Threads: GUI thread.

#include "app/edit_context.h"

#include "engine/parameters/par_value_request.h"

#include "engine/paths/path.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/form.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/window_base.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace QV::QGL {
class FormManager;
class LabelControl;
class PopupMenu;
} // namespace QV::QGL
class BDyxMorphGroup;
class BProgram;
class BDyxMorphMap;
class ParameterKnob;
class ParameterValueEdit;
struct KnobEvent;
struct SwitchEvent;
namespace QV::UIA {
class DragDropData;
}

// The program's internal drag format "dropFormatPreset": a dragged preset
// file.
class PresetDropData : public QV::UIA::InternalPayload {
public:
    explicit PresetDropData(BPath path);
    static int32_t typeId();
    BPath path;
};

// The program's internal drag format "dropFormatGroup": dragged group
// files, one per dragged item, in the items' order.
class GroupDropData : public QV::UIA::InternalPayload {
public:
    explicit GroupDropData(std::vector<BPath> paths);
    static int32_t typeId();
    std::vector<BPath> paths;
};

class Module;

// The two modal morph dialogs that Module::editMorphMaps runs. The main
// window's library installs its dialogs at the start
// (setMorphDialogRunner); without a runner the editor opens nothing.
class MorphDialogRunner {
public:
    // Results of the map dialog.
    static constexpr int32_t kClosed = 0;
    static constexpr int32_t kAccepted = 1;
    static constexpr int32_t kReanalyse = 3;
    struct MapChoice {
        int32_t result = kClosed;
        // The map selected last (-1 none) and, after kReanalyse, the layer.
        int32_t mapId = -1;
        int32_t layerId = -1;
    };
    virtual ~MorphDialogRunner() = default;
    // "Create morph map" over the opener's copies, map `selectId` selected
    // first.
    virtual MapChoice runMapDialog(Module& opener, std::vector<BDyxMorphGroup>& layers,
                                   std::vector<BDyxMorphMap>& maps, int32_t selectId) = 0;
    // "Re-Analyze morph layer" for `layer`, whose `zoneCount` zones of one
    // group the dialog counts and whose zone `referenceZone` it shows: true
    // when the user accepted, `layer` then holding the chosen settings.
    virtual bool runLayerDialog(Module& opener, BDyxMorphGroup& layer, int32_t zoneCount, int32_t referenceZone) = 0;
};
// Not owned; null removes the runner.
void setMorphDialogRunner(MorphDialogRunner* runner);
MorphDialogRunner* morphDialogRunner();

// Asked before a load puts something in the place of instruments with
// unsaved changes (one slot, or the whole rack).
inline constexpr const char* kReplaceChangedQuestion = "Really replace? (changes will be lost)";

// What the load commands tell the user about a file the loader turned down
// without a message of its own: its name, and that it is of no kind known
// or damaged.
std::string couldNotLoadText(const BPath& file);
// The message for a load of `file` that ended with the loader's `result`
// (a PatchLoadResult code) and told the user nothing itself; empty when
// there is nothing to say (loaded, cancelled, or reported by the loader).
std::string loadFailureText(int32_t result, const BPath& file);

class Module : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    // The ids of the frame's edges: left, top, right, bottom.
    static constexpr int32_t kFrameEdgeIds[4] = {2000000000, 2000000001, 2000000002, 2000000003};
    static constexpr uint32_t kFrameColour = 0xFFFD8C43u;
    static constexpr uint32_t kHighlightedFrameColour = 0xFFFFEC8Cu;
    // The change kind of an edit of the morph layers or maps (a new layer,
    // an analysis, stored maps): one undo step each, never merged.
    static constexpr int32_t kChangeMorph = 34;

    Module();
    // Leaves the edit context's framed and selectable lists and unsubscribes.
    ~Module() override;

    // --- Slots --------------------------------------------------------------------
    // The form's open: builds the form, then binds the panel to the current
    // edit context. Panel classes call it first in their own build.
    virtual void buildForm();
    void open() final { buildForm(); }
    bool handleEvent(int32_t code, intptr_t data) override;
    // Delete or Backspace on a framed panel: removes its engine object.
    virtual void removeModule() {}
    virtual bool onRightPress() { return false; }
    virtual bool onRightRelease() { return false; }
    virtual bool presetsCanHoldSamples() const { return false; }
    // The user (true) or factory preset folder plus presetModulePath; empty
    // without a module path or a usable base.
    virtual BPath presetFolder(bool user) const;
    virtual BPath presetModulePath() const { return presetModulePath_; }
    // The preset object kind; -1: no presets and no preset drops.
    virtual int32_t presetKind() const { return -1; }
    virtual void onParameterEdited() {}
    // Re-reads what the panel shows from the engine.
    virtual void refresh() {}
    // True when visible; otherwise remembers that a refresh is due.
    virtual bool canRefreshNow();
    virtual int32_t instrumentAddress() const { return -1; }
    virtual int32_t groupIndex() const { return -1; }
    virtual int32_t reservedIndex() const { return -1; }
    virtual int32_t chainPosition() const { return -1; }
    // 2 output section, 3 + bus for instrument buses, other values by panel.
    virtual int32_t chainId() const { return -1; }
    virtual void onChange(const ChangeRecord& record, int32_t channel);
    virtual void onFrameToggled() {}
    // Whether the panel shows a modulation target: its faders' value hints
    // then carry the unit of the target's destination.
    virtual bool extendedHints() const { return false; }
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // --- Binding -----------------------------------------------------------------------
    EditContext* editContext() const noexcept { return context_; }
    BEngine* engine() const noexcept;
    // The instrument at instrumentAddress() in the engine's rack; null without
    // an engine or for an address that holds none.
    BProgram* program() const noexcept;
    ZantrelFormManager* formManager() const noexcept;
    // A point of this panel in the terms the main window's hints take: the
    // point in the panel's window, moved into the main window's client area
    // when the panel shows in a window of its own (an editor popup).
    QV::UIA::Point hintPoint(int32_t x, int32_t y) const;
    // The child with the id (also stored in `out`); it never takes the focus.
    QV::QGL::Control* findControl(QV::QGL::Control*& out, int32_t id);
    // findControl, and the panel listens to it and owns it.
    QV::QGL::Control* bindControl(QV::QGL::Control*& out, int32_t id);

    // --- Notices --------------------------------------------------------------------------
    void subscribeUpdates(int32_t channel);
    void unsubscribe();
    bool isSubscribed() const noexcept { return subscribed_; }
    // Without a record: {instrumentAddress, 0}. includeSender false skips
    // this panel (broadcast) or records it as the sender (queue).
    void broadcastChange(const ChangeRecord* record, bool includeSender);
    void queueChange(const ChangeRecord* record, bool includeSender);

    // --- Visibility ------------------------------------------------------------------------
    // The form's visibility; becoming visible with a refresh due refreshes.
    void setVisible(bool visible);
    bool refreshPending() const noexcept { return refreshPending_; }

    // --- Selection frame --------------------------------------------------------------------
    void showFrame(bool on);
    void layoutFrame(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t thickness);
    void setFrameVisible(bool on);
    bool hasFrame() const noexcept { return edges_[0] != nullptr; }
    bool frameVisible() const noexcept;
    QV::QGL::LabelControl* frameEdge(int32_t index) const noexcept { return edges_[std::size_t(index & 3)]; }
    void setHighlighted(bool on);
    bool isHighlighted() const noexcept { return highlighted_; }
    // A left press or double click that no child took.
    bool onClick(int32_t modifiers);

    // --- Keyboard selection -----------------------------------------------------------------
    void setSelected(bool on);
    bool isSelected() const noexcept { return selected_; }
    void clearSelected() noexcept { selected_ = false; }

    // --- Presets and routing ------------------------------------------------------------------
    bool acceptPresetDrop(QV::UIA::DragDropData& drag, bool probeOnly);
    // The morph map editor of the edited instrument over copies of its
    // layers and maps: the map dialog again after each re-analysis (which
    // applies at once), "no zones selected" for a layer no zone of the
    // instrument belongs to; accepting stores the maps (and the layers when
    // their count changed or one was analysed again) and queues a notice
    // for the instrument, this panel included. Answers the map dialog's
    // last result; nothing without an engine, an edited instrument or a
    // dialog runner.
    int32_t editMorphMaps();
    // Reads the panel's instrument back from its last undo state (what its
    // last recorded edit left); on success queues a notice of the
    // instrument and answers true.
    bool restoreLastState();
    void setPresetModulePath(BPath path) { presetModulePath_ = std::move(path); }
    std::vector<BPath>& presetPaths() noexcept { return presetPaths_; }
    // The physical outputs of output strip `strip`: "1|2|-" ("-" for an
    // output the device lacks).
    std::string outputRoutingText(int32_t strip) const;

    // --- Parameter values (module_values.cpp) -----------------------------------------
    // How the panel's controls reach the engine parameters at the panel's
    // place (instrumentAddress, chainPosition, groupIndex, chainId). An
    // unbound panel reads 0 and writes nothing. A negative chain means
    // chainId().
    //
    // The form resource id the panel's controls look their pairs up with.
    virtual int32_t formResourceId() const { return resourceId(); }
    // Writes a normalised value (raw tags take the record's bits as they
    // are); `final` marks the last write of a gesture. For an instrument
    // address 0..8191 and a tag above 364 other than 547 one refresh of the
    // instrument's panels is asked for.
    void setParameter(int32_t tag, BParValue value, int32_t chain, bool final);
    BParValue normalisedValue(int32_t tag, int32_t chain = -1) const;
    BParValue physicalValue(int32_t tag, int32_t chain = -1) const;
    // A copy of the engine's display text.
    std::string displayText(int32_t tag, int32_t chain = -1) const;
    // A knob's or fader's change, its secondary change or typed text; the
    // answer is the event's final flag.
    bool onKnobEvent(const KnobEvent& event);
    bool onSwitchEvent(const SwitchEvent& event);
    // Writes the id of the menu's chosen item to the menu's parameter; the
    // pick is one undo step named after the menu.
    void onMenuPick(QV::QGL::PopupMenu& menu);
    // Marks the instrument changed and writes on (state index above 0) or
    // off; the toggle is one undo step named after the switch.
    void onBoolSwitch(QV::QGL::Control& control);
    void onValueEdit(ParameterValueEdit& edit);
    void showKnobValue(ParameterKnob& knob);
    void showKnobValueAndText(ParameterKnob& knob);
    void showMenuValue(QV::QGL::PopupMenu& menu);
    void showSwitchValue(QV::QGL::Control& control);
    void showValueEditValue(ParameterValueEdit& edit);
    // Every timer tick: follows what changed outside the editor (script
    // writes, automation, MIDI learn) in the form's knobs, faders and
    // switches. Answers false.
    bool pollControls();

    // The same operations under the names the panel classes use.
    // A panel's own write: the instrument's parameters (above 364) also
    // leave it with unsaved changes.
    void writeParameter(int32_t tag, BParValue value, int32_t chain, bool final);
    void setEngineParameter(int32_t tag, BParValue value, int32_t chain, bool final) { setParameter(tag, value, chain, final); }
    BParValue readParameter(int32_t tag, int32_t chain = -1) const { return normalisedValue(tag, chain); }
    BParValue readPlainParameter(int32_t tag, int32_t chain = -1) const { return physicalValue(tag, chain); }
    std::string readParameterText(int32_t tag, int32_t chain = -1) const { return displayText(tag, chain); }
    bool writeValueControl(const KnobEvent& event) { return onKnobEvent(event); }
    bool applyControlValue(const KnobEvent& event) { return onKnobEvent(event); }
    bool writeSwitchControl(const SwitchEvent& event) { return onSwitchEvent(event); }
    void writeMenuChoice(QV::QGL::PopupMenu& menu) { onMenuPick(menu); }
    void writeToggle(QV::QGL::Control& control) { onBoolSwitch(control); }
    void applySwitchParameter(QV::QGL::Control& control) { onBoolSwitch(control); }
    void writeValueEdit(ParameterValueEdit& edit) { onValueEdit(edit); }
    void refreshControl(ParameterKnob& knob) { showKnobValueAndText(knob); }
    void refreshKnob(ParameterKnob& knob) { showKnobValueAndText(knob); }
    void refreshControlValue(ParameterKnob& knob) { showKnobValue(knob); }
    void refreshMenuButton(QV::QGL::PopupMenu& menu) { showMenuValue(menu); }
    void refreshSwitch(QV::QGL::Control& control) { showSwitchValue(control); }
    void refreshValueEdit(ParameterValueEdit& edit) { showValueEditValue(edit); }
    bool refreshBoundControls() { return pollControls(); }
    void afterWrite() { onParameterEdited(); }

    // --- Modulation and MIDI menus (module_menus.cpp) ------------------------------------
    // The add-modulation menu: "External Sources" (with "learn MIDI CC#"
    // when `learn`), "LFOs", "Envelopes", "Others" and, when the group has
    // modulators in use, "Existing" (without those that would make a cycle
    // with modulator `targetModulator`, -1 for none).
    void buildModulationSourceMenu(QV::QGL::PopupMenu& menu, bool learn, int32_t targetModulator);
    // True when modulator `a` may modulate a parameter of modulator `b`
    // without a cycle; uses `visited` (the caller clears it).
    bool modulationStaysAcyclic(int32_t a, int32_t b);
    // "omni" and the 16 channels of each of the four MIDI input ports, with
    // "default (instrument)  " first when `withDefault`.
    void buildMidiChannelMenu(QV::QGL::PopupMenu& menu, bool withDefault);
    // The modulator of an "Existing" item's id when it is still in use in
    // the group (the rack may have changed while the menu was open); -1.
    int32_t existingModulatorOfMenuId(int64_t id) const;

    void fillAddModulatorMenu(QV::QGL::PopupMenu& menu, bool learn, int32_t slot) { buildModulationSourceMenu(menu, learn, slot); }
    void addModulationEntries(QV::QGL::PopupMenu& menu, int32_t slot) { buildModulationSourceMenu(menu, true, slot); }
    void fillExternalSourceMenu(QV::QGL::PopupMenu& menu, bool learn);
    void addInstrumentModulationEntries(QV::QGL::PopupMenu& menu) { fillExternalSourceMenu(menu, true); }
    void fillMidiChannelMenu(QV::QGL::PopupMenu& menu, bool withDefault) { buildMidiChannelMenu(menu, withDefault); }
    void fillOutputMenu(QV::QGL::PopupMenu& menu, int32_t kind);

    // --- Loading and saving patches (module_files.cpp) ---------------------------------------
    // Loads the files into rack slot `slot` (negative: the first free slot
    // of the current page), replacing what it holds; true when loaded.
    bool loadFilesIntoSlot(const std::vector<BPath>& files, int32_t slot);
    // Loads a multi, replacing or (as the user chooses) merging.
    bool loadMulti(const BPath& path);
    // Asks for a patch file and loads it.
    void loadPatchViaDialog();
    // Loads the file of a quick-load entry at `address` (negative: the
    // module's own instrument) and tells the panels at once.
    void loadQuickLoadLeaf(const BPath& leafFile, int32_t address);
    // Loads the instrument a snapshot file was made for into the first free
    // slot of the page (asking for it when it has moved) and applies the
    // snapshot; true when both happened.
    bool loadSnapshot(const BPath& snapshotFile);
    // Tells the user that the snapshot file holds nothing the loader can
    // apply (no snapshot, or its data cut short).
    void tellSnapshotUnreadable(const BPath& snapshotFile);
    // The first empty slot of the current rack page, -1 when none.
    int32_t firstFreeSlotOfPage() const;
    // Saves the multi (-1), a slot, or with targetIsAddress one program,
    // through the save dialog: 0 saved, -1 cancelled or refused, else the
    // saver's result.
    int32_t savePatch(int32_t target, bool targetIsAddress, bool asDefault);
    // Saves a slot's instrument where it was saved last, with its last
    // settings; the dialog when it has none.
    int32_t quickSave(int32_t slot, int32_t program);

    // --- Module presets (module_presets.cpp) -----------------------------------------------
    // Rebuilds the preset menu: "Factory" and "User" with their folders'
    // presets, then "Save Preset...  "; answers the save item's index.
    int32_t buildPresetMenu(QV::QGL::PopupMenu& menu);
    // The user chose an item of the menu: loads that preset, or saves one.
    // True when a preset was loaded into the module.
    bool onPresetMenuChoice(QV::QGL::PopupMenu& menu, int32_t presetKind);

    bool showsModulation = false;
    bool acceptsModulation = true;
    std::array<bool, 16> visited{};

protected:
    // Records a finished pick, toggle, typed value or drawing of
    // `controlId` as a value-change step of the instrument (nothing for
    // tag 0, the rack-slot tags or a panel outside an instrument).
    void recordFinishedEdit(int32_t tag, int32_t controlId);

private:
    void setEdgeColour(uint32_t colour);

    bool subscribed_ = false;
    bool refreshPending_ = false;
    bool highlighted_ = false;
    std::array<QV::QGL::LabelControl*, 4> edges_{};
    bool selected_ = false;
    EditContext* context_ = nullptr;
    BPath presetModulePath_;
    std::vector<BPath> presetPaths_;
};

// The panels that take module preset drops (the editor panels and the
// output section's strips): a Module, as yet without anything of its own.
class ModuleWithPresetDnD : public Module {};

// The sub-form control that hosts an editor panel by its class name, as a
// caller that cannot name the control's class sees it (the output section
// makes its insert editor so): the module index and the column the control
// hands the panel.
class ModulePanelHost {
public:
    virtual ~ModulePanelHost() = default;
    virtual void placeModule(int32_t moduleIndex, int32_t column) = 0;
};

// Ends the text entry of every "TextEdit" and "ValueEdit" control of the
// form manager's forms (sub-forms walked depth first) except `keep`, by
// sending it the focus event 100002. Not re-entrant (the form manager's
// ending-edits flag).
void endTextEdits(ZantrelFormManager& manager, QV::QGL::Control* keep);
// The walk itself, over any form manager; the form `skip` (a modal form
// starting) is passed over.
void endTextEditsIn(QV::QGL::FormManager& manager, QV::QGL::Control* keep, QV::QGL::Form* skip = nullptr);

// --- The module preset folder table ---------------------------------------------------

// Adds {user presets + folder, classId} and then {factory presets + folder,
// classId}.
void registerPresetFolder(const BPath& relativeFolder, int32_t classId);
// The registrations of every effect and filter panel, in their order; once
// at start-up (after the control index is built).
void buildPresetFolderTable();
// At application stop.
void clearPresetFolderTable();
// The class id of the first entry whose folder the path begins with; -1.
int32_t presetFolderClassId(const BPath& path);
std::size_t presetFolderTableSize();

// The factory and the user "presets" folders (the file-kind table's folder
// providers); true.
bool factoryPresetsFolderName(QV::GP::FileName& out);
bool userPresetsFolderName(QV::GP::FileName& out);

// --- What later parts of the program provide -----------------------------------------------

// Loads a dropped module preset into the panel's engine object (the preset
// loader's entry): engine, path, address, group, chain position, chain id,
// preset kind. The result is ignored (the loader reports its own refusals).
using ModulePresetLoader = std::function<int32_t(BEngine&, const BPath&, int32_t, int32_t, int32_t, int32_t, int32_t)>;
void setModulePresetLoader(ModulePresetLoader loader);

const ModulePresetLoader& modulePresetLoader();

// Adds the presets below `folder` (files whose upper-cased extension is
// `extension`, null: "ZQP") to the menu, sub-folders first as sub-menus;
// each preset's path goes to the module's preset list, its index the item's
// id. A folder without presets, directly or deeper, gets no item.
void addPresetFolderItems(Module& module, const BPath& folder, QV::QGL::PopupMenu& menu, const char* extension);
// The same into a path list of the caller's.
void addPresetFolderItems(std::vector<BPath>& paths, const BPath& folder, QV::QGL::PopupMenu& menu,
                          const char* extension);

// Writes a module preset file (the serialisation's preset writer): engine,
// target, address, group, chain position, chain id, preset kind, sample
// folder, save mode, absolute paths, compress, and the sound-info module
// set. 0 on success. Empty: presets cannot be saved (-1).
struct ModulePresetSave {
    BPath target;
    int32_t address = -1, group = -1, chainPosition = -1, chainId = -1, kind = -1;
    BPath sampleFolder;
    int32_t saveMode = 0;
    bool absolutePaths = true;
    bool compress = false;
    std::vector<std::string> moduleSet;
};
using ModulePresetSaver = std::function<int32_t(BEngine&, const ModulePresetSave&)>;
void setModulePresetSaver(ModulePresetSaver saver);
// Installs the engine's preset file loader and saver above, and its snapshot
// file services; once at start-up.
void installModulePresetFiles();

// The number of output channels of the host's device (the application's
// audio interface answers it).
void setHostOutputChannelCountProvider(std::function<int32_t()> provider);
int32_t hostOutputChannelCount();

// --- Parameter values and menus of the panels ------------------------------------------

// The physical value of a typed text (a request of kind 3): parsed by the
// tag's parser and held to the parameter's range (a text that is not a
// number gives the minimum). Any other kind answers 0.
float textToParameterValue(const BParValueRequest& request, const char* text);
// Whether typed text for tag `tag` is sent to the engine: a text that does
// not parse comes out at the parameter's fallback position `normalised`,
// and each tag says which fallback texts it still takes.
bool typedTextIsTaken(int32_t tag, float normalised, const std::string& numberText);
// Whether the tag's parser reads typed text as a value of its own: not as
// it reads an empty text, which is what a text that does not parse comes
// out as. Such a text is taken also where its value lies at the fallback
// position: a word the knob shows (the rotator's "slow"), or a number at or
// beyond either end of the range, which the range then holds (a knob that
// reads only words or steps takes no other number).
bool typedTextIsRead(int32_t tag, const std::string& text);

// Menu item ids.
inline constexpr int32_t kExistingModulatorMenuId = 0x50000; // + index x 256
inline constexpr int32_t kLearnMidiControllerMenuId = 0x60200;
inline constexpr int32_t kBusOutputMenuId = 1024;             // + bus
// A program control turns an external source's kind into its class id.
inline constexpr int32_t kExternalSourceClassBase = 0x20100;

// "learn MIDI CC#" (with `learn`) and the eleven external source kinds, id
// their subtype 1..12 (5 has none).
void buildExternalSourceMenu(Module& module, QV::QGL::PopupMenu& menu, bool learn);
// The output choices of a group (type 0), an instrument bus (1) or an
// instrument header (2), then the rack's output strips up to the first
// without channels (aux strips left out).
void buildOutputRoutingMenu(Module& module, QV::QGL::PopupMenu& menu, int32_t type);
// "A" + port.
std::string portLetter(int32_t port);

// A chosen routing id checked against the rack as it is now: the id itself
// when it is still offered (-1, -2, a bus 1024..1039 of the instrument for
// type 0, a strip before the first without channels that is no aux
// strip); -3 for a stale or foreign id, which the caller ignores.
int32_t checkedOutputRoutingId(const Module& module, int32_t type, int64_t id);
inline constexpr int32_t kStaleMenuId = -3;
// A chosen MIDI channel id: -1 default (when offered), 0 omni, 1..64 port
// p x 16 + channel; kStaleMenuId for anything else.
int32_t checkedMidiChannelId(int64_t id, bool withDefault);
