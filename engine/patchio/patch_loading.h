#pragma once
// Loading a patch file into the rack: the one entry through which every
// own-format file (instrument, bank, multi, group, the drum kits and cells,
// files inside monoliths and file containers, sound-container files) and,
// through conversion, every foreign file reaches the engine.
//
// A load checks the path, the extension, the header, the kind and the
// version before anything in the rack changes, reads into a detached
// program, bank or rack, and swaps the result in under the engine or slot
// lock only when the read succeeded; a failed load leaves the target as it
// was.
//
// Threads: control thread (GUI, script request worker, batch worker); the
// functions take and release the engine or slot lock themselves. Never the
// audio thread.

#include "engine/paths/path.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class BEngine;

// Result codes of LoadPatchFile.
namespace PatchLoadResult {
inline constexpr int kLoaded = 0;
// The missing-sample dialog was cancelled, a sample prompt answered No, or
// a text-form file was only scanned for missing samples.
inline constexpr int kCancelled = 1;
inline constexpr int kNoEmptySlot = 2;
// The path is empty or of a kind that cannot be loaded.
inline constexpr int kUnloadablePath = 3;
// Any other failure: a group-like file without a group index, a file that
// cannot be opened, an unreadable container directory, an unknown error.
inline constexpr int kFailed = 4;
// The text-form readers' codes 8 and 9, passed on.
inline constexpr int kTextFormCode8 = 5;
inline constexpr int kTextFormCode9 = 6;
// File type not recognised, a bank not at program 0, or a header kind that
// does not match the extension.
inline constexpr int kNotRecognised = 8;
inline constexpr int kCorrupt = 9;
inline constexpr int kTooNew = 10;
inline constexpr int kAlphaVersion = 11;
inline constexpr int kIncompatible = 12;
// Merging a multi: not every instrument found a free slot.
inline constexpr int kMergeOverflow = 14;
// A foreign container object (answered by the foreign import).
inline constexpr int kForeignContainer = 15;
// The foreign import could not use its temporary folder.
inline constexpr int kNoConversionFolder = -1;
} // namespace PatchLoadResult

// Loads the file at path into the engine's rack.
// address: slot * 128 + program; -1 lets the loader choose (instruments and
// banks: the first empty slot; multis: the whole rack).
// groupIndex: for group-like files the group of the instrument at address
// that the file replaces (negative: result kFailed); ignored otherwise.
// silent: no missing-sample pre-scan and no progress window.
// headersOnly: samples are registered from their headers, data not loaded.
// nameAfterFile: on success name the loaded object after the file and store
// its folder.
// keepMissingList: keep and extend the engine's missing-sample list; a
// text-form file that is not read silently is then only scanned.
// merge: multis add their instruments after the last occupied slot.
// searchFolder: the folder the missing-sample dialog offers; null = the
// patch file's folder.
// Answers a PatchLoadResult code; never throws.
int LoadPatchFile(BEngine& engine, int address, int groupIndex, const BPath& path, bool silent, bool headersOnly,
                  bool nameAfterFile, bool keepMissingList, bool merge, const BPath* searchFolder);

// The GUI's load: tells the form manager that the engine is busy, loads
// with LoadPatchFile(engine, address, -1, path, silent, false, true, false,
// merge, null), and on success schedules the file for the sound database
// ("addFilesToDB", not for import-library paths), puts it first in the
// recent files and marks the instrument for the editor's refresh. The
// status text is cleared in every case.
int LoadPatchFileInteractive(BEngine& engine, int address, bool merge, BPath path, bool silent);

// Loads a group-like file into group groupIndex of the instrument at
// address; with clearGroupFirst the group's zones are deleted first (under
// the slot lock). Same busy notification.
int LoadPatchFileIntoGroup(BEngine& engine, int address, int groupIndex, const BPath& path, bool silent,
                           bool clearGroupFirst);

// The default multi: "zantrel_def.zqm" in the default data folder.
BPath defaultMultiPath();
// Loads the default multi silently over the whole rack when it exists;
// true when it loaded.
bool loadDefaultMulti(BEngine& engine, bool headersOnly);
// Start-up: a rate below 1 Hz becomes 44,100 Hz; the default multi is
// loaded (the engine then records defaultMultiLoaded). The file is written
// again from the current rack (the installed saveDefaultMulti hook) only
// when it is absent, of the oldest header generation, or corrupt (result
// 9); an existing file is first renamed aside (".old" beside it, ".bad" for
// a corrupt one), so a default multi from a newer program or one whose load
// was cancelled is never lost.
void loadDefaultMultiAtStart(BEngine& engine);


// What a load asks of the layers above the engine. Each may be empty; set
// once at start-up (or by a test) while no load runs.
struct PatchLoadHooks {
    // After a successful read, before the set-up: links and prunes what the
    // read left (instrument address, -1 for the multi).
    std::function<void(BEngine&, int32_t address)> afterRead;
    // Tells the host about the loaded content.
    std::function<void(BEngine&, int32_t address)> notifyHostOfContent;
    // Flags the editor to refresh the instrument at the address.
    std::function<void(BEngine&, int32_t address)> markInstrumentRefresh;
    // Saves the rack as the default multi (quiet: no messages); true on
    // success.
    std::function<bool(BEngine&, bool quiet)> saveDefaultMulti;
};
void setPatchLoadHooks(PatchLoadHooks hooks);
