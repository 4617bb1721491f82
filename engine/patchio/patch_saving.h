#pragma once
// Saving the rack as the program's own files: the whole multi, one rack slot
// (an instrument or a bank), one program of a bank, or one group of an
// instrument, as a patch alone (mode 0), with its samples copied beside it
// (mode 1) or as one monolith holding samples and patch (mode 2).
//
// A saved patch is a sound container from its first byte: its patch item
// holds the 222-byte patch header and, as its data, the chunk stream of the
// saved objects ending in the file table.
//
// Every file a save replaces is written beside it under a temporary name
// and renamed over it only when complete, so a failed save leaves the old
// file as it was; names, the instrument's file path and the save settings
// are recorded in the rack only once the file is in place.
//
// Threads: the control thread, the "Progress" runner's worker, the batch
// tools. Saves run one at a time under one process-wide re-entrant section,
// with the background sample loader paused.

#include "engine/paths/path.h"

#include <cstdint>
#include <string>

class BEngine;
struct BSamplePathMap;

// Answers of the save entries.
namespace PatchSaveResult {
constexpr int32_t kSaved = 0;
// The user declined replacing the target or stopped the sample writing:
// nothing was saved, and callers must not treat the file as saved.
constexpr int32_t kNotSaved = 1;
constexpr int32_t kFailed = -1;
// A batch save the user cancelled.
constexpr int32_t kBatchCancelled = -2;
// A failure the saver has already told the user about (the samples could
// not be written, a monolith would be too big): callers add no message.
constexpr int32_t kFailedReported = -3;
} // namespace PatchSaveResult

// The messages of saves.
inline constexpr const char* kOverwriteMonolithQuestion =
    "WARNING: you are about to overwrite a monolithic patch with a non-monolithic one. If doing so, you will LOSE "
    "all contained samples!\n\nReally proceed?";
// The refusal of a save over a file that another instrument of the rack
// reads from (its samples, an impulse, a wallpaper): the file's name and
// that instrument's name.
std::string fileInUseMessage(const std::string& fileName, const std::string& instrument);
inline constexpr const char* kMonolithTooBigMessage = "Cannot save as monolith - total file size is too big";
inline constexpr const char* kSamplesNotWrittenMessage =
    "One or more samples could not be written to disk.\nYour patch has not been saved.\n\nPossible reasons:\n - the "
    "original samples were removed\n - an external drive was disconnected\n - the target drive is full";
inline constexpr const char* kVolatileSamplesQuestion =
    "The patch contains volatile samples from an import or destructive sample editing!\nDo you want to re-save "
    "the affected samples? \n\n(Choosing no will NOT save the respective zones!)";
inline constexpr const char* kVolatileFolderTitle = "choose folder for re-saved samples";
inline constexpr const char* kDefaultMultiFileName = "zantrel_def.zqm";

// Saves what slot, group and program select to targetPath. slot -1 saves
// the multi; group 0 or more saves that group of the slot's instrument (or
// of `program` of a bank). samplesFolder (may be empty) is where modes 1
// and 2 put the samples; absolutePaths makes mode 0 store full sample
// paths; directSampleWrite writes samples on this thread instead of under
// the progress window; batchMode takes sample targets from sampleTargets
// (may be null), creates no folders and reports a stop as -2. A
// PatchSaveResult code; a mode other than 0, 1, 2 is -1.
int32_t SavePatch(BEngine& engine, int32_t slot, int32_t group, const BPath& targetPath, const BPath& samplesFolder,
                  int32_t mode, bool absolutePaths, bool directSampleWrite, int32_t program, bool compressSamples,
                  bool batchMode, const BSamplePathMap* sampleTargets);

// Saves one group (group 0 or more) or the program at `address` of a bank
// slot (slot address / 128, program address % 128); -1 when that slot is
// not a bank. A saved file is queued for the content database when
// "addFilesToDB" is on.
int32_t saveProgram(BEngine& engine, int32_t address, int32_t group, const BPath& targetPath,
                    const BPath& samplesFolder, int32_t mode, bool absolutePaths, bool compressSamples);

// The whole multi as "zantrel_def.zqm" in the default data folder, mode 0
// with patchOnly, else mode 1, sample paths relative. False when that path
// is not an ordinary file path or the save did not save.
bool saveDefaultMulti(BEngine& engine, bool patchOnly);

// Before the host state is saved: true when volatile samples (from an
// import or destructive editing) stay unsaved because the user said No or
// chose no folder; false when there were none or they were re-saved into
// the chosen folder (those of all 64 slots). address -1: the whole rack.
bool resaveVolatileSamples(BEngine& engine, int32_t address);

