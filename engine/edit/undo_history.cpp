// Undo and redo of whole instruments: a history starts from a snapshot of
// the instrument and grows by one snapshot per reported edit
// (BEngine::instrumentChanged); stepping reads the snapshot at the new
// position back into the instrument.

#include "undo_history.h"

#include "engine/settings/preferences.h"
#include "engine/files/undo_store.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/edit/modulation_cleanup.h"
#include "engine/patchio/instrument_restore.h"
#include "engine/patchio/patch_data_writers.h"
#include "engine/samples/sample_pool.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>
#include <vector>

namespace {

constexpr const char* kUndoStepLabels[UndoStepKind::kCount] = {
    "value changed (%s)",
    "loop start modified",
    "loop end modified",
    "loop count modified",
    "loop x-fade modified",
    "loop tune modified",
    "slice(s) modified",
    "slicer sensitivity modified",
    "sample start modified",
    "sample end modified",
    "",
    "loop type modified",
    "loop modified",
    "zone(s) modified",
    "zone(s) deleted",
    "zone(s) pasted",
    "group(s) deleted",
    "group(s) pasted",
    "zone(s) moved to new group",
    "group(s) added",
    "beat machine activated",
    "script applied",
    "modulator(s) added",
    "modulator target(s) added",
    "group effect(s) added",
    "instrument insert effect(s) added",
    "instrument send effect(s) added",
    "group effect(s) removed",
    "instrument insert effect(s) removed",
    "instrument send effect(s) removed",
    "modulator(s) removed",
    "modulator target(s) removed",
    "zone(s) auto-mapped",
    "zone(s) auto-spread",
    "unspecified action",
};

// While a snapshot is read back: the store records nothing (the read
// replaces the instrument, which must neither add a step nor drop the
// history) and the sample pool keeps the samples the old instrument alone
// used, so that the snapshot finds them loaded. Both end on every way out.
class SnapshotReadScope {
public:
    explicit SnapshotReadScope(BUndoStore& store) : store_(store)
    {
        holdSamplePool(true);
        store_.setRecordingSuppressed(true);
    }
    ~SnapshotReadScope()
    {
        store_.setRecordingSuppressed(false);
        holdSamplePool(false);
    }
    SnapshotReadScope(const SnapshotReadScope&) = delete;
    SnapshotReadScope& operator=(const SnapshotReadScope&) = delete;

private:
    BUndoStore& store_;
};

// What a step must leave as it is now: the open editor panels, the rack
// header's choice of its snapshot or information view, the edit view's
// folded and unfolded sections, the bus section's selected bus, its bus
// chains' open effect and its Edit All Buses and Bus Solo switches (an undo
// made in the bus section must not fold it away, show another bus, narrow
// the next edit to one bus or unsolo what is heard), the insert, send and
// group chains' selected effect and open effect panel and the open routing
// panels (opening one records no step, so the snapshot holds them shut), the
// name, the slot's MIDI channel, and which groups are selected for editing,
// so that an undo never widens the next edit to groups the user had left out.
struct KeptEditorState {
    bool editorsOpen[std::size(BProgramStoredEditorState{}.editorsOpen)] = {};
    bool insertEffectEdited = false;
    int32_t insertEffectIdx = 0;
    bool sendEffectEdited = false;
    int32_t sendEffectIdx = 0;
    bool sourceRouterOpen = false;
    bool ampRouterOpen = false;
    bool upDownMixOpen = false;
    uint8_t headerView = 0;
    bool sectionsShown[4] = {};
    int32_t busEffect = 0;
    bool busEffectEdited = false;
    int32_t selectedBus = 0;
    bool editAllBuses = false;
    bool busSolo = false;
    BString name;
    int32_t midiChannel = 0;
    std::vector<bool> groupsSelected;
    std::vector<std::pair<bool, int32_t>> groupEffectsEdited;
    int32_t activeGroup = 0;
    int32_t activeGroupAux = 0;
    // Per group, per modulator slot: the slot's kind (0 empty) and whether
    // its Mod switch shows its routers.
    std::vector<std::array<std::pair<int32_t, bool>, BGroup::kInternalModulators>> modulatorRouters;
};

void startHistoryOf(BEngine& engine, BUndoStore& store, int32_t address)
{
    if (!engine.rack().program(address) || !store.prepareFolder())
        return;
    const BPath snapshot = store.snapshotFile();
    if (SER::writeUndoSnapshot(engine, address, snapshot) == 0)
        store.startHistory(address, snapshot);
}

// Reads the snapshot file back into the instrument at `address`, keeping
// its open editor panels, its header's view, its name and its slot's MIDI
// channel, and deletes the file. False when it could not be read (the
// instrument is as it was).
bool readBackSnapshot(BEngine& engine, BUndoStore& store, int32_t address, const BPath& snapshot)
{
    BBank& rack = engine.rack();
    const int32_t slot = address / BProgramContainer::kPrograms;
    KeptEditorState kept;
    {
        const BProgram& program = *rack.program(address);
        std::copy(std::begin(program.storedEditor.editorsOpen), std::end(program.storedEditor.editorsOpen),
                  kept.editorsOpen);
        const BProgramStoredEditorState& stored = program.storedEditor;
        kept.insertEffectEdited = stored.insertEffectEdited;
        kept.insertEffectIdx = stored.insertEffectIdx;
        kept.sendEffectEdited = stored.sendEffectEdited;
        kept.sendEffectIdx = stored.sendEffectIdx;
        kept.sourceRouterOpen = stored.sourceRouterOpen;
        kept.ampRouterOpen = stored.ampRouterOpen;
        kept.upDownMixOpen = stored.upDownMixOpen;
        kept.headerView = program.editor.flagByte;
        const BProgramEditorRecord& view = program.editor;
        kept.sectionsShown[0] = view.busesVisible;
        kept.sectionsShown[1] = view.ifxVisible;
        kept.sectionsShown[2] = view.sfxVisible;
        kept.sectionsShown[3] = view.modVisible;
        kept.busEffect = view.busEffectIdx;
        kept.busEffectEdited = view.busEffectEdited;
        kept.selectedBus = program.storedEditor.selectedBus;
        kept.editAllBuses = program.editAllBuses;
        kept.busSolo = program.busSolo;
        kept.name = program.name;
        kept.midiChannel = rack.midiChannel[slot];
        for (int32_t g = 0; g < program.groupCount(); ++g) {
            const BGroup* group = program.group(g);
            kept.groupsSelected.push_back(group && group->selectedForEdit);
            kept.groupEffectsEdited.emplace_back(group && group->fxBeingEdited, group ? group->idxFXBeingEdited : 0);
            auto& routers = kept.modulatorRouters.emplace_back();
            for (int32_t m = 0; m < BGroup::kInternalModulators; ++m)
                if (const BParInternalMod* block = group ? group->internalModulators.slot(m) : nullptr)
                    routers[size_t(m)] = {block->type, block->routersOpen};
        }
        kept.activeGroup = program.editor.activeGroupIdx;
        kept.activeGroupAux = program.editor.activeGroupAux;
    }
    bool restored = false;
    {
        SnapshotReadScope reading(store);
        restored = SER::readInstrumentFromContainer(engine, address, snapshot) == 0;
    }
    snapshot.deleteFile();
    BProgram* program = rack.program(address);
    if (!restored || !program)
        return false;
    std::copy(std::begin(kept.editorsOpen), std::end(kept.editorsOpen), program->storedEditor.editorsOpen);
    BProgramStoredEditorState& stored = program->storedEditor;
    stored.insertEffectEdited = kept.insertEffectEdited;
    stored.insertEffectIdx = kept.insertEffectIdx;
    stored.sendEffectEdited = kept.sendEffectEdited;
    stored.sendEffectIdx = kept.sendEffectIdx;
    stored.sourceRouterOpen = kept.sourceRouterOpen;
    stored.ampRouterOpen = kept.ampRouterOpen;
    stored.upDownMixOpen = kept.upDownMixOpen;
    program->editor.flagByte = kept.headerView;
    BProgramEditorRecord& view = program->editor;
    view.busesVisible = kept.sectionsShown[0];
    view.ifxVisible = kept.sectionsShown[1];
    view.sfxVisible = kept.sectionsShown[2];
    view.modVisible = kept.sectionsShown[3];
    view.busEffectIdx = kept.busEffect;
    view.busEffectEdited = kept.busEffectEdited;
    program->storedEditor.selectedBus = kept.selectedBus;
    program->editAllBuses = kept.editAllBuses;
    program->busSolo = kept.busSolo;
    program->name = kept.name;
    program->fileName = kept.name;
    rack.midiChannel[slot] = kept.midiChannel;
    // A step that adds or removes groups brings its own selection: the
    // groups kept no longer line up with the ones read back. A group shown
    // that the kept selection leaves out would show one group while the edits
    // went to others: the group shown then stays as well.
    if (program->groupCount() == int32_t(kept.groupsSelected.size())) {
        for (int32_t g = 0; g < program->groupCount(); ++g)
            if (BGroup* group = program->group(g)) {
                group->selectedForEdit = kept.groupsSelected[size_t(g)];
                group->fxBeingEdited = kept.groupEffectsEdited[size_t(g)].first;
                group->idxFXBeingEdited = kept.groupEffectsEdited[size_t(g)].second;
                // A modulator the step leaves in its slot keeps its routers
                // shown or hidden; one it brings back has them as recorded.
                for (int32_t m = 0; m < BGroup::kInternalModulators; ++m) {
                    const auto [type, open] = kept.modulatorRouters[size_t(g)][size_t(m)];
                    BParInternalMod* block = group->internalModulators.slot(m);
                    if (block && type != 0 && block->type == type)
                        block->routersOpen = open;
                }
            }
        const BGroup* shown = program->group(program->editor.activeGroupIdx);
        if (!shown || !shown->selectedForEdit) {
            program->editor.activeGroupIdx = kept.activeGroup;
            program->editor.activeGroupAux = kept.activeGroupAux;
        }
    }
    return true;
}

} // namespace

