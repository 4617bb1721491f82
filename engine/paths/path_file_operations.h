#pragma once
// File-system operations on paths that are not members of BPath, the
// process-wide path-keyed tables, and the services of later layers they use.
//
// Results: bool, or 0 success, 4 folder operation failed, 11 file operation
// failed. Nothing throws.

#include "engine/paths/path.h"

#include <cstdint>
#include <string>

// Copies the folder tree `source` into `target`, creating the target folders
// it needs. Files that already exist in the target are never overwritten.
// Goes on after a failed item; false when anything failed.
bool copyFolderContents(const BPath& target, const BPath& source);

// A file marked read-only (no write bit at all), or one this user may not
// write. A new file renamed over the old one (BReplacingFile, the copy of
// BPath::copyFrom) replaces it whatever the old file's own mode: a save asks
// this first and refuses such a target, leaving it as it is.
bool isReadOnlyFile(const BPath& target);

// Why the folder on disk `native` cannot be listed (no right to read it):
// the system's reason, empty when it can be or when it is not a folder. And
// the user's message for such a folder or file: "The folder "name" cannot
// be read: reason.", where a list would show it empty or a search say it
// found nothing.
std::string folderUnlistableReason(const std::string& native);
std::string cannotBeReadText(const char* kind, const std::string& name, const std::string& reason);

// The path on disk of what `path` names when the names there differ from it
// only in letter case (references written on machines whose file systems
// ignore case): each element not found exactly is taken from the entry of
// its folder that equals it without regard to case, the first in name-byte
// order (the folder scanner's) when several do. Of a path into a container
// only the container file is looked up so; the container finds its items.
// Empty when nothing matches, when the path exists exactly, and for a path
// that is not on this disk. Callers try the exact path first.
BPath findIgnoringCase(const BPath& path);

// --- Services of later layers ------------------------------------------------
// Each is installed once at start-up, before other threads use paths; null
// restores the default named.

// Whether the item a path into a monolith names exists. Default: false.
using MonolithItemExistsHook = bool (*)(const BPath& path);
void setMonolithItemExistsHook(MonolithItemExistsHook hook);
// Copies the file `source` (also an item inside a container) to `target`
// with the engine's file streams. Default: none (copies fail).
using EngineFileCopyHook = bool (*)(const BPath& target, const BPath& source);
void setEngineFileCopyHook(EngineFileCopyHook hook);
// A fresh, randomly named temporary folder path (nothing created). Default:
// newTempFolderPath (program_folders.h).
using NewTempFolderHook = BPath (*)();
void setNewTempFolderHook(NewTempFolderHook hook);

// The monolith preload list: visits {path, last-write time} entries in order
// until the visitor answers true. And whether a monolith is in the directory
// cache. Default: an empty list and an empty cache.
using PreloadEntryVisitor = bool (*)(const BPath& path, uint64_t time, void* user);
using PreloadListWalker = void (*)(PreloadEntryVisitor visitor, void* user);
using DirectoryCacheQuery = bool (*)(const BPath& monolith);
void setPreloadListHooks(PreloadListWalker walker, DirectoryCacheQuery cached);

// --- Path-keyed tables (process-wide; safe from any thread but the audio
// thread) ------------------------------------------------------------------------

// The stored time of the first preload entry with this path (case-sensitive).
bool findPreloadTime(const BPath& path, uint64_t& time);
// True when a path of the preload list has the extension "ZQX" and is not in
// the monolith directory cache.
bool preloadListHasUncachedMonolith();
// A path with two values (the sample editor's time stamp per edited file).
void addPathPair(const BPath& path, uint32_t first, uint32_t second);
// The values of the first entry with this path (case-sensitive).
bool findPathPair(const BPath& path, uint32_t& first, uint32_t& second);
