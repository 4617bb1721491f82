#pragma once
// The file container format: many named byte sequences (contents) in one
// logical file, written only by appending, and the records that describe it.
//
// Layout of the logical byte stream (all integers little-endian):
// - 256-byte metadata blocks from offset 0 (marker "/\ QV FC MTD  /\"), each
//   followed by the number of payload bytes its field at 148 gives. Kind 1 is
//   a descriptive block with a UTF-16 text and a payload, kind 2 the part
//   record (the number of part files). A container made here has one kind-2
//   block at 0.
// - TOC blocks back to back, one per append: a header record, an optional id
//   table (n pairs of u32 entry index and u32 content id), n entry records, a
//   trailer record, then the contents' bytes. Records are 640 bytes (format
//   word 1) or 160 bytes (format word 0).
//
// A content is found by name (the newest version wins) or by its id, which is
// unique in the container. The storage that reads and writes this format is
// FileContainerStorage (file_container_storage.h).

#include "varave/gp/file_name.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV::GP {

class FileContainerStorage;

namespace container_format {
constexpr uint32_t kMetadataBlockSize = 256;
constexpr uint32_t kLargeRecord = 640; // format word 1
constexpr uint32_t kSmallRecord = 160; // format word 0
constexpr char kMetadataMarker[] = "/\\ QV FC MTD  /\\";
constexpr char kTocMarker[] = "/\\ QV FC TOC  /\\";
constexpr uint32_t kMarkerSize = 16;
constexpr uint8_t kHeaderFill = 0xF0;
constexpr uint8_t kTrailerFill = 0xF1;
// Metadata block fields.
constexpr uint32_t kMetadataText = 66;
constexpr uint32_t kMetadataTextUnits = 32;
constexpr uint32_t kMetadataKind = 132;
constexpr uint32_t kMetadataTag = 136;
constexpr uint32_t kMetadataCount = 144; // kind 1: payload length; kind 2: part count
constexpr uint32_t kMetadataFollowing = 148;
constexpr uint32_t kKindDescriptive = 1;
constexpr uint32_t kKindPartRecord = 2;

inline uint32_t recordSize(uint32_t format)
{
    return format == 1 ? kLargeRecord : kSmallRecord;
}
// Name units a record holds, one unit short of its name area so that a zero
// unit always ends the name: 303 in a 640-byte record, 63 in a 160-byte one.
inline uint32_t nameUnits(uint32_t format)
{
    return (recordSize(format) - 32) / 2 - 1;
}
} // namespace container_format

// One content: what the writer is given, and what a search finds.
struct ContentInfo {
    std::string name; // UTF-8
    uint32_t id = 0;
    uint32_t version = 0;
    uint64_t word1 = 0; // caller words, stored and returned unchanged
    uint64_t word2 = 0;
    uint32_t partIndex = 0; // the part file that holds the first byte
    uint64_t offset = 0;    // of the first byte in the logical stream
    uint64_t size = 0;
    uint64_t tocStart = 0;
    // Where the writer takes the bytes from: a file (a name with a container
    // sub-path reads that content), or sourceBytes when the file is kind 0.
    FileName sourceFile;
    const void* sourceBytes = nullptr;
};

struct TocIdPair {
    uint32_t index = 0;
    uint32_t id = 0;
};

// One listed TOC block.
struct TocInfo {
    uint64_t start = 0;
    uint32_t count = 0;
    uint64_t dataSize = 0;
    bool hasIdTable = false;
    std::vector<TocIdPair> ids; // in entry order, so ascending by id
    uint32_t format = 1;

    uint32_t recordSize() const { return container_format::recordSize(format); }
    uint64_t idTableSize() const { return hasIdTable ? 8ull * count : 0; }
    uint64_t firstEntry() const { return start + recordSize() + idTableSize(); }
    uint64_t dataStart() const { return start + uint64_t(recordSize()) * (uint64_t(count) + 2) + idTableSize(); }
    uint64_t end() const { return dataStart() + dataSize; }
};

// A raw 256-byte metadata block.
using MetadataBlock = std::array<uint8_t, container_format::kMetadataBlockSize>;

// Where an opened content lies.
struct ContentRange {
    uint32_t part = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
};

// Where the diagnostic texts of container operations go. The operations
// answer with their results; the texts say which case failed. Installed by the
// owner (null drops them); called on the thread of the failing operation.
class IContainerDiagnostics {
public:
    virtual ~IContainerDiagnostics() = default;
    virtual void diagnostic(const std::string& text) = 0;
};
void setContainerDiagnostics(IContainerDiagnostics* sink);

namespace container_detail {
// Fills "%1%" and "%2%" of the text and hands it to the sink.
void diagnose(const char* text, const std::string& first, const std::string& second = {});

inline uint32_t load32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t load64(const uint8_t* p)
{
    return uint64_t(load32(p)) | uint64_t(load32(p + 4)) << 32;
}
inline void store32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline void store64(uint8_t* p, uint64_t v)
{
    store32(p, uint32_t(v));
    store32(p + 4, uint32_t(v >> 32));
}
// A TOC header record: format word with a zero upper half, the fill and the marker.
bool isTocHeader(const uint8_t* record);
bool isMetadataBlock(const uint8_t* block);
} // namespace container_detail

// Called with the listener's cookie after each change of an operation's
// progress value or status (FileContainerStorage::progressValue/Status).
class IContainerProgress {
public:
    virtual ~IContainerProgress() = default;
    virtual void progress(uint32_t cookie) = 0;
};

// The TOC view of a container or of one content inside it. The storage's own
// parser part is the root; opening a content hangs one nested parser below
// it, which stands for that content and answers every search with false.
class FileContainerParser {
public:
    static constexpr uint32_t kAnyVersion = 0xFFFFFFFFu;

    FileContainerParser(FileContainerStorage* storage, FileContainerParser* parent);
    virtual ~FileContainerParser();
    FileContainerParser(const FileContainerParser&) = delete;
    FileContainerParser& operator=(const FileContainerParser&) = delete;

    // Lists the TOC blocks (the whole file for the root, the content's range
    // for a nested parser) into tocs().
    virtual bool listTocs();
    virtual bool findContentById(uint32_t id, uint32_t version, ContentInfo& out);
    virtual bool findContentByName(const std::string& name, uint32_t version, ContentInfo& out);
    // A search into this parser's own content record, then the range check.
    virtual bool openContentById(uint32_t id, uint32_t version, ContentRange& range);
    virtual bool openContentByName(const std::string& name, uint32_t version, ContentRange& range);
    // buildSubpath of the parent; false without one.
    virtual bool forward(std::string& text);
    // The sub-path of this parser's content: "<" and the name for each nested
    // level, outermost first. True when it is longer than one character.
    virtual bool buildSubpath(std::string& text);

    const ContentInfo& contentInfo() const { return content_; }
    const std::vector<TocInfo>& tocs() const { return tocs_; }
    const std::vector<MetadataBlock>& metadataBlocks() const { return metadata_; }
    FileContainerParser* nested() const { return nested_.get(); }
    // 1 for 640-byte records, 0 for 160.
    uint32_t format() const { return format_; }

protected:
    friend class FileContainerStorage;

    std::vector<TocInfo> tocs_;
    std::vector<MetadataBlock> metadata_;
    ContentInfo content_;
    FileContainerStorage* storage_ = nullptr;
    FileContainerParser* parent_ = nullptr;
    std::unique_ptr<FileContainerParser> nested_;
    uint32_t format_ = 1;
};

} // namespace QV::GP
