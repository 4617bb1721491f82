// The instrument interface's state and preset operations.
#include "instrument_state.h"

#include "engine/model/bank.h"
#include "engine/model/program.h"
#include "instrument.h"
#include "sound/qvsound/repository.h"
#include "varave/abcore/instrument.h"
#include "varave/gp/storage.h"
#include "varave/gp/stream.h"

#include <algorithm>
#include <vector>

namespace {

// Patch data arrives in pieces of this size, so that a size the host claims
// never decides an allocation before the bytes are there.
constexpr uint64_t kReadPiece = 64 * 1024;
constexpr uint32_t kSnapshotPresetVersion = 1;

// Keeps the background loader paused while the rack is written.
class LoaderPause {
public:
    explicit LoaderPause(BInstrumentStateServices& services) : services_(services) { services_.pauseBackgroundLoading(true); }
    ~LoaderPause() { services_.pauseBackgroundLoading(false); }
    LoaderPause(const LoaderPause&) = delete;
    LoaderPause& operator=(const LoaderPause&) = delete;

private:
    BInstrumentStateServices& services_;
};

// The form manager's busy bracket around a restore.
class BusyBracket {
public:
    explicit BusyBracket(BFormManager* manager) : manager_(manager)
    {
        if (manager_)
            manager_->setBusy(true);
    }
    ~BusyBracket()
    {
        if (manager_)
            manager_->setBusy(false);
    }
    BusyBracket(const BusyBracket&) = delete;
    BusyBracket& operator=(const BusyBracket&) = delete;

private:
    BFormManager* manager_;
};

std::vector<uint8_t> readRemainingBytes(QV::GP::Stream& stream)
{
    std::vector<uint8_t> bytes;
    for (;;) {
        const size_t at = bytes.size();
        bytes.resize(at + kReadPiece);
        const uint64_t got = stream.readBytes(bytes.data() + at, kReadPiece);
        bytes.resize(at + size_t(got));
        if (got < kReadPiece)
            return bytes;
    }
}

// The address of the rack's only instrument when it may be exported: exactly
// one slot in use, holding an instrument (not a bank) whose file exists; -1
// otherwise.
int32_t exportableInstrumentAddress(const BEngine& engine)
{
    int32_t found = -1;
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        const BProgramContainer* slot = engine.rack().slot(s);
        if (!slot || slot->kind() == BProgramContainer::kEmpty)
            continue;
        if (found >= 0 || slot->kind() != BProgramContainer::kSingle)
            return -1;
        found = s;
    }
    if (found < 0)
        return -1;
    const int32_t address = found * BProgramContainer::kPrograms;
    const BProgram* program = engine.rack().program(address);
    if (!program || program->path.isEmpty() || !program->path.exists())
        return -1;
    return address;
}

} // namespace

void BInstrument::refreshAfterRestore()
{
    if (BFormManager* manager = formManager())
        manager->refreshViews();
    else
        guiRefreshPending.store(true, std::memory_order_release);
}

bool BInstrument::saveState(QV::GP::Stream& stream, uint64_t)
{
    if (patchLoading.load(std::memory_order_acquire)) {
        // A state written now would be a half-loaded rack: the state the load
        // started from stands in for it.
        if ((loadedState.status == 1 || loadedState.status == 2) && !loadedState.bytes.empty()) {
            const std::vector<uint8_t>& bytes = loadedState.bytes;
            QV::GP::IStorage* storage = stream.storage();
            return storage && storage->write(bytes.data(), bytes.size()) == bytes.size();
        }
        return false;
    }
    if (!stateServices_)
        return false;
    LoaderPause pause(*stateServices_);
    return stateServices_->writeState(*this, stream);
}

int BInstrument::loadState(QV::GP::Stream& stream, uint64_t, uint64_t)
{
    hostRestore.store(true, std::memory_order_release);
    int32_t result = 0;
    {
        BusyBracket busy(formManager());
        if (stateServices_) {
            // The loaders replace the rack only once the new one is complete,
            // so the rack is not cleared up front: a damaged state keeps it.
            if (QV::SOUND::isItemRecordAt(stream)) {
                result = stateServices_->loadContainerState(*this, stream);
            } else {
                const std::vector<uint8_t> bytes = readRemainingBytes(stream);
                result = bytes.empty() ? 0 : stateServices_->loadPatchData(*this, bytes.data(), bytes.size());
            }
        }
        refreshAfterRestore();
    }
    return result;
}

int BInstrument::savePreset(QV::GP::Stream& stream)
{
    const int32_t address = exportableInstrumentAddress(*this);
    if (address < 0 || !stateServices_)
        return QV::AB::kPresetFailed;
    return stateServices_->writePresetRepository(*this, address, stream) ? QV::AB::kPresetDone
                                                                         : QV::AB::kPresetFailed;
}

int BInstrument::loadPreset(QV::GP::Stream& stream)
{
    hostRestore.store(true, std::memory_order_release);
    (void)stream.readUInt32();
    if (stream.readUInt32() != kSnapshotPresetVersion)
        return QV::AB::kPresetWrongVersion;
    if (!stateServices_)
        return QV::AB::kPresetFailed;
    const int32_t r = stateServices_->applySnapshotPreset(*this, stream);
    if (r < 0)
        return QV::AB::kPresetFailed;
    refreshAfterRestore();
    currentPath = BPath();
    if (r == 0)
        return QV::AB::kPresetDone;
    return r == 1 ? QV::AB::kPresetLoadedWithProblem : QV::AB::kPresetFailed;
}
