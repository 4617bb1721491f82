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

#include <cstdint>

class BEngine;
class BPath;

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
