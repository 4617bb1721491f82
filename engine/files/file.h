#pragma once
// BFile: the engine's byte stream on a file, and BFileBase, the interface it
// shares with the memory and compressed streams.
//
// A BFile is a thin layer over one file descriptor: each read or write is one
// system request, with no buffering of its own. It keeps the descriptor's
// position as its reads, writes and seeks move it, so tell, atEnd and a
// relative seek ask the system nothing; after a failed request it asks the
// system again. Its open also reaches items
// stored inside container files (monoliths, platform file containers): the
// container file itself is opened and positioned at the item's first byte, so
// positions stay container positions. Such an item stream ends where the item
// ends: reads stop there, size() answers that end position and atEnd is true
// from it on, so a reader that trusts the stream never runs into the bytes of
// the next item.
//
// Results of the family: kOk, kNotOrdinaryPath, kItemNotFound, kSeekRefused,
// kAlreadyOpen, kNotSupported, kSystemFailure; reads and writes answer byte
// counts (0 also stands for failure). Positions and sizes are 32-bit: files of
// 4 GiB or more are refused at open.
//
// Threads: one thread at a time per object; no locks. Separate objects on one
// file may be used from separate threads.

#include "engine/paths/path.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class BPoolMem;

class BFileBase {
public:
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kNotOrdinaryPath = 1;
    static constexpr int32_t kItemNotFound = 2;
    static constexpr int32_t kSeekRefused = 4;
    static constexpr int32_t kAlreadyOpen = 7;
    static constexpr int32_t kNotSupported = 9;
    static constexpr int32_t kSystemFailure = 11;

    virtual ~BFileBase() = default;

    // Opens the file a path names. typeCode is a four-character file type
    // that this platform does not use. outSize receives the size of the file
    // or of the container item; outSecond a second value some container items
    // carry. Either may be null.
    virtual int32_t open(const BPath& path, bool write, bool create, uint32_t typeCode, uint32_t* outSize,
                         uint32_t* outSecond) = 0;
    virtual bool isOpen() const = 0;
    // The position; 0xFFFFFFFF when it cannot be had.
    virtual uint32_t tell() = 0;
    // From the start, or from the current position when relative: kOk or kSeekRefused.
    virtual int32_t seek(int32_t offset, bool relative) = 0;
    virtual uint32_t size() = 0;
    virtual void close() = 0;
    virtual bool atEnd() = 0;
    virtual uint32_t read(void* buffer, uint32_t count) = 0;
    virtual uint32_t write(const void* buffer, uint32_t count) = 0;
};

class BFile : public BFileBase {
public:
    // The longest text writeString writes, without its terminating zero.
    static constexpr uint32_t kMaxStringLength = 1023;

    BFile();
    ~BFile() override;
    BFile(const BFile&) = delete;
    BFile& operator=(const BFile&) = delete;

    // Ordinary paths open on disk (outSecond untouched). Paths into a
    // monolith or a file container open for reading only (write: kNotSupported)
    // through the installed locators; kItemNotFound when the item cannot be
    // found or reached. kAlreadyOpen when open. Other kinds (empty, special
    // roots, foreign implementations) open nothing and answer kOk.
    int32_t open(const BPath& path, bool write, bool create, uint32_t typeCode = 0, uint32_t* outSize = nullptr,
                 uint32_t* outSecond = nullptr) override;
    // Opens an ordinary path on disk for reading (and writing with write),
    // emptied first with create. kAlreadyOpen when open, kNotOrdinaryPath for
    // other paths, kSystemFailure when the system refuses (lastError() keeps
    // its errno; EFBIG for a file of 4 GiB or more).
    int32_t openFile(const BPath& path, bool write, bool create);

    bool isOpen() const override { return fd_ >= 0; }
    uint32_t tell() override;
    int32_t seek(int32_t offset, bool relative) override;
    // Moves to an absolute position of the whole unsigned 32-bit range
    // (seek's signed offset reaches only half of it).
    virtual int32_t seekTo(uint32_t position);
    // The end position: the file's size, or for an item stream the item's
    // end. 0 when it cannot be had.
    uint32_t size() override;
    // Forgets the path and closes; a mapping stays until closeMapping.
    void close() override;
    // True at or past the end, and when the size or position cannot be had.
    bool atEnd() override;
    uint32_t read(void* buffer, uint32_t count) override;
    uint32_t write(const void* buffer, uint32_t count) override;
    // Reads up to count bytes at absolute `position` without moving the
    // position (pread), stopping at an item stream's end; several threads may
    // read one open file at once. The bytes read: fewer at the end of the
    // file, 0 on an error or when closed.
    uint32_t readAt(uint64_t position, void* buffer, uint32_t count);

    // --- Aligned reads (disk streaming) ---------------------------------------
    static constexpr uint32_t kReadAlignment = 4096;
    // What readAligned hands over. `block` is the pool block to give back
    // with freeAligned (null: nothing held); `data`, inside it, is aligned to
    // kReadAlignment and holds the file's byte at `alignedStart` (the asked
    // offset rounded down to kReadAlignment); `bytesRead` counts from there.
    // The asked offset's byte is at data + (offset - alignedStart).
    struct AlignedRead {
        void* block = nullptr;
        uint8_t* data = nullptr;
        uint64_t alignedStart = 0;
        uint32_t bytesRead = 0;
    };
    // Reads the kReadAlignment-aligned range that covers [offset, offset +
    // size) with one pread into a new block of `pool` (readAt's rules: an
    // item stream stops at its end). The bytes of the range beyond those read
    // are zero. Answers how many bytes of [offset, offset + size) were read
    // (fewer at the end of the file); with 0 (closed, size 0, no memory, a
    // system error, nothing there) no block is kept. `out` is overwritten
    // either way: free a block it held before. Not on the audio thread (it
    // allocates and reads the disk).
    uint32_t readAligned(uint64_t offset, uint32_t size, BPoolMem& pool, AlignedRead& out);
    // Gives the block of a read back to `pool` and empties `read`; nothing
    // when it holds none.
    static void freeAligned(BPoolMem& pool, AlignedRead& read) noexcept;

