#pragma once
// Monoliths: one file holding a tree of folders and files (a patch with its
// samples, a resource container, or a patch file with a small tree behind
// its header). This header has the format's constants and byte-order
// converters, the locators that find a path inside an open monolith and read
// the record in front of a file's bytes, the folder listing, and the folder
// tree the directory cache keeps.
//
// Every directory starts with a 22-byte header (magic, version, library id
// word, storage mode, entry count, flags) followed by its entries; an entry
// points at a sub-folder's directory or at a file's record, which the
// file's bytes follow. Offsets are absolute positions in the file. A
// directory whose magic matches only reversed was written in the other byte
// order and is read with every field reversed.
//
// The contents are untrusted: counts are bounded by the file's size, names
// are read within their entries, and the walk over nested folders stops at
// a fixed depth so that directories pointing at each other cannot loop.
//
// A locator holds no open file; it moves the position of the BFile it is
// given. One locator per thread; they are cheap and short-lived.

#include "engine/files/file.h"
#include "engine/files/folder_scanner.h"
#include "engine/paths/path.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace BMonolith {

constexpr uint32_t kDirectoryMagic = 0x5E70AC54;
constexpr uint32_t kFileRecordMagic = 0x2AE905FA;   // kind 4
constexpr uint32_t kPatchRecordMagic = 0x4916E63C;  // kind 3
constexpr uint32_t kSampleRecordMagic = 0x16CCF80A; // kind 2
constexpr uint16_t kFixedEntryVersion = 0x100;      // 135-byte entries
constexpr uint16_t kVersion = 0x110;                // highest readable, the one written
constexpr uint32_t kStorageMode = 255;

constexpr std::size_t kDirectoryHeaderSize = 22;
constexpr std::size_t kFileRecordSize = 22;
constexpr std::size_t kPatchRecordSize = 27;
constexpr std::size_t kSampleRecordSize = 31;
constexpr std::size_t kFixedEntrySize = 135;
constexpr std::size_t kFixedEntryNameSize = 129;
// An entry of the variable form: 8 bytes, then the name and its zero unit.
constexpr std::size_t kEntryFixedPart = 8;

// Directory flags: bit 0 marks a resource container.
constexpr uint32_t kResourceContainerFlag = 1;

// How deep folders may nest before a walk gives up.
constexpr int kMaxDepth = 64;

// Entry kinds.
constexpr uint16_t kKindFolder = 1;
constexpr uint16_t kKindSample = 2;
constexpr uint16_t kKindPatch = 3;
constexpr uint16_t kKindFile = 4;

// --- Byte-order converters (in place; applied twice they restore) -----------

// The 22-byte directory header, and the record of a kind-4 file.
void swapFileHeader22(uint8_t* bytes);
// The 27-byte record of a patch file (the byte at 14 stays).
void swapFileHeader27(uint8_t* bytes);
// The 31-byte record of a sample file (the byte at 14 stays).
void swapFileHeader31(uint8_t* bytes);
// A variable-size entry of `length` bytes: size, offset, kind, then every
// UTF-16 unit of the name including its terminator.
void swapFolderEntry(uint8_t* entry, std::size_t length);
// A 135-byte entry: offset at 129 and kind at 133 (the name is 8-bit).
void swapFixedFolderEntry(uint8_t* entry);
// The 16-byte header of a folder cache side file.
void swapFolderCacheHeader(uint8_t* bytes);

// The record size of a file kind (22, 27, 31); 0 for other kinds.
std::size_t recordSizeOfKind(uint16_t kind);

using FolderEntry = MonolithFolderEntry;
using FolderEntryList = MonolithFolderEntryList;

// One node of a cached folder tree. The root stands for the directory the
// tree was taken from; folders (kind 1) hold children in directory order.
struct FolderNode {
    std::string name; // UTF-8
    uint32_t offset = 0; // a folder's directory, or a file's record
    uint32_t size = 0;   // a sample's data size; 0 for the others
    uint32_t flags = 0;  // the directory's flags word (folders)
    uint16_t kind = 0;
    std::vector<FolderNode> children;

    // The node the path names below this one: itself for an empty path.
    // exact compares the UTF-8 bytes, else names match without regard to
    // case; a match on a folder is searched into, first success wins.
    const FolderNode* findPath(const BPath& path, bool exact) const;
};

// The abstract locator: finds items inside an open monolith.
class MonolithLocatorBase {
public:
    virtual ~MonolithLocatorBase() = default;
    // Each finds the path below the directory at offset, then reads the
    // file's record; on success the offset is the file's first data byte.
    virtual bool locateSample(BFile& file, const BPath& path, uint32_t& offset) = 0;
    virtual bool locatePatch(BFile& file, const BPath& path, uint32_t& offset) = 0;
    virtual bool locateFile(BFile& file, const BPath& path, uint32_t& offset) = 0;
    // Finds the path only: the offset becomes its target; false for an
    // empty path.
    virtual bool locate(BFile& file, const BPath& path, uint32_t& offset) = 0;
    // The last records read, in host byte order.
    virtual const uint8_t* sampleRecord() const = 0;
    virtual const uint8_t* patchRecord() const = 0;
    virtual const uint8_t* fileRecord() const = 0;
};