SER::InstrumentLoadHooks undoRestoreHooks()
{
    SER::InstrumentLoadHooks hooks;
    hooks.setLoading = [](BEngine& engine, bool loading) {
        engine.patchLoading.store(loading, std::memory_order_release);
    };
    hooks.completeInstrumentLoad = [](BEngine& engine, int32_t address) {
        linkModulationAfterRead(engine, address);
        engine.finishLoad(address, false, -1, true);
    };
    return hooks;
}

const char* undoStepLabel(int32_t kind) noexcept
{
    return kind >= 0 && kind < UndoStepKind::kCount ? kUndoStepLabels[kind] : "";
}

std::string undoStepText(int32_t kind, const char* parameterLabel)
{
    if (kind != UndoStepKind::kValueChanged)
        return undoStepLabel(kind);
    return std::string("value changed (") + (parameterLabel ? parameterLabel : "") + ")";
}

void BEngine::startUndoHistory(int32_t address)
{
    BUndoStore* store = undoStore();
    if (gPreferences.disableUndo || !store)
        return;
    if (address >= 0) {
        startHistoryOf(*this, *store, address);
        return;
    }
    store->deleteHistory(-1);
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        const BProgramContainer* slot = rack().slot(s);
        if (slot->kind() == BProgramContainer::kEmpty)
            continue;
        for (int16_t number : slot->programList)
            startHistoryOf(*this, *store, s * BProgramContainer::kPrograms + number);
    }
}

