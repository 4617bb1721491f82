/*
 * Finds, lists and describes the items inside a monolith by walking its directories through a
 * BFile. A directory is a header followed by named entries, whose offsets lead to further
 * directories or to a record that stands directly before an item's bytes. The header and record
 * readers settle the byte order by the magic and convert to host order, so the code above them
 * sees one layout. Path lookups start at a root offset supplied by the caller and change it only
 * on success. The hooks at the end connect this to the path, file and folder scanner layers, and
 * the installer also switches on the directory cache for locators created later.
 */
#include "engine/files/monolith.h"

#include "engine/files/byte_order.h"
#include "engine/files/file_container_items.h"
#include "engine/files/file_utilities.h"
#include "engine/files/monolith_cache.h"
#include "engine/files/patch_header.h"
#include "engine/paths/path_file_operations.h"

#include "varave/gp/text_encoding.h"

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <set>
#include <utility>

namespace BMonolith {
namespace {

// Read on each createLocator call, so a change affects only locators made afterwards.
std::atomic<bool> gUseCache{false};

using engine_bytes::load16;
using engine_bytes::load32;
using engine_bytes::reversed32;
using engine_bytes::swap16At;
using engine_bytes::swap32At;

bool namesMatch(const std::string& a, const std::string& b) { return textEqualsIgnoreCase(a.c_str(), b.c_str()); }

// A directory header as read, in host order.
struct Directory {
    uint32_t offset = 0;
    uint16_t version = 0;
    // Not 0 once readDirectoryHeader has succeeded.
    uint32_t count = 0;
    uint32_t flags = 0;
    // Set when the magic matched only after reversal; the entries behind the header are then
    // converted too.
    bool swapped = false;
};

struct RawEntry {
    std::string name; // UTF-8
    uint16_t kind = 0;
    // Position of a directory for a folder entry, otherwise of the item's record, not of its data.
    uint32_t offset = 0;
};

// On success the file stands directly behind the header, which is where readEntries begins.
// Nothing may move the position between the two calls.
bool readDirectoryHeader(BFile& file, uint32_t offset, Directory& dir)
{
    uint8_t header[kDirectoryHeaderSize];
    if (file.seekTo(offset) != BFile::kOk || file.read(header, sizeof header) != sizeof header)
        return false;
    dir = Directory{};
    dir.offset = offset;
    if (load32(header) != kDirectoryMagic) {
        // Converts the whole header in place, so the field reads below serve both byte orders.
        swapFileHeader22(header);
        if (load32(header) != kDirectoryMagic)
            return false;
        dir.swapped = true;
    }
    dir.version = load16(header + 4);
    dir.count = load32(header + 14);
    dir.flags = load32(header + 18);
    // A directory with a count of 0 is refused, so listing an empty folder fails instead of giving
    // an empty list.
    if (dir.version < kFixedEntryVersion || dir.version > kVersion || dir.count == 0)
        return false;
    // Every entry takes at least its fixed bytes: a count the rest of the
    // file cannot hold is damage, not a reason to read on.
    const uint64_t end = static_cast<uint64_t>(offset) + kDirectoryHeaderSize;
    const uint64_t fileSize = file.size();
    if (end > fileSize)
        return false;
    // If the smallest entry took 10 bytes and 1000 were left, a count of 101 would be refused.
    // This also limits what readEntries allocates for fixed entries to the size of the file.
    const uint64_t smallest = dir.version == kFixedEntryVersion ? kFixedEntrySize : kEntryFixedPart + 2;
    return dir.count <= (fileSize - end) / smallest;
}

// Reads the entries that follow the header just read; with foldersOnly only
// folder entries are kept (the others are skipped unread).
bool readEntries(BFile& file, const Directory& dir, bool foldersOnly, std::vector<RawEntry>& out)
{
    out.clear();
    if (dir.version == kFixedEntryVersion) {
        std::vector<uint8_t> bytes(static_cast<std::size_t>(dir.count) * kFixedEntrySize);
        if (file.read(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size())
            return false;
        for (uint32_t i = 0; i < dir.count; ++i) {
            uint8_t* entry = bytes.data() + static_cast<std::size_t>(i) * kFixedEntrySize;
            if (dir.swapped)
                swapFixedFolderEntry(entry);
            RawEntry raw;
            // A fixed entry holds its name first, then the offset at 129 and the kind at 133. The
            // name is single bytes, so only the two numbers depend on byte order.
            raw.kind = load16(entry + 133);
            if (foldersOnly && raw.kind != kKindFolder)
                continue;
            raw.offset = load32(entry + 129);
            const auto* name = reinterpret_cast<const char*>(entry);
            // A name may fill its field without a closing zero, so the length is bounded by the
            // field.
            raw.name = QV::GP::makeStringFromEncoding(name, ::strnlen(name, kFixedEntryNameSize),
                                                      QV::GP::kEncodingWindows1252);
            out.push_back(std::move(raw));
        }
        return true;
    }
    const uint64_t fileSize = file.size();
    std::vector<uint8_t> entry;
    for (uint32_t i = 0; i < dir.count; ++i) {
        uint8_t head[kEntryFixedPart];
        if (file.read(head, sizeof head) != sizeof head)
            return false;
        uint16_t size = load16(head);
        if (dir.swapped)
            size = static_cast<uint16_t>(size >> 8 | size << 8);
        // The name and its zero unit follow: an even count of at least 2.
        if (size < kEntryFixedPart + 2 || (size & 1) != 0)
            return false;
        const uint32_t rest = size - kEntryFixedPart;
        const uint32_t position = file.tell();
        // The sum is formed in 64 bits: 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 bits and
        // pass. 0xFFFFFFFF from tell() is treated as a failure.
        if (position == 0xFFFFFFFFu || static_cast<uint64_t>(position) + rest > fileSize)
            return false;
        // The head has not been converted yet at this point, so the kind is picked out in its own
        // byte order. That lets an unwanted entry be skipped without reading its name.
        const uint16_t kind = dir.swapped ? static_cast<uint16_t>(head[6] << 8 | head[7]) : load16(head + 6);
        if (foldersOnly && kind != kKindFolder) {
            if (file.seekTo(position + rest) != BFile::kOk)
                return false;
            continue;
        }
        // Head and rest are joined again because swapFolderEntry works on a complete entry, with
        // offsets counted from its start.
        entry.assign(head, head + sizeof head);
        entry.resize(size);
        if (file.read(entry.data() + kEntryFixedPart, rest) != rest)
            return false;
        if (dir.swapped)
            swapFolderEntry(entry.data(), entry.size());
        RawEntry raw;
        raw.kind = load16(entry.data() + 6);
        raw.offset = load32(entry.data() + 2);
        std::u16string name;
        // The name ends at the first zero unit or at the end of the entry. A rest of six bytes
        // holding "a", "b" and zero gives "ab".
        for (std::size_t at = kEntryFixedPart; at + 1 < entry.size(); at += 2) {
            const auto unit = static_cast<char16_t>(load16(entry.data() + at));
            if (unit == 0)
                break;
            name.push_back(unit);
        }
        raw.name = QV::GP::toUTF8String(name);
        out.push_back(std::move(raw));
    }
    return true;
}

// The walk of findEntry. visited keeps (directory, path position) pairs
// already searched, so that directories that share or repeat each other are
// searched once.
bool findFrom(BFile& file, const BPath& path, int index, uint32_t& offset, int depth,
              std::set<std::pair<uint32_t, int>>& visited)
{
    // The path position belongs to the key because one directory may rightly be reached at
    // different levels of the path. A pair met again can be given up: its first search has failed
    // or is still running further up.
    if (depth > kMaxDepth || !visited.insert({offset, index}).second)
        return false;
    Directory dir;
    if (!readDirectoryHeader(file, offset, dir))
        return false;
    const int count = path.elementCount();
    // Reached only with an empty path, which names the starting directory itself; offset stays as
    // passed.
    if (index >= count)
        return true;
    const bool last = index == count - 1;
    std::vector<RawEntry> entries;
    // Before the last element only folders can lead on, so other entries are left out. The last
    // element may name an entry of any kind.
    if (!readEntries(file, dir, !last, entries))
        return false;
    const std::string& wanted = path.element(index);
    for (const RawEntry& entry : entries) {
        if (!namesMatch(entry.name, wanted))
            continue;
        if (last) {
            // The first match in directory order wins. What lies at its offset is not examined
            // here.
            offset = entry.offset;
            return true;
        }
        // A copy, so that a dead end leaves offset alone and the loop can try the next folder of
        // the same name. For "a/b" with two folders "a", the second is searched when the first has
        // no "b".
        uint32_t inner = entry.offset;
        if (findFrom(file, path, index + 1, inner, depth + 1, visited)) {
            offset = inner;
            return true;
        }
    }
    return false;
}

bool isPatchContainerExtension(const std::string& upper)
{
    // The comparison is exact, so the argument has to be in upper case.
    return upper == "ZQI" || upper == "ZQM" || upper == "ZQB" || upper == "ZQG";
}

// Builds the children of node from the directory at its offset. Each
// directory is expanded once, so trees whose entries point back up or share
// a directory stay finite.
bool buildTree(BFile& file, FolderNode& node, int depth, std::set<uint32_t>& expanded)
{
    // A directory already expanded anywhere in the tree gives false, and its second parent shows
    // it without children.
    if (depth > kMaxDepth || !expanded.insert(node.offset).second)
        return false;
    MonolithBase reader;
    // Fresh on each level, because readFolder appends to the list it is given.
    FolderEntryList list;
    uint32_t offset = node.offset;
    uint32_t flags = 0;
    // The empty path makes readFolder list the directory at offset itself.
    if (!reader.readFolder(file, BPath(), list, offset, false, &flags))
        return false;
    node.flags = flags;
    node.children.reserve(list.entries.size());
    for (const FolderEntry& entry : list.entries) {
        FolderNode child;
        child.name = entry.name;
        child.kind = entry.kind;
        child.offset = entry.offset;
        child.size = entry.size;
        // An empty or damaged sub-folder keeps its place without children.
        if (child.kind == kKindFolder)
            buildTree(file, child, depth + 1, expanded);
        // Added only after its own subtree is built, so the recursion works on a local node and
        // not on an element of a growing vector.
        node.children.push_back(std::move(child));
    }
    return true;
}

} // namespace

// ------------------------------------------------------------ converters

void swapFileHeader22(uint8_t* bytes)
{
    swap32At(bytes, 0);
    swap16At(bytes, 4);
    // The 16-bit field at 4 puts the later 32-bit fields on offsets that are not multiples of
    // four. Directory headers and file records both use this layout.
    for (std::size_t offset : {6, 10, 14, 18})
        swap32At(bytes, offset);
}

void swapFileHeader27(uint8_t* bytes)
{
    swap32At(bytes, 0);
    swap16At(bytes, 4);
    // The byte at 14 stands alone and needs no swap, hence the step from 10 to 15.
    for (std::size_t offset : {6, 10, 15, 19, 23})
        swap32At(bytes, offset);
}

void swapFileHeader31(uint8_t* bytes)
{
    // The same fields as the 27-byte header, with one more 32-bit value behind them.
    swapFileHeader27(bytes);
    swap32At(bytes, 27);
}

void swapFolderEntry(uint8_t* entry, std::size_t length)
{
    // An entry too short for its fixed fields is left unchanged. The length comes from the caller,
    // not from the entry's size field, which is itself converted here.
    if (length < kEntryFixedPart)
        return;
    swap16At(entry, 0);
    swap32At(entry, 2);
    swap16At(entry, 6);
    for (std::size_t at = kEntryFixedPart; at + 1 < length; at += 2)
        swap16At(entry, at);
}

void swapFixedFolderEntry(uint8_t* entry)
{
    swap32At(entry, 129);
    swap16At(entry, 133);
}

// Bytes 6 and 7 are left as they are.
void swapFolderCacheHeader(uint8_t* bytes)
{
    swap32At(bytes, 0);
    swap16At(bytes, 4);
    swap32At(bytes, 8);
    swap32At(bytes, 12);
}

std::size_t recordSizeOfKind(uint16_t kind)
{
    switch (kind) {
    case kKindSample:
        return kSampleRecordSize;
    case kKindPatch:
        return kPatchRecordSize;
    case kKindFile:
        return kFileRecordSize;
    default:
        // Tells readRecordAt that the kind, such as a folder, has no record to read.
        return 0;
    }
}

// ------------------------------------------------------------ FolderNode

const FolderNode* FolderNode::findPath(const BPath& path, bool exact) const
{
    // An empty path names this node. The pointer returned refers into the tree and is valid only
    // while the children vectors stay unchanged.
    if (path.hasImplementation() || path.elementCount() == 0)
        return this;
    const std::string& first = path.element(0);
    const bool last = path.elementCount() == 1;
    for (const FolderNode& child : children) {
        const bool same = exact ? child.name == first : namesMatch(child.name, first);
        if (!same)
            continue;
        if (last)
            return &child;
        // A folder without the rest of the path does not end the search, so a later sibling of the
        // same name still gets its turn. Other kinds cannot be descended into.
        if (child.kind == kKindFolder) {
            if (const FolderNode* found = child.findPath(path.dropLeading(1), exact))
                return found;
        }
    }
    return nullptr;
}

// ------------------------------------------------------------ MonolithBase

MonolithBase::MonolithBase()
{
    std::memset(sampleRecord_, 0, sizeof sampleRecord_);
    std::memset(patchRecord_, 0, sizeof patchRecord_);
    std::memset(fileRecord_, 0, sizeof fileRecord_);
}

// offset enters as the position of the directory to start from and leaves as the target of the
// entry found. On failure it is unchanged.
bool MonolithBase::findEntry(BFile& file, const BPath& path, uint32_t& offset)
{
    if (!file.isOpen() || path.hasImplementation())
        return false;
    std::set<std::pair<uint32_t, int>> visited;
    uint32_t found = offset;
    if (!findFrom(file, path, 0, found, 0, visited))
        return false;
    offset = found;
    return true;
}

bool MonolithBase::locate(BFile& file, const BPath& path, uint32_t& offset)
{
    // findEntry would answer an empty path with the starting directory, which is not an item.
    if (path.elementCount() == 0)
        return false;
    return findEntry(file, path, offset);
}

// offset enters at the record and leaves at the first byte behind it, where the item's data
// begins. The record stays in the buffer of its kind until the next successful read of that kind.
bool MonolithBase::readRecordAt(BFile& file, uint32_t& offset, uint16_t kind)
{
    const std::size_t size = recordSizeOfKind(kind);
    // Sized for the sample record, so no other kind may have a longer one.
    uint8_t record[kSampleRecordSize];
    if (size == 0 || file.seekTo(offset) != BFile::kOk || file.read(record, static_cast<uint32_t>(size)) != size)
        return false;
    const uint32_t magic = kind == kKindSample ? kSampleRecordMagic
        : kind == kKindPatch                   ? kPatchRecordMagic
                                               : kFileRecordMagic;
    // Each record settles its byte order by its own magic, independently of the directory that led
    // to it.
    if (load32(record) != magic) {
        if (kind == kKindSample)
            swapFileHeader31(record);
        else if (kind == kKindPatch)
            swapFileHeader27(record);
        else
            swapFileHeader22(record);
        if (load32(record) != magic)
            return false;
    }
    if (load16(record + 4) > kVersion)
        return false;
    // Copied only after all checks, so a failed read leaves the previous record intact.
    uint8_t* buffer = kind == kKindSample ? sampleRecord_ : kind == kKindPatch ? patchRecord_ : fileRecord_;
    std::memcpy(buffer, record, size);
    offset += static_cast<uint32_t>(size);
    return true;
}

bool MonolithBase::readRecord(BFile& file, const BPath& path, uint32_t& offset, uint16_t kind)
{
    if (path.elementCount() == 0)
        return false;
    // Works on a copy, so offset moves only when both the lookup and the record read succeed.
    uint32_t at = offset;
    if (!findEntry(file, path, at) || !readRecordAt(file, at, kind))
        return false;
    offset = at;
    return true;
}

bool MonolithBase::locateSample(BFile& file, const BPath& path, uint32_t& offset)
{
    // The kind is enforced by the record's magic, not by the directory entry: a path that leads to
    // another kind of record fails. The two methods below work the same way.
    return readRecord(file, path, offset, kKindSample);
}

bool MonolithBase::locatePatch(BFile& file, const BPath& path, uint32_t& offset)
{
    return readRecord(file, path, offset, kKindPatch);
}

bool MonolithBase::locateFile(BFile& file, const BPath& path, uint32_t& offset)
{
    return readRecord(file, path, offset, kKindFile);
}

// Appends to list without clearing it; listFolder resets it first. On success offset becomes the
// position of the listed directory.
bool MonolithBase::readFolder(BFile& file, const BPath& folder, FolderEntryList& list, uint32_t& offset,
                              bool refuseResource, uint32_t* outFlags)
{
    uint32_t at = offset;
    if (!findEntry(file, folder, at))
        return false;
    Directory dir;
    if (!readDirectoryHeader(file, at, dir))
        return false;
    // Stored before the refusal below, so the caller can see the flags even when the folder is
    // turned down.
    if (outFlags)
        *outFlags = dir.flags;
    if (refuseResource && (dir.flags & kResourceContainerFlag) != 0)
        return false;
    std::vector<RawEntry> entries;
    if (!readEntries(file, dir, false, entries))
        return false;
    for (RawEntry& raw : entries) {
        FolderEntry entry;
        entry.name = std::move(raw.name);
        entry.kind = raw.kind;
        entry.offset = raw.offset;
        list.entries.push_back(std::move(entry));
    }
    for (FolderEntry& entry : list.entries) {
        if (entry.kind != kKindSample)
            continue;
        // readRecordAt advances its argument, so it gets a copy and entry.offset keeps pointing at
        // the record. Only samples receive a size here; one whose record cannot be read stays
        // listed with size 0.
        uint32_t record = entry.offset;
        entry.size = readRecordAt(file, record, kKindSample) ? load32(sampleRecord_ + 19) : 0;
    }
    offset = at;
    return true;
}

bool MonolithBase::listFolder(BFile& file, const BPath& folder, FolderEntryList& list, uint32_t& dirOffset)
{
    list.reset();
    bool ok = false;
    // Containers with one of the four patch extensions are read directly even when the cache is
    // on.
    if (usesCache() && !isPatchContainerExtension(file.path().extension(true))) {
        ok = listFolderFromCache(file, folder, list, dirOffset);
    } else {
        uint32_t at = dirOffset;
        uint32_t flags = 0;
        ok = readFolder(file, folder, list, at, false, &flags);
        list.flags = flags;
    }
    if (!ok) {
        list.reset();
        return false;
    }
    // Marks the list as filled: a uint32_t widened to int64_t cannot be negative. On the direct
    // path this is the offset passed in, not that of the folder found, which is enough for
    // nextFolderEntry.
    list.directoryOffset = dirOffset;
    list.index = 0;
    return true;
}

// Looks only at the directory at offset, not in its sub-folders, and takes the first match in
// stored order. name and offset are unchanged on failure.
bool MonolithBase::firstEntryOfKind(BFile& file, uint16_t kind, std::string& name, uint32_t& offset)
{
    Directory dir;
    if (!readDirectoryHeader(file, offset, dir))
        return false;
    std::vector<RawEntry> entries;
    if (!readEntries(file, dir, false, entries))
        return false;
    for (const RawEntry& entry : entries) {
        if (entry.kind == kind) {
            name = entry.name;
            offset = entry.offset;
            return true;
        }
    }
    return false;
}

// ------------------------------------------------------------ Monolith

bool Monolith::findEntry(BFile& file, const BPath& path, uint32_t& offset)
{
    if (!noCache_ && isContainerFileExtension(file.path().extension(false))) {
        // When the cache reports the question as handled, its answer is final, even "not found".
        // Otherwise the directories in the file are walked.
        bool handled = false;
        const bool found = findEntryInCache(file, path, offset, handled);
        if (handled)
            return found;
    }
    return MonolithBase::findEntry(file, path, offset);
}

// MonolithReader::open and locateItem cast the result to MonolithBase, so any type returned here
// has to derive from it.
std::unique_ptr<MonolithLocatorBase> createLocator()
{
    if (gUseCache)
        return std::make_unique<Monolith>();
    return std::make_unique<MonolithBase>();
}

void useDirectoryCache(bool on) { gUseCache = on; }

bool buildFolderTree(BFile& file, const BPath& folder, uint32_t dirOffset, FolderNode& node)
{
    Monolith reader;
    // Makes the lookup of the starting folder read the file itself, as buildTree does for
    // everything below it.
    reader.setNoCache(true);
    uint32_t at = dirOffset;
    if (!reader.findEntry(file, folder, at))
        return false;
    // Only the offset, the flags and the children are filled in; name and kind remain the
    // caller's. If the directory cannot be read, the node keeps the new offset and has no
    // children.
    node.offset = at;
    node.children.clear();
    std::set<uint32_t> expanded;
    return buildTree(file, node, 0, expanded);
}

bool MonolithReader::open(BFile& file, const BPath& inner, uint32_t rootOffset)
{
    auto locator = createLocator();
    // A copy, so the caller's root offset can be used again for the next folder.
    uint32_t offset = rootOffset;
    return static_cast<MonolithBase*>(locator.get())->listFolder(file, inner, list, offset);
}

bool MonolithReader::next(FolderEntry& out, bool foldersOnly, bool skipResourceContainers)
{
    return nextFolderEntry(list, out, foldersOnly, skipResourceContainers);
}

bool locateItem(BFile& file, uint32_t rootOffset, const BPath& inner, ItemInfo& info)
{
    auto locator = createLocator();
    auto* base = static_cast<MonolithBase*>(locator.get());
    uint32_t at = rootOffset;
    if (!base->locate(file, inner, at))
        return false;
    uint8_t magicBytes[4];
    if (file.seekTo(at) != BFile::kOk || file.read(magicBytes, 4) != 4)
        return false;
    uint32_t magic = load32(magicBytes);
    uint16_t kind = 0;
    // The first pass tests the magic as read, the second with its bytes reversed. The kind thus
    // comes from the record itself, and readRecordAt then reads the record again in full from the
    // same position.
    for (int pass = 0; pass < 2 && kind == 0; ++pass) {
        if (magic == kSampleRecordMagic)
            kind = kKindSample;
        else if (magic == kPatchRecordMagic)
            kind = kKindPatch;
        else if (magic == kFileRecordMagic)
            kind = kKindFile;
        magic = reversed32(magic);
    }
    if (kind == 0 || !base->readRecordAt(file, at, kind))
        return false;
    // Filled before the final size test, so info counts only when the result is true. That test
    // adds in 64 bits: offset 0xFFFFFF00 with size 0x200 would wrap to 0x100 in 32.
    info.kind = kind;
    info.offset = at;
    info.second = 0;
    if (kind == kKindSample) {
        // Samples and patches keep their size at 19, files at 14. Only a sample has a second
        // value.
        info.size = load32(base->sampleRecord() + 19);
        info.second = load32(base->sampleRecord() + 23);
    } else if (kind == kKindPatch) {
        info.size = load32(base->patchRecord() + 19);
    } else {
        info.size = load32(base->fileRecord() + 14);
    }
    // An item whose bytes run past the file is damage.
    return static_cast<uint64_t>(info.offset) + info.size <= file.size();
}

} // namespace BMonolith

namespace {

bool locatorHook(BFile& container, uint32_t rootOffset, const BPath& inner, MonolithItem& item)
{
    BMonolith::ItemInfo info;
    if (!BMonolith::locateItem(container, rootOffset, inner, info))
        return false;
    item.offset = info.offset;
    item.size = info.size;
    item.second = info.second;
    // Lets the receiver tell a second value of 0 from none at all.
    item.hasSecond = info.kind == BMonolith::kKindSample;
    return true;
}

bool folderReaderHook(BFile& container, uint32_t rootOffset, const BPath& inner, MonolithFolderEntryList& list)
{
    BMonolith::MonolithReader reader;
    if (!reader.open(container, inner, rootOffset))
        return false;
    // The scanner's list is replaced only after a successful read.
    list = std::move(reader.list);
    return true;
}

} // namespace

bool itemExistsInMonolith(const BPath& path)
{
    BPath container;
    BPath inner;
    if (!path.splitContainerPath(container, inner))
        return false;
    BFile file;
    if (file.openFile(container, false, false) != BFile::kOk)
        return false;
    const uint32_t rootOffset = containerRootOffset(container, file);
    auto locator = BMonolith::createLocator();
    uint32_t offset = rootOffset;
    // Asks only whether the path can be found. The item's record is not checked here as locateItem
    // does, so true does not promise that the item can be opened.
    return locator->locate(file, inner, offset);
}

// Has to run before monolith folders are scanned, since the folder scanner refuses them until its
// reader is installed.
void installMonolithServices()
{
    setPatchHeaderSizeProbe(patchHeaderSize);
    setMonolithItemLocator(locatorHook);
    installFileContainerItemLocator();
    setMonolithFolderReader(folderReaderHook);
    setMonolithItemExistsHook(itemExistsInMonolith);
    setEngineFileCopyHook(copyFile);
    installMonolithCacheHooks();
    // Comes last, so that the cache hooks are in place before createLocator starts to return
    // locators that use the cache.
    BMonolith::useDirectoryCache(true);
}