// Reads the monolith's directories straight from the file.
class MonolithBase : public MonolithLocatorBase {
public:
    MonolithBase();
    bool locateSample(BFile& file, const BPath& path, uint32_t& offset) override;
    bool locatePatch(BFile& file, const BPath& path, uint32_t& offset) override;
    bool locateFile(BFile& file, const BPath& path, uint32_t& offset) override;
    bool locate(BFile& file, const BPath& path, uint32_t& offset) override;
    const uint8_t* sampleRecord() const override { return sampleRecord_; }
    const uint8_t* patchRecord() const override { return patchRecord_; }
    const uint8_t* fileRecord() const override { return fileRecord_; }

    // Walks the directories from the one at offset along the path; on
    // success the offset is the matched entry's target (unchanged for an
    // empty path, which still needs a valid directory).
    virtual bool findEntry(BFile& file, const BPath& path, uint32_t& offset);

    // Lists a folder: the list is cleared, then filled with the folder's
    // entries, its directory offset set to dirOffset and its index to 0.
    // From the directory cache where this locator uses it (and the container
    // is not a patch file); otherwise read from the file.
    bool listFolder(BFile& file, const BPath& folder, FolderEntryList& list, uint32_t& dirOffset);
    // Reads the folder's directory from the file: findEntry, the header's
    // flags (false with refuseResource when bit 0 is set), every entry in
    // stored order, and for samples the data size from their records.
    bool readFolder(BFile& file, const BPath& folder, FolderEntryList& list, uint32_t& offset,
                    bool refuseResource, uint32_t* outFlags);
    bool readDirectory(BFile& file, const BPath& folder, FolderEntryList& list, uint32_t& offset,
                       bool refuseResource, uint32_t* outFlags)
    {
        return readFolder(file, folder, list, offset, refuseResource, outFlags);
    }
    // The first entry of a kind in the directory at offset: its name and, in
    // offset, its target.
    bool firstEntryOfKind(BFile& file, uint16_t kind, std::string& name, uint32_t& offset);
    // Reads the record of a file of the kind at offset into its buffer (host
    // order); on success the offset is the file's first data byte.
    bool readRecordAt(BFile& file, uint32_t& offset, uint16_t kind);

protected:
    virtual bool usesCache() const { return false; }

private:
    bool readRecord(BFile& file, const BPath& path, uint32_t& offset, uint16_t kind);

    uint8_t sampleRecord_[kSampleRecordSize];
    uint8_t patchRecord_[kPatchRecordSize];
    uint8_t fileRecord_[kFileRecordSize];
};

// A locator that asks the directory cache first (for ".zqs", ".zqx" and
// ".zqr" containers), unless its no-cache flag is set.
class Monolith : public MonolithBase {
public:
    bool findEntry(BFile& file, const BPath& path, uint32_t& offset) override;
    void setNoCache(bool noCache) { noCache_ = noCache; }
    bool noCache() const { return noCache_; }

protected:
    bool usesCache() const override { return !noCache_; }

private:
    bool noCache_ = false;
};

// A new locator: a MonolithBase until the engine's start-up switches the
// factory to Monolith (useDirectoryCache).
std::unique_ptr<MonolithLocatorBase> createLocator();
void useDirectoryCache(bool on);

// Builds the tree below the folder (at dirOffset) into node, reading the
// monolith directly. A sub-folder whose directory cannot be read stays in
// the tree without children. False when the folder itself cannot be read.
bool buildFolderTree(BFile& file, const BPath& folder, uint32_t dirOffset, FolderNode& node);

// Lists one folder of a monolith and hands out its entries: the reader the
// folder scanner uses.
class MonolithReader {
public:
    // Lists the folder `inner` of the monolith open on file, whose root
    // directory starts at rootOffset. False when it cannot be listed.
    bool open(BFile& file, const BPath& inner, uint32_t rootOffset);
    // The next entry (folders only: folders alone; skipResourceContainers:
    // nothing from a resource container's folder); false when none is left.
    bool next(FolderEntry& out, bool foldersOnly, bool skipResourceContainers);
    void close() { list.reset(); }

    FolderEntryList list;
};

// What a located item is: its kind, data offset, data size and second value
// (the sample word of a sample record).
struct ItemInfo {
    uint16_t kind = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t second = 0;
};
// Finds a file below the directory at rootOffset and reads its record,
// whatever its kind. False when the item's bytes do not lie inside the file.
bool locateItem(BFile& file, uint32_t rootOffset, const BPath& inner, ItemInfo& info);

} // namespace BMonolith

// Whether a path into a monolith names something inside it.
bool itemExistsInMonolith(const BPath& path);

// Plugs the monolith readers, and the file-container item locator, into the
// engine's file streams, folder scanner and path operations (once at
// start-up, before other threads open files).
void installMonolithServices();
