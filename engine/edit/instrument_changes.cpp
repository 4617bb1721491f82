// What every edit of an instrument ends with: the modified mark, one refresh
// request to the audio side and the undo step.

#include "engine/settings/preferences.h"
#include "engine/files/undo_store.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_data_writers.h"

namespace {

constexpr int32_t kFirstStripAddress = BBank::kSlotCount * BProgramContainer::kPrograms;

// Writes the instrument's snapshot into the store's temporary file and hands
// it over as a step. Nothing is written while the instrument has no history
// (recording starts with startUndoHistory) or recording is suppressed.
void recordEditForUndo(BEngine& engine, int32_t address, int32_t kind, int32_t value1, int32_t value2)
{
    BUndoStore* store = engine.undoStore();
    if (!store || store->recordingSuppressed() || !store->hasHistory(address))
        return;
    const BPath snapshot = store->snapshotFile();
    if (SER::writeUndoSnapshot(engine, address, snapshot) != 0)
        return;
    store->recordStep(snapshot, kind, value1, value2, address);
    // A step the store refused (a buffer file it cannot write, one that
    // would grow past its limit) leaves the snapshot with its writer.
    snapshot.deleteFile();
}

} // namespace

void BEngine::instrumentChanged(int32_t address, int32_t kind, int32_t value1, int32_t value2)
{
    const bool instrument = address >= 0 && address < kFirstStripAddress;
    if (instrument)
        setInstrumentChanged(address, true, true);
    requestInstrumentRefresh(address);
    if (instrument && !gPreferences.disableUndo)
        recordEditForUndo(*this, address, kind, value1, value2);
}

bool BEngine::isAnyInstrumentModified(int32_t address) const noexcept
{
    if (address >= 0) {
        const BProgram* program = rack().program(address);
        return program && program->unsavedChanges;
    }
    // The whole rack: its multi scripts' edits go with it too.
    if (rack().multiScriptsEdited)
        return true;
    for (int32_t s = 0; s < BBank::kSlotCount; ++s)
        if (const BProgramContainer* slot = rack().slot(s); slot && slot->hasUnsavedChanges())
            return true;
    return false;
}

void BEngine::refreshInstrument(int32_t address)
{
    // A negative index would refresh the whole rack.
    if (address >= 0)
        refreshInstruments(address, false, false);
}