    // Cuts the file at the current position; kOk whatever the system says.
    virtual int32_t truncate();
    // Writes the text cut to kMaxStringLength bytes and a zero byte through
    // write; answers that length + 1 even when the write failed.
    virtual uint32_t writeString(const char* text);
    // Line feeds from absolute position `from` to the end (at most
    // 0x7FFFFFF bytes), read through read; the position is restored.
    virtual uint32_t countLines(uint32_t from);

    // Copies count bytes from source's position to this file's position.
    // False when either is closed, on a short read or a short write.
    bool copyFrom(BFile& source, uint32_t count);

    // Read-only memory mapping of the whole file, up to size(). kSystemFailure
    // when closed or the system refuses (an empty file cannot be mapped),
    // kAlreadyOpen when a mapping exists. The mapping outlives close.
    int32_t createMapping();
    // A view of [offset, offset + length) starting at offset rounded down to
    // mappingGranularity() and cut at the end the mapping was made with (an
    // item stream's views stop at the item's end); viewOffset and
    // viewLength receive what was mapped. The caller adds offset - viewOffset.
    // With lock the view is locked in physical memory. Null without a mapping.
    const void* mapView(uint32_t offset, uint32_t length, uint32_t* viewOffset, uint32_t* viewLength, bool lock);
    // kSystemFailure without a mapping, for null or for an address that is
    // not a view of this file.
    int32_t unmapView(const void* view);
    int32_t closeMapping();
    int32_t mappedViewCount() const { return mappedViews_; }
    static uint32_t mappingGranularity();

    // errno of the last failed open of an ordinary file (0 after a success).
    uint32_t lastError() const { return lastError_; }
    // The ordinary file last opened; empty when closed.
    const BPath& path() const { return path_; }

private:
    int32_t openMonolithItem(const BPath& path, uint32_t* outSize, uint32_t* outSecond);
    int32_t openFileContainerItem(const BPath& path, uint32_t* outSize, uint32_t* outSecond);
    // Opens the container file as a stream over the item at [offset, end).
    int32_t openItem(const BPath& container, uint32_t offset, uint64_t end);
    // The end position reads, size() and atEnd observe; 0 when it cannot be had.
    uint64_t endPosition();
    // The descriptor's position, kept or asked of the system; -1 when it
    // cannot be had. Only while open.
    int64_t currentPosition();
    // Moves the descriptor to an absolute position: kOk or kSeekRefused.
    int32_t moveTo(int64_t position);

    // No item end: the stream runs to the end of the file.
    static constexpr uint64_t kNoItemEnd = UINT64_MAX;
    static constexpr int64_t kUnknownPosition = -1;

    struct View {
        void* base;
        std::size_t length;
        bool locked;
    };

    uint32_t lastError_ = 0;
    int fd_ = -1;
    // The descriptor's position as this object's requests left it;
    // kUnknownPosition when closed or after a failure.
    int64_t position_ = kUnknownPosition;
    int mappingFd_ = -1; // a duplicate descriptor, so the mapping outlives close
    uint64_t itemEnd_ = kNoItemEnd;
    uint64_t mappingEnd_ = kNoItemEnd; // the item end the mapping was made with
    int32_t mappedViews_ = 0;
    std::vector<View> views_;
    BPath path_;
};

// --- Containers ------------------------------------------------------------
//
// The container formats are read by later layers; they install their
// locators here at start-up. Each hook is set once before other threads open
// files; null restores the default, which finds nothing.

// What a monolith locator reports about an item: the offset of its first data
// byte in the container file, its data size and, for samples, the second value
// of its record.
struct MonolithItem {
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t second = 0;
    bool hasSecond = false;
};
// Finds `inner` in the monolith open on `container`, whose root directory
// begins at rootOffset. The container file's position is the locator's.
using MonolithItemLocator = bool (*)(BFile& container, uint32_t rootOffset, const BPath& inner, MonolithItem& item);
void setMonolithItemLocator(MonolithItemLocator locator);

// Finds `inner` in the platform file container `container`: the data offset
// and size of the item in the container file.
using FileContainerItemLocator = bool (*)(const BPath& container, const BPath& inner, uint64_t& offset,
                                          uint64_t& size);
void setFileContainerItemLocator(FileContainerItemLocator locator);

// The size of the patch header at the start of an open file (one of the sizes
// below), 0 when it has none. The file's position is restored.
constexpr uint32_t kPatchHeaderSizeGeneration1 = 36;
constexpr uint32_t kPatchHeaderSizeGeneration2 = 170;
constexpr uint32_t kPatchHeaderSizeGeneration3 = 222;
using PatchHeaderSizeProbe = uint32_t (*)(BFile& file);
void setPatchHeaderSizeProbe(PatchHeaderSizeProbe probe);

// True for the extensions of plain container files: "ZQS", "ZQX", "ZQR" (any
// case, without the dot).
bool isContainerFileExtension(const std::string& extension);
// Where the root directory of a monolith starts in its file: 0 for a plain
// container file, else after the patch header of the file open on `file`.
uint32_t containerRootOffset(const BPath& container, BFile& file);

// Writes exactly 12 bytes through the file's write; true when all were written.
bool writeHeader12(const void* bytes, BFileBase& file);
