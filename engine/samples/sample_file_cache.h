#pragma once
// The program-wide sample file cache behind BSample::blockData's file path:
// one open sample file and a buffer with the last block read from it. A
// block is read with pread (sample files are never mapped, so a file cut
// short by another program gives a short read, never a fault).
//
// Threads: control threads (editing and loading code), never a render
// thread. Every access takes the cache's lock; a caller that uses the
// returned bytes while another thread may read through the cache holds the
// lock across that use (it is recursive).

#include "engine/paths/path.h"

#include <cstdint>
#include <mutex>

class BSample;

// The cache's lock, held by the returned guard.
std::unique_lock<std::recursive_mutex> lockSampleFileCache();

// Reads `bytes` bytes at `position` of the file at `path` (opening it when
// the cache holds another file) into the cache's buffer, zero-padded to
// `padTo` bytes. The buffer, or null when the file cannot be opened or read
// in full.
const uint8_t* readCachedSampleFile(const BPath& path, uint64_t position, uint32_t bytes, uint32_t padTo) noexcept;

// Closes the cached file and frees the buffer.
void closeCachedSampleFile() noexcept;
