/*
 * Keeps the folder trees of monoliths in memory, so that lookups and listings need not read the
 * directories from the container again. ensureCached compares an entry's stamp with the disk and
 * has cacheMonolithDirectory renew it, from a current side file or else from the monolith itself,
 * in which case a new side file is written too. The trees share one reader-writer lock, and a
 * separate mutex guards the preload list that preloadMonolithDirectories works through. Helpers
 * that return pointers into the cache take no lock themselves, so their callers hold it for as
 * long as they use the result.
 */
#include "engine/files/monolith_cache.h"

#include "engine/files/byte_order.h"
#include "engine/files/file_time.h"
#include "engine/files/file_utilities.h"
#include "engine/files/file.h"
#include "engine/paths/path_file_operations.h"
#include "engine/base/rw_lock.h"

#include "varave/gp/file_name.h"
#include "varave/gp/file_system.h"
#include "varave/gp/text_encoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using BMonolith::FolderNode;

// The time and size form the stamp that ensureCached compares. Both are 0 for a monolith diskStamp
// cannot reach; zeros then match zeros, so such an entry holds until it is replaced or cleared.
struct CacheEntry {
    BPath path;
    uint64_t time = 0; // the monolith's last write, as a Windows file time
    uint64_t size = 0;
    FolderNode root;
};

BRWLock& cacheLock()
{
    static BRWLock lock;
    return lock;
}

// Held by pointer, so growing or erasing the list moves pointers and leaves the trees in place.
// Search it with cacheLock held shared, change it with the lock held exclusively.
std::vector<std::unique_ptr<CacheEntry>>& cacheEntries()
{
    static std::vector<std::unique_ptr<CacheEntry>> entries;
    return entries;
}

struct PreloadEntry {
    BPath path;
    uint64_t time;
};

std::mutex gPreloadLock;
std::vector<PreloadEntry>& preloadList()
{
    static std::vector<PreloadEntry> list;
    return list;
}

// Paths of other kinds give no text. For them diskStamp reports zeros, isCurrent is false and
// write refuses, so their trees live in memory only.
bool monolithDiskText(const BPath& path, std::string& text)
{
    return path.kind() == BPath::kOrdinary && QV::GP::diskPathOf(path.toFileName(), text);
}

