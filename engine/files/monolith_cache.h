#pragma once
// The monolith directory cache: the folder tree of each monolith the process
// has opened, keyed by the monolith's path and stamped with its last-write
// time and size, and the ".zqc" side file beside each monolith that keeps
// the tree between runs.
//
// Side file: a 16-byte header (magic 0x3FE1107A, version 0x0110, 2 zero
// bytes, the monolith's size in the u32 at 8, a zero u32), then the root's
// record and, depth first, every descendant's: u32 offset, u32 size, u16
// kind, 2 zero bytes, u32 flags, u32 child count, u32 name length n (UTF-16
// units, at most 2,048), then the n units. Written little-endian; read in
// either byte order. A side file older than its monolith, or whose stored
// size is 0 or not the monolith's, is stale and written again.
//
// Threads: the cache is process-wide behind one BRWLock; lookups take it
// shared, building and renewing take it exclusive.

#include "engine/files/monolith.h"
#include "engine/paths/path.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kFolderCacheMagic = 0x3FE1107A;
constexpr uint16_t kFolderCacheVersion = 0x0110;
constexpr std::size_t kFolderCacheHeaderSize = 16;
constexpr std::size_t kFolderCacheRecordSize = 24;
constexpr uint32_t kFolderCacheMaxNameLength = 2048;

class MonolithFolderCache {
public:
    // The side file's path: the monolith's with the extension "zqc".
    static BPath sideFilePath(const BPath& monolith);
    // True when the side file exists, is not older than the monolith,
    // starts with the magic and version (either byte order) and records the
    // monolith's present size.
    static bool isCurrent(const BPath& monolith);
    // Replaces the side file with the tree (through a temporary file in the
    // same folder). False when it cannot be written; no side file then.
    static bool write(const BPath& monolith, const BMonolith::FolderNode& tree);
};

inline bool isDirectorySideFileCurrent(const BPath& monolith) { return MonolithFolderCache::isCurrent(monolith); }
inline bool writeDirectorySideFile(const BPath& monolith, const BMonolith::FolderNode& tree)
{
    return MonolithFolderCache::write(monolith, tree);
}

// (Re)builds the cache entry of the monolith open on file (an ordinary
// path): from a current side file when there is one, else from the
// monolith's directories, writing the side file when it is not current.
// The file's position is restored.
void cacheMonolithDirectory(BFile& file);
// Deletes the side file and builds the entry again from the monolith.
void rebuildDirectorySideFile(const BPath& monolith);
// Whether the cache has an entry for the path.
bool isMonolithCached(const BPath& monolith);
// How many monoliths the cache holds.
std::size_t monolithCacheSize();
// Forgets every entry (tests, and the end of the process).
void clearMonolithCache();

// Cached lookups for the locators. Each builds or renews the entry of the
// file's monolith when it is missing or its stamp changed. handled is false
// when the cache holds no folder at dirOffset (the caller then reads the
// monolith itself).
bool findEntryInCache(BFile& file, const BPath& path, uint32_t& offset, bool& handled);
bool listFolderFromCache(BFile& file, const BPath& folder, BMonolith::FolderEntryList& list, uint32_t dirOffset);

// The preload list: files met while a patch is read, with their last-write
// time (as a Windows file time).
constexpr uint64_t kNotADateTime = 0x7FFFFFFFFFFFFFFEull;
void addPreloadEntry(const BPath& path, uint64_t time);
void clearPreloadList();
// The same list as the patch loaders see it, the times recorded for the
// files a load meets: every load empties it first, so that no time of an
// earlier load answers for the new one.
void clearRecordedFileTimes();
// Caches every ".zqx" of the preload list that is not cached yet.
void preloadMonolithDirectories();
// Plugs the preload list and the cache query into the path operations.
void installMonolithCacheHooks();
