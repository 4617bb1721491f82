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

#include "engine/base/path.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/form.h"
#include "ui/window/clipboard_format.h"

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

class Module : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    // The ids of the frame's edges: left, top, right, bottom.
    static constexpr int32_t kFrameEdgeIds[4] = {2000000000, 2000000001, 2000000002, 2000000003};
    static constexpr uint32_t kFrameColour = 0xFFFD8C43u;
    static constexpr uint32_t kHighlightedFrameColour = 0xFFFFEC8Cu;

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
    virtual bool extendedHints() const { return false; }
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // --- Binding -----------------------------------------------------------------------
    EditContext* editContext() const noexcept { return context_; }
    BEngine* engine() const noexcept;
    ZantrelFormManager* formManager() const noexcept;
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
    void setPresetModulePath(BPath path) { presetModulePath_ = std::move(path); }
    std::vector<BPath>& presetPaths() noexcept { return presetPaths_; }
    // The physical outputs of output strip `strip`: "1|2|-" ("-" for an
    // output the device lacks).
    std::string outputRoutingText(int32_t strip) const;

    // --- Loading and saving patches (module_files.cpp) ---------------------------------------
    // Loads the files into rack slot `slot` (negative: the first free slot
    // of the current page), replacing what it holds; true when loaded.
    bool loadFilesIntoSlot(const std::vector<BPath>& files, int32_t slot);
    // Loads a multi, replacing or (as the user chooses) merging.
    bool loadMulti(const BPath& path);
    // Asks for a patch file and loads it.
    void loadPatchViaDialog();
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
    void onPresetMenuChoice(QV::QGL::PopupMenu& menu, int32_t presetKind);

    bool showsModulation = false;
    bool acceptsModulation = true;
    std::array<bool, 16> visited{};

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

// Builds one instrument in rack slot `slot` from sample files (the
// engine's sample-to-instrument builder): 0 on success, -1 on failure.
// Empty: sample files cannot become instruments (-1).
using SampleInstrumentLoader = std::function<int32_t(BEngine&, int32_t slot, const std::vector<BPath>& files)>;
void setSampleInstrumentLoader(SampleInstrumentLoader loader);

const ModulePresetLoader& modulePresetLoader();

// Adds the presets below `folder` (files whose upper-cased extension is
// `extension`, null: "ZQP") to the menu, sub-folders first as sub-menus;
// each preset's path goes to the module's preset list, its index the item's
// id. A folder without presets, directly or deeper, gets no item.
void addPresetFolderItems(Module& module, const BPath& folder, QV::QGL::PopupMenu& menu, const char* extension);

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

// The number of output channels of the host's device (the application's
// audio interface answers it).
void setHostOutputChannelCountProvider(std::function<int32_t()> provider);
int32_t hostOutputChannelCount();
