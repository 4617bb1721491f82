/*
 * Moves engine state between the host's streams and the engine's own snapshot writers and loaders.
 * Saving streams straight from the engine, except that a preset is first built and checked in
 * memory. Loading gathers the rest of the stream into one block, because the loaders take a
 * pointer and a size, and hands their result code back unchanged.
 */
#include "engine/instrument/instrument_state_services.h"

#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/files/patch_header.h"
#include "engine/patchio/bin_patch_data.h"
#include "engine/patchio/host_state_loading.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/snapshot_files.h"
#include "engine/patchio/sound_items.h"
#include "varave/gp/stream.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

// What is left of the stream, read in pieces so that no size the stream
// claims decides an allocation before the bytes are there.
std::vector<uint8_t> bytesLeftIn(QV::GP::Stream& stream)
{
    constexpr uint64_t kPiece = 64 * 1024;
    std::vector<uint8_t> bytes;
    for (;;) {
        // A short read is taken as the end. With 100000 bytes left, the reads bring 65536 and then
        // 34464, and the block is trimmed to 100000; an exact multiple of a piece costs one more
        // read that brings 0.
        const size_t at = bytes.size();
        bytes.resize(at + kPiece);
        const uint64_t got = stream.readBytes(bytes.data() + at, kPiece);
        bytes.resize(at + size_t(got));
        if (got < kPiece)
            return bytes;
    }
}

} // namespace

bool BEngineInstrumentStateServices::writeState(BEngine& engine, QV::GP::Stream& stream)
{
    return engine.writeStateSnapshot(-1, stream);
}

int32_t BEngineInstrumentStateServices::loadContainerState(BEngine& engine, QV::GP::Stream& stream)
{
    const std::vector<uint8_t> bytes = bytesLeftIn(stream);
    return loadHostStateBytes(engine, bytes.data(), bytes.size());
}

int32_t BEngineInstrumentStateServices::loadPatchData(BEngine& engine, const uint8_t* data, size_t size)
{
    return loadHostStateBytes(engine, data, size);
}

bool BEngineInstrumentStateServices::writePresetRepository(BEngine& engine, int32_t address,
                                                           QV::GP::Stream& stream)
{
    // Held from the program lookup until the preset is written; being recursive, it can be taken
    // again on this thread.
    std::lock_guard<std::recursive_mutex> repositoryHeld(SER::repositoryLock());
    BQVSRepository repository;
    const BProgram* program = engine.rack().program(address);
    if (!program)
        return false;
    // A std::string must not be built from a null pointer.
    const std::string name = program->name.text() ? program->name.text() : "";
    if (!writeSnapshotData(engine, address, repository, name) || repository.patchItem().isEmpty())
        return false;
    // The same checks a reader of the preset makes.
    BPatchHeader header;
    bool swapped = false;
    // Done before the first byte goes out, so a refused preset leaves the stream untouched.
    if (SER::checkContainerPatch(repository, header, swapped) != SER::PatchDataStatus::kValid)
        return false;
    return repository.write(stream).isOk();
}

int32_t BEngineInstrumentStateServices::applySnapshotPreset(BEngine& engine, QV::GP::Stream& stream)
{
    const std::vector<uint8_t> bytes = bytesLeftIn(stream);
    return applyHostSnapshotBytes(engine, bytes.data(), bytes.size());
}

void BEngineInstrumentStateServices::pauseBackgroundLoading(bool pause)
{
    // This moves a count, not a flag, so each pause needs its own release.
    if (pause)
        acquireGlobalBusyCount();
    else
        releaseGlobalBusyCount();
}

BEngineInstrumentStateServices& engineInstrumentStateServices() noexcept
{
    static BEngineInstrumentStateServices services;
    return services;
}