bool BEngine::stepUndoHistory(int32_t address, int32_t steps)
{
    BUndoStore* store = undoStore();
    if (gPreferences.disableUndo || !store || address < 0 || !rack().program(address))
        return false;
    EngineGuiNotifyGuard bulkChange(*this, true);
    const int32_t previousPosition = store->undoPosition(address);
    const BPath snapshot = store->snapshotFile();
    if (!store->extractStep(address, snapshot, steps))
        return false;
    if (readBackSnapshot(*this, *store, address, snapshot)) {
        // The state read back is one the instrument's file may not hold
        // (an undo past its last save), and the read starts it with nothing
        // unsaved: it counts as changed, so that closing or quitting asks.
        setInstrumentChanged(address, true, true);
        return true;
    }
    // The instrument is the one before the step: so is the history.
    store->setPosition(address, previousPosition);
    return false;
}

bool BEngine::restoreLastState(int32_t address, int32_t)
{
    BUndoStore* store = undoStore();
    if (gPreferences.disableUndo || !store || address < 0 || !rack().program(address))
        return false;
    EngineGuiNotifyGuard bulkChange(*this, true);
    const BPath snapshot = store->snapshotFile();
    return store->extractCurrent(address, snapshot) && readBackSnapshot(*this, *store, address, snapshot);
}
