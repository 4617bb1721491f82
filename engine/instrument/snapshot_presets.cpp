// BEngine::loadPresetFile: the file a host preset names, a snapshot or a
// whole instrument.

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_load_services.h"
#include "engine/patchio/records/snapshot_records.h"
#include "engine/patchio/snapshot_identity.h"

namespace {

// The answer for a snapshot, and for a call while another load runs.
constexpr int32_t kSnapshotResult = 4;

// Clears the running mark on every way out, after the locks are released.
class RunningMark {
public:
    explicit RunningMark(std::atomic<bool>& mark) noexcept : mark_(mark) {}
    ~RunningMark() { mark_.store(false, std::memory_order_release); }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    std::atomic<bool>& mark_;
};

// The snapshot at `path` for the instrument at address 0, loading the
// instrument it was made for first when another (or none) is there.
void loadSnapshotPreset(BEngine& engine, const BPath& path)
{
    SnapshotFileServices& files = snapshotFileServices();
    BSnapshotMetaData metadata;
    if (!files.readSnapshotFile(engine, path, metadata))
        return;
    if (const BProgram* current = engine.rack().program(0)) {
        if (metadata.matches(current->snapshot.libraryName().c_str(), current->snapshot.instrumentName().c_str())) {
            files.loadSnapshotFile(engine, path, 0);
            return;
        }
    }
    BPath instrument = metadata.instrumentPath;
    if (!instrument.exists()) {
        BPath found = instrument;
        if (files.searchMissingFile(engine, found))
            instrument = std::move(found);
    }
    if (instrument.isEmpty() || !instrument.exists())
        return;
    // The instrument replaces the rack only when it loads, and the snapshot
    // is applied only to the instrument it was made for.
    if (patchLoadServices().loadPatchFileInteractive(engine, instrument, 0, true) == 0)
        files.loadSnapshotFile(engine, path, 0);
}

} // namespace

int32_t BEngine::loadPresetFile(const BPath& path)
{
    if (presetLoadRunning.exchange(true, std::memory_order_acq_rel))
        return kSnapshotResult;
    const RunningMark running(presetLoadRunning);
    const EngineGuiNotifyGuard busy(*this, true);
    const EngineLock engineLock(*this, -1);
    const EngineLock slotLock(*this, 0);
    if (!isSnapshotFilePath(path))
        return patchLoadServices().loadPatchFile(*this, path, -1, true);
    loadSnapshotPreset(*this, path);
    return kSnapshotResult;
}