// The last write time (a Windows file time from st_mtim) and size of a file;
// both 0 when it cannot be had.
bool diskStamp(const BPath& path, uint64_t& time, uint64_t& size)
{
    time = 0;
    size = 0;
    std::string text;
    struct stat info {};
    if (!monolithDiskText(path, text) || ::stat(text.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    time = fileTimeFromPosix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

// Called with the lock held in either mode.
CacheEntry* findCacheEntry(const BPath& path)
{
    // The pointer handed out is good only until the lock is released, because
    // cacheMonolithDirectory may then erase the entry.
    for (auto& entry : cacheEntries()) {
        if (entry->path.equals(path, false))
            return entry.get();
    }
    return nullptr;
}

// Visits a child before the child's own sub-folders. If two folders point at the same directory
// offset, the first one met in this order answers for both.
const FolderNode* findFolderByOffset(const FolderNode& node, uint32_t offset)
{
    for (const FolderNode& child : node.children) {
        // A file's offset is that of its record, not of a directory, so it must not match.
        if (child.kind != BMonolith::kKindFolder)
            continue;
        if (child.offset == offset)
            return &child;
        if (const FolderNode* found = findFolderByOffset(child, offset))
            return found;
    }
    return nullptr;
}

// The cache's folder at a directory offset: the root, or the first folder
// depth first in child order.
const FolderNode* findCachedFolder(const CacheEntry& entry, uint32_t offset)
{
    if (entry.root.offset == offset)
        return &entry.root;
    return findFolderByOffset(entry.root, offset);
}

using engine_bytes::load16;
using engine_bytes::append16;
using engine_bytes::append32;
using engine_bytes::load32;


// Reads the side file's header; swapped tells its byte order.
bool readSideHeader(BFile& file, bool& swapped, uint32_t& storedSize)
{
    uint8_t header[kFolderCacheHeaderSize];
    if (file.read(header, sizeof header) != sizeof header)
        return false;
    swapped = false;
    if (load32(header) != kFolderCacheMagic) {
        BMonolith::swapFolderCacheHeader(header);
        if (load32(header) != kFolderCacheMagic)
            return false;
        swapped = true;
    }
    if (load16(header + 4) != kFolderCacheVersion)
        return false;
    storedSize = load32(header + 8);
    return true;
}

// One record and its children. remaining bounds what the counts may claim;
// depth bounds the nesting.
bool readFolderRecord(BFile& file, FolderNode& node, bool swap, uint64_t& remaining, int depth)
{
    // The root is depth 0, so a record at depth 65 fails the whole read. The budget in remaining
    // is passed by reference and shared by the tree: what one child uses is gone for its siblings.
    if (depth > BMonolith::kMaxDepth || remaining < kFolderCacheRecordSize)
        return false;
    uint8_t record[kFolderCacheRecordSize];
    if (file.read(record, sizeof record) != sizeof record)
        return false;
    remaining -= kFolderCacheRecordSize;
    if (swap) {
        // These are the 32-bit fields; the 16-bit kind at 8 is swapped on its own below. Bytes 10
        // and 11 are written as zero and not read, so they stay as they are.
        for (std::size_t at : {0, 4, 12, 16, 20})
            std::swap(record[at], record[at + 3]), std::swap(record[at + 1], record[at + 2]);
        std::swap(record[8], record[9]);
    }
    node.offset = load32(record);
    node.size = load32(record + 4);
    node.kind = load16(record + 8);
    node.flags = load32(record + 12);
    const uint32_t children = load32(record + 16);
    const uint32_t nameLength = load32(record + 20);
    if (nameLength > kFolderCacheMaxNameLength || 2ull * nameLength > remaining)
        return false;
    // The length counts UTF-16 units, two bytes each: a name of 5 units takes 10 bytes. The name
    // is not swapped in place; the loop below picks the high byte according to swap.
    std::vector<uint8_t> name(2 * static_cast<std::size_t>(nameLength));
    if (!name.empty() && file.read(name.data(), static_cast<uint32_t>(name.size())) != name.size())
        return false;
    remaining -= name.size();
    std::u16string units;
    units.reserve(nameLength);
    for (std::size_t at = 0; at < name.size(); at += 2)
        units.push_back(static_cast<char16_t>(swap ? name[at] << 8 | name[at + 1] : name[at] | name[at + 1] << 8));
    node.name = QV::GP::toUTF8String(units);
    // Each child needs at least one full record, so this bounds the count before resize allocates.
    // With the 24 bytes writeNode emits per record and 100 bytes remaining, 4 children pass and 5
    // are refused.
    if (children > remaining / kFolderCacheRecordSize)
        return false;
    node.children.resize(children);
    for (FolderNode& child : node.children) {
        if (!readFolderRecord(file, child, swap, remaining, depth + 1))
            return false;
    }
    return true;
}

// Appends a node, its name and then its children, depth first. The field order and the two padding
// bytes must match the positions readFolderRecord loads from. On failure the buffer is left partly
// filled, so the caller must drop it.
bool writeNode(std::vector<uint8_t>& out, const FolderNode& node, int depth)
{
    const std::u16string name = QV::GP::toWideString(node.name);
    if (depth > BMonolith::kMaxDepth || name.size() > kFolderCacheMaxNameLength)
        return false;
    append32(out, node.offset);
    append32(out, node.size);
    append16(out, node.kind);
    append16(out, 0);
    append32(out, node.flags);
    append32(out, static_cast<uint32_t>(node.children.size()));
    append32(out, static_cast<uint32_t>(name.size()));
    for (char16_t unit : name)
        append16(out, static_cast<uint16_t>(unit));
    for (const FolderNode& child : node.children) {
        if (!writeNode(out, child, depth + 1))
            return false;
    }
    return true;
}

// With the exclusive lock held: an entry from a current side file.
void loadDirectorySideFile(const BPath& monolith)
{
    if (findCacheEntry(monolith) || !MonolithFolderCache::isCurrent(monolith))
        return;
    BFile file;
    if (file.openFile(MonolithFolderCache::sideFilePath(monolith), false, false) != BFile::kOk)
        return;
    bool swapped = false;
    uint32_t storedSize = 0;
    if (!readSideHeader(file, swapped, storedSize))
        return;
    auto entry = std::make_unique<CacheEntry>();
    entry->path = monolith;
    diskStamp(monolith, entry->time, entry->size);
    // The header has been read in full, so this cannot wrap below zero. What is left of the file
    // is the budget for all records and names.
    uint64_t remaining = file.size() - kFolderCacheHeaderSize;
    // A damaged tree is discarded with its entry; nothing reaches the cache, and
    // cacheMonolithDirectory goes on to read the monolith.
    if (!readFolderRecord(file, entry->root, swapped, remaining, 0))
        return;
    cacheEntries().push_back(std::move(entry));
}

// Builds or renews the entry of the monolith open on file when it is
// missing or its stamp changed. False when it cannot be had.
bool ensureCached(BFile& file)
{
    const BPath& path = file.path();
    if (path.isEmpty())
        return false;
    uint64_t time = 0;
    uint64_t size = 0;
    diskStamp(path, time, size);
    {
        BRWLock::ScopedLock lock(cacheLock(), BRWLock::ScopedLock::kShared);
        const CacheEntry* entry = findCacheEntry(path);
        if (entry && entry->time == time && entry->size == size)
            return true;
    }
    // The shared lock has been released by the block above, since this call takes it exclusively.
    // The call erases the old entry first, so finding one afterwards means the renewal worked, not
    // that a stale tree is left over.
    cacheMonolithDirectory(file);
    BRWLock::ScopedLock lock(cacheLock(), BRWLock::ScopedLock::kShared);
    return findCacheEntry(path) != nullptr;
}

void walkPreloadList(PreloadEntryVisitor visitor, void* user)
{
    // Works on a copy so that the visitor runs without the mutex and may itself add to or clear
    // the list. A true result from the visitor ends the walk.
    std::vector<PreloadEntry> copy;
    {
        std::lock_guard<std::mutex> lock(gPreloadLock);
        copy = preloadList();
    }
    for (const PreloadEntry& entry : copy) {
        if (visitor(entry.path, entry.time, user))
            return;
    }
}


} // namespace

// ------------------------------------------------------------ side file

BPath MonolithFolderCache::sideFilePath(const BPath& monolith)
{
    BPath side = monolith;
    side.shortenLeaf("zqc", 0);
    return side;
}

bool MonolithFolderCache::isCurrent(const BPath& monolith)
{
    uint64_t monolithTime = 0;
    uint64_t monolithSize = 0;
    uint64_t sideTime = 0;
    uint64_t sideSize = 0;
    const BPath side = sideFilePath(monolith);
    if (!diskStamp(monolith, monolithTime, monolithSize) || !diskStamp(side, sideTime, sideSize))
        return false;
    // The side file must be at least as new as the monolith. Its header keeps the size in 32 bits,
    // so a larger monolith is never current: cut to 32 bits, 0x100000005 would pass for 5.
    if (sideTime < monolithTime || monolithSize == 0 || monolithSize > 0xFFFFFFFFull)
        return false;
    BFile file;
    if (file.openFile(side, false, false) != BFile::kOk)
        return false;
    bool swapped = false;
    uint32_t storedSize = 0;
    // A stored size of 0 comes from a writer that did not record it: stale.
    return readSideHeader(file, swapped, storedSize) && storedSize == monolithSize;
}

bool MonolithFolderCache::write(const BPath& monolith, const FolderNode& tree)
{
    uint64_t time = 0;
    uint64_t size = 0;
    std::string target;
    if (!diskStamp(monolith, time, size) || size > 0xFFFFFFFFull || !monolithDiskText(sideFilePath(monolith), target))
        return false;
    std::vector<uint8_t> bytes;
    append32(bytes, kFolderCacheMagic);
    append16(bytes, kFolderCacheVersion);
    append16(bytes, 0);
    append32(bytes, static_cast<uint32_t>(size));
    append32(bytes, 0);
    // The whole tree is serialised before any file is created, so a tree that is too deep or has
    // too long a name leaves the disk untouched.
    if (!writeNode(bytes, tree, 0))
        return false;
    // Written beside the target and renamed over it: a reader never sees a
    // half-written side file.
    const std::string temporary = target + uniqueTemporarySuffix();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    // A single write may take only part of the bytes, so the loop continues from where it stopped.
    // An interrupted call is retried; any other error, or no progress, ends it with done short of
    // the total.
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        done += static_cast<std::size_t>(wrote);
    }
    const bool closed = ::close(fd) == 0;
    // Closing can report a write error that came late, so its result counts as well. The rename
    // comes last, and any failure before or in it leaves an existing side file as it was.
    if (done != bytes.size() || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// ------------------------------------------------------------ the cache

void cacheMonolithDirectory(BFile& file)
{
    const BPath path = file.path();
    if (path.isEmpty() || !file.isOpen())
        return;
    BRWLock::ScopedLock lock(cacheLock(), BRWLock::ScopedLock::kExclusive);
    auto& entries = cacheEntries();
    // The old entry goes even when it is still current. Left in place, it would make
    // loadDirectorySideFile return at once and be taken below for a freshly loaded one.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if ((*it)->path.equals(path, false)) {
            entries.erase(it);
            break;
        }
    }
    loadDirectorySideFile(path);
    if (findCacheEntry(path))
        return;
    // Building the tree reads through the caller's open file, so its position is kept here and put
    // back before the result is checked, on failure too.
    const uint32_t position = file.tell();
    auto entry = std::make_unique<CacheEntry>();
    entry->path = path;
    // Stamped before the tree is read: if the monolith changes during the read, the stored stamp
    // is the older one and the next ensureCached builds again.
    diskStamp(path, entry->time, entry->size);
    const uint32_t rootOffset = containerRootOffset(path, file);
    const bool built = BMonolith::buildFolderTree(file, BPath(), rootOffset, entry->root);
    if (position != 0xFFFFFFFFu)
        file.seekTo(position);
    if (!built)
        return;
    entries.push_back(std::move(entry));
    // A side file that was current would have been loaded above: this one
    // is missing, stale or damaged.
    MonolithFolderCache::write(path, entries.back()->root);
}

void rebuildDirectorySideFile(const BPath& monolith)
{
    if (monolith.hasImplementation())
        return;
    // The side file must go first, otherwise cacheMonolithDirectory would load it back instead of
    // reading the monolith.
    MonolithFolderCache::sideFilePath(monolith).deleteFile();
    BFile file;
    if (file.openFile(monolith, false, false) != BFile::kOk)
        return;
    cacheMonolithDirectory(file);
}

bool isMonolithCached(const BPath& monolith)
{
    BRWLock::ScopedLock lock(cacheLock(), BRWLock::ScopedLock::kShared);
    return findCacheEntry(monolith) != nullptr;
}

std::size_t monolithCacheSize()
{
    BRWLock::ScopedLock lock(cacheLock(), BRWLock::ScopedLock::kShared);
    return cacheEntries().size();
}

void clearMonolithCache()
{
    BRWLock::ScopedLock lock(cacheLock(), BRWLock::ScopedLock::kExclusive);
    cacheEntries().clear();
}

// The offset comes in as the directory to start from and is changed only on success. handled
// separates two failures: false means the cache had no tree or no such folder, true with a false
// result means the folder is known and the path is not in it.
bool findEntryInCache(BFile& file, const BPath& path, uint32_t& offset, bool& handled)
{
    handled = false;
    if (!ensureCached(file))
        return false;
    BRWLock::ScopedLock lock(cacheLock(), BRWLock::ScopedLock::kShared);
    // The lock was free between ensureCached and here, so the entry may have been removed and is
    // looked up again.
    const CacheEntry* entry = findCacheEntry(file.path());
    const FolderNode* folder = entry ? findCachedFolder(*entry, offset) : nullptr;
    if (!folder)
        return false;
    handled = true;
    // The exact spelling is tried over the whole path first. With "Kick" and "kick" side by side,
    // each is found by its own name, while "KICK" takes the first match.
    const FolderNode* found = folder->findPath(path, true);
    if (!found)
        found = folder->findPath(path, false);
    if (!found)
        return false;
    offset = found->offset;
    return true;
}

// Appends to the list without clearing it, so the caller passes an empty one. The fallback uses a
// plain MonolithBase, which reads the directories directly and so does not come back to the cache.
bool listFolderFromCache(BFile& file, const BPath& folder, BMonolith::FolderEntryList& list, uint32_t dirOffset)
{
    if (!ensureCached(file)) {
        // No tree to be had: the monolith itself answers (and fails).
        BMonolith::MonolithBase reader;
        uint32_t at = dirOffset;
        return reader.readFolder(file, folder, list, at, false, &list.flags);
    }
    BRWLock::ScopedLock lock(cacheLock(), BRWLock::ScopedLock::kShared);
    const CacheEntry* entry = findCacheEntry(file.path());
    const FolderNode* node = entry ? findCachedFolder(*entry, dirOffset) : nullptr;
    if (!node)
        return true;
    const FolderNode* target = node->findPath(folder, true);
    if (!target)
        target = node->findPath(folder, false);
    // An empty path returns the starting node itself, which is accepted whatever its kind;
    // anything below it must be a folder.
    if (!target || (target != node && target->kind != BMonolith::kKindFolder))
        return true;
    list.flags = target->flags;
    // Entries are copied out under the lock, in directory order, so the list stays valid after the
    // tree is replaced.
    for (const FolderNode& child : target->children) {
        BMonolith::FolderEntry out;
        out.name = child.name;
        out.kind = child.kind;
        out.offset = child.offset;
        out.size = child.size;
        list.entries.push_back(std::move(out));
    }
    return true;
}

// ------------------------------------------------------------ preload list

void addPreloadEntry(const BPath& path, uint64_t time)
{
    if (time == kNotADateTime)
        return;
    std::lock_guard<std::mutex> lock(gPreloadLock);
    // Duplicates are kept; preloadMonolithDirectories passes over the second one once the first
    // has been cached.
    preloadList().push_back({path, time});
}

void clearPreloadList()
{
    std::lock_guard<std::mutex> lock(gPreloadLock);
    preloadList().clear();
}

void clearRecordedFileTimes() { clearPreloadList(); }

void preloadMonolithDirectories()
{
    std::vector<PreloadEntry> copy;
    {
        std::lock_guard<std::mutex> lock(gPreloadLock);
        copy = preloadList();
    }
    for (const PreloadEntry& entry : copy) {
        // The cached check matters because cacheMonolithDirectory would otherwise drop a good
        // entry and load it anew.
        if (entry.path.extension(true) != "ZQX" || isMonolithCached(entry.path))
            continue;
        BFile file;
        if (file.openFile(entry.path, false, false) == BFile::kOk)
            cacheMonolithDirectory(file);
    }
}

void installMonolithCacheHooks() { setPreloadListHooks(walkPreloadList, isMonolithCached); }
