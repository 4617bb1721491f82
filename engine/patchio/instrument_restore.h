#pragma once
// Bringing an instrument back from a container patch file, as the undo
// history does with the snapshots it wrote, and the context numbers a patch
// header calls for (reading and writing).
//
// Threads: a control thread; the restore holds the rack slot's lock while
// it swaps the instrument.

#include "engine/files/patch_header.h"
#include "engine/paths/path.h"

#include <cstdint>
#include <functional>
#include <memory>

class BEngine;
class BProgram;
class BQVSoundPreset;

namespace SER {

class EngineAccess;
class ReadContext;

// The library numbers a read or write context takes from a patch header:
// file version = the header's appVersionHex (0 when the flags carry 0x10);
// library id = the field at 156 with flag 0x10, else 0.
struct PatchContextNumbers {
    int32_t fileVersion = 0;
    int32_t libraryId = 0;
};
PatchContextNumbers patchContextNumbers(const BPatchHeader& header);

// A read context for a patch with this header: the file path, the numbers of
// patchContextNumbers and the program version word (the u32 at 16).
std::unique_ptr<ReadContext> makePatchReadContext(EngineAccess* engine, const BPath& filePath,
                                                  const BPatchHeader& header);

// A program read from a container's patch item takes the item's sound
// information, its sound-info item and its identifier.
void takeContainerPatchInfo(BProgram& program, BQVSoundPreset& patch);

// The parts of a load that belong to the loader. Each may be empty.
struct InstrumentLoadHooks {
    // Raised before a restore starts and lowered on every way out.
    std::function<void(BEngine&, bool loading)> setLoading;
    // Resets the rack slot's mixer state before the read.
    std::function<void(BEngine&, int32_t slot)> resetSlotMixer;
    // Voice and sample set-up of every group of the instrument just read.
    std::function<void(BEngine&, int32_t address)> completeInstrumentLoad;
};
void setInstrumentLoadHooks(InstrumentLoadHooks hooks);

// Reads the instrument stored in a container patch file into a new
// instrument at address (0 .. 8191) and, only when the read succeeded,
// replaces the instrument that was there: a failed restore leaves the old
// one in place. The new instrument takes the patch item's sound information,
// sound-info item and identifier. 0 on success, -1 otherwise (no message).
int32_t readInstrumentFromContainer(BEngine& engine, int32_t address, const BPath& path);

} // namespace SER
