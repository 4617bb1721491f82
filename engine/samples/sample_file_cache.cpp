/*
 * Keeps one sample file open, with a buffer for the block last read, so that repeated reads of the
 * same file need no reopening. File, path, buffer and lock sit in a single shared object. A read
 * for another path first swaps the file, then fills the buffer and returns a pointer into it,
 * valid until the next read or close.
 */
#include "sample_file_cache.h"

#include "engine/files/file.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

struct FileCache {
    std::recursive_mutex lock;
    BFile file;
    BPath path;
    std::vector<uint8_t> buffer;
};

FileCache& cache()
{
    static FileCache* c = new FileCache; // outlives static teardown: samples may die late
    return *c;
}

} // namespace

std::unique_lock<std::recursive_mutex> lockSampleFileCache() { return std::unique_lock(cache().lock); }

const uint8_t* readCachedSampleFile(const BPath& path, uint64_t position, uint32_t bytes, uint32_t padTo) noexcept
{
    FileCache& c = cache();
    std::lock_guard guard(c.lock);
    try {
        if (!c.file.isOpen() || !(c.path == path)) {
            c.file.close();
            c.path = path;
            if (c.file.open(path, false, false) != BFile::kOk || !c.file.isOpen()) {
                // Clearing the path along with the file makes the next call try the open again.
                c.file.close();
                c.path.clear();
                return nullptr;
            }
        }
        const uint32_t size = bytes > padTo ? bytes : padTo;
        // The buffer grows but does not shrink here, and growing may move it. Running out of
        // memory ends as null through the handler below.
        if (c.buffer.size() < size)
            c.buffer.resize(size);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (bytes > 0 && c.file.readAt(position, c.buffer.data(), bytes) != bytes)
        return nullptr;
    if (padTo > bytes)
        std::memset(c.buffer.data() + bytes, 0, padTo - bytes);
    return c.buffer.data();
}

void closeCachedSampleFile() noexcept
{
    FileCache& c = cache();
    std::lock_guard guard(c.lock);
    c.file.close();
    c.path.clear();
    std::vector<uint8_t>().swap(c.buffer);
}
