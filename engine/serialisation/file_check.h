#pragma once
// The check of referenced files before an interactive read: files that are
// gone and sample files whose modification time differs from the stored one
// are collected for the user, and the user's decisions are written back into
// the read context's tables.

#include "engine/serialisation/context.h"

#include "engine/paths/path.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace SER {

// One file the user must decide about.
struct UnresolvedFile {
    BPath path;              // as stored in the file
    BPath newPath;           // the path to use instead; empty when none is known
    uint64_t time = kNoTime; // the file's current modification time
    int32_t state = kFileMissing; // kFileModified or kFileMissing; the user's choice after the dialog
};

// Paths order by their hash first, then by their elements.
struct PathOrder {
    bool operator()(const BPath& a, const BPath& b) const;
};

// The engine's set of unresolved files, ordered by path. Inserting a path
// that is already present changes nothing.
class UnresolvedFileSet {
public:
    using Map = std::map<BPath, UnresolvedFile, PathOrder>;

    void insert(const UnresolvedFile& entry) { entries_.emplace(entry.path, entry); }
    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    UnresolvedFile* find(const BPath& path);
    Map::iterator begin() { return entries_.begin(); }
    Map::iterator end() { return entries_.end(); }

private:
    Map entries_;
};

// Whether a stored and a current time count as the same: whole seconds
// apart (truncated toward zero, computed in 64 bits) below 8. Inside a
// container a shift by up to 23 whole hours plus less than 8 seconds is
// also the same. kNoTime on either side is always different.
bool sameFileTime(uint64_t stored, uint64_t current, bool inContainer);

// The modification time of the file a path names (the container file for a
// path into a container), or kNoTime when it cannot be read.
uint64_t lastWriteTime(const BPath& path);

// The program-wide list of container file times: a container's time is read
// from the disk once and then taken from the list. kNoTime is never kept.
class ContainerTimeCache {
public:
    static ContainerTimeCache& instance();
    // The time of the container file, kNoTime when it cannot be read.
    uint64_t timeOf(const BPath& container);

private:
    std::mutex lock_;
    std::map<BPath, uint64_t, PathOrder> times_;
};

} // namespace SER
