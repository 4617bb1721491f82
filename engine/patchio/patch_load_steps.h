#pragma once
// The steps of a patch file load (patch_loading.h) that stand on their own:
// the file class of an extension, the slot and MIDI channel choice, the
// result tables of the two reader families with their messages, and the
// reads into a staged rack.
//
// Threads: the loading thread.

#include "engine/paths/path.h"
#include "engine/patchio/patch_loading.h"

#include <cstdint>
#include <string>

class BBank;
class BEngine;
class BPatchStaging;

namespace PatchLoadSteps {

// The installed hooks (setPatchLoadHooks), copied.
PatchLoadHooks currentHooks();

// What a file's extension makes of it.
enum class FileClass { unknown, multi, bank, groupLike, instrument };

// The class of an upper-cased extension, compared in full: "ZQM" multi,
// "ZQB" bank, "ZQG", "TQC2", "TQC3", "TQCL" group-like, "ZQI", "TQK1",
// "TQK2", "TQK3", "TQKT" instrument; anything else unknown.
FileClass fileClassOfExtension(const std::string& upper) noexcept;
// The patch-kind field a chunk-read file of the class carries: multi 0,
// instrument 1, bank 2, group 4.
uint16_t headerKindOf(FileClass fileClass) noexcept;

// The target of an instrument or bank: the address (a given one, or slot
// × 128 of the first empty slot for -1) and the MIDI channel the slot gets
// after the load (-1: none left to give).
struct SlotChoice {
    int32_t address = -1;
    int32_t channel = -1;
};
// False when address is -1 and no slot is empty. The channel: the slot's
// own when it is occupied; 0 (omni) with assignment 1; else the lowest of
// 1 .. 64 that no occupied slot uses.
bool chooseSlot(const BBank& rack, int32_t address, int32_t channelAssignment, SlotChoice& choice) noexcept;

// Clears the mute of the target slot of an instrument or bank address and
// recomputes which occupied slots are silent: a slot is silent when it is
// not soloed and it is muted or another slot is soloed.
void resetSlotMutes(BBank& rack, int32_t address) noexcept;

// The loader's results for the codes of the chunk reader and of the
// text-form readers; each shows the code's message (error or information
// box) where it has one.
int32_t chunkReadResult(int32_t code);
int32_t textReadResult(int32_t code);

// Reader codes the loader itself gives.
namespace ReadCode {
inline constexpr int32_t kRead = 0;
inline constexpr int32_t kCancelled = 1;
inline constexpr int32_t kNoPatchData = 2;
inline constexpr int32_t kCorrupt = 3;
inline constexpr int32_t kKindMismatch = 7;
inline constexpr int32_t kMergeOverflow = 10;
inline constexpr int32_t kUnknownError = 11;
} // namespace ReadCode

// One read of a file into the staging (or, for group-like files, into the
// engine's instrument at address).
struct ReadRequest {
    BPath path;             // the file, or the entry inside its file container
    // For a patch inside an older monolith (path): where its data starts.
    uint32_t monolithDataOffset = 0;
    FileClass fileClass = FileClass::unknown;
    int32_t address = -1;   // the target; -1 for a multi
    int32_t groupIndex = -1;
    bool silent = false;
    bool headersOnly = false;
    bool keepMissingList = false;
    bool merge = false;
};

// Reads a generation-3 (fileGeneration 3) or sound-container (4) file;
// answers the chunk reader's code. An instrument read also keeps the file's
// save settings in the staging (saveSettingsRead) when the file has them.
int32_t readChunkPatch(BEngine& engine, BPatchStaging& staging, const ReadRequest& request, int32_t fileGeneration);
// Reads a text-form file: "TQK1" and generation 1 through BPatchParser
// (z2 false), the rest through BZ2PatchParser, after the missing-sample
// pre-scan unless silent. Answers the readers' code (also a pre-scan's).
int32_t readTextPatch(BEngine& engine, BPatchStaging& staging, const ReadRequest& request, bool z2);

} // namespace PatchLoadSteps
