#pragma once
// The byte storage of a container file (format in file_container.h) and the
// storage of one content inside it.
//
// A container is one logical byte stream over part files: part 0 is the named
// file, part N (N >= 1) the sibling "<base>.partN" (the extension dropped):
// the parts of /x/lib.zqx are /x/lib.zqx, /x/lib.part1, /x/lib.part2, ...
// Callers name a content either with openContent or inside a file name, as a
// container sub-path after the file path: "<name" by name, "<<7>" by id.
//
// Nothing here throws or shows a message: results carry the outcome, and the
// texts of failures go to the diagnostics sink (setContainerDiagnostics).
// One thread uses a storage at a time.

#include "varave/gp/file_container.h"
#include "varave/gp/file_storage.h"
#include "varave/gp/file_system.h"
#include "varave/gp/storage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV::GP {

class FileContainerStorage : public MultiPartStorage<FileStorage>, public FileContainerParser {
public:
    static constexpr uint64_t kWholeFile = uint64_t(INT64_MAX);
    // Progress statuses.
    static constexpr uint32_t kProgressRunning = 1;
    static constexpr uint32_t kProgressComplete = 2;
    static constexpr uint32_t kProgressRefused = 4;
    static constexpr uint32_t kProgressFailed = 5;

    FileContainerStorage();
    ~FileContainerStorage() override;
    using MultiPartStorage<FileStorage>::seek;

    // True while a container is open (its base name is not empty).
    bool isOpen() const override;

    // Opens (mode 1) or opens for appending (mode 3; created when missing,
    // then holding one part record) the container, closing it first. While
    // writing, no part grows beyond maxPartSize; the next part takes the rest.
    // A sub-path in the name opens that content. A missing container opened
    // for reading is not created. A file that is not a container opens for
    // reading as one part of its own bytes, but is never written to.
    bool open(const FileName& name, uint32_t mode, uint32_t reserved, uint64_t maxPartSize);
    // Forgets everything and closes every part.
    void close() override;
    // The lock kind (FileLockKind) every part is opened with; set before open.
    void setShareFlags(uint32_t flags) { shareFlags_ = flags; }
    uint32_t shareFlags() const { return shareFlags_; }

    // Opens or (writing) creates a part and makes it current; creating one
    // records the new part count in the part record.
    bool openPart(int32_t index) override;
    void flush() override;
    // The size of the part file on disk.
    int64_t partSize(int32_t index) override;
    bool locatePart(int64_t offset, int32_t& index, int64_t& partStart) override;
    // The part's full file name; empty when the storage is not open.
    std::string partName(int32_t index) const;
    // Fills the range; false for a content of 0 bytes.
    bool contentRange(const ContentInfo& content, ContentRange& range);
    // Moves any count through the base read and write.
    uint64_t readLarge(void* buffer, uint64_t count);
    uint64_t writeLarge(const void* buffer, uint64_t count);

    // --- Contents -------------------------------------------------------------
    // The newest (kAnyVersion) or the given version of the named content;
    // equal versions open the one listed first. False for a content of 0
    // bytes. The searches leave the read position where they stopped.
    bool openContent(const std::string& name, uint32_t version);
    bool openContentFromSubpath(const std::string& subPath, uint32_t version);
    void closeContent();
    // The open content (the innermost nested parser's), or null.
    const ContentInfo* openContentInfo() const;
    // The current sub-path ("<name" while a content is open).
    const std::string& currentSubPath() const { return subPath_; }
    // Writes the open content's bytes to a file of its own: in target when it
    // is a folder, else beside the container; named fileName, or the
    // content's name when that is empty. The file appears only when complete.
    bool extractOpenContent(const FileName& target, FileName* outName, const std::string& fileName);
    // Appends the entries as one TOC block (each becomes the newest version of
    // its name when its version is the highest) and closes the storage. The
    // flags are accepted for callers that pass them and change nothing.
    bool rewrite(const std::vector<ContentInfo>& entries, uint32_t flags);

    // --- Format operations ------------------------------------------------------
    // These restore the read position they found (except appendContentList and
    // readDescriptivePayload) and never clear an error state.

    // Lists the TOC blocks of the byte range into out (blocks listed before a
    // failure stay). A file that ends within a TOC record lists the blocks
    // before it and answers true.
    bool getAvailableTocsFromRange(std::vector<TocInfo>& out, uint64_t offset, uint64_t length);
    // Appends one TOC block with the contents and their bytes; the new ids in
    // input order, or an empty list on failure. A failed append leaves the
    // files as they were before it.
    std::vector<uint32_t> appendContentList(const std::vector<ContentInfo>& contents, bool withIdTable,
                                            bool closeOpenContent);
    void readMetadata();
    // Rewrites the part record (tag -1 keeps the stored tag) and, when text is
    // not empty, the descriptive text. True at once for a read-only storage.
    // Refused for a file without a part record whose bytes would be overwritten.
    bool writeMetadata(int32_t tag, const std::string& text);
    bool checkIntegrity();
    void findHighestId();
    const std::string& metadataText();
    // The payload of a descriptive block at offset 0.
    bool readDescriptivePayload(std::vector<uint8_t>& out, bool evenWithContentOpen);

    // --- Parser part --------------------------------------------------------------
    bool listTocs() override;
    bool findContentById(uint32_t id, uint32_t version, ContentInfo& out) override;
    bool findContentByName(const std::string& name, uint32_t version, ContentInfo& out) override;
    bool buildSubpath(std::string& text) override;

    // --- Progress -------------------------------------------------------------------
    // The listener is owned by the storage.
    void setProgressListener(std::unique_ptr<IContainerProgress> listener, uint32_t cookie);
    uint32_t progressValue() const { return progressValue_; }
    uint32_t progressStatus() const { return progressStatus_; }

    // --- State ------------------------------------------------------------------------
    uint32_t idCounter() const { return idCounter_; }
    uint32_t contentCount() const { return contentCount_; }
    uint64_t totalSizeAtOpen() const { return totalAtOpen_; }
    uint32_t tag() const { return tag_; }
    bool hasPartRecord() const { return partRecord_; }
    bool hasDescriptiveBlock() const { return descriptive_; }
    bool hasOtherMetadata() const { return otherMetadata_; }

private:
    friend class ContainerPositionGuard;

    int64_t safePosition();
    // Reads at most the bytes left in the container: a short count, never an
    // error state, at its end.
    uint64_t readAvailable(void* buffer, uint64_t length);
    // A seek that fails (kStateError) instead of creating parts beyond the end.
    bool seekWithin(uint64_t target);
    bool findContent(const std::string* name, uint32_t id, uint32_t version, ContentInfo& out);
    bool readEntrySize(const TocInfo& toc, uint32_t index, uint64_t ownOffset, uint64_t& size);
    uint32_t boundedPartCount(uint32_t stored) const;
    void setProgressValue(uint32_t value);
    void setProgressStatus(uint32_t status);
    void finishProgress(uint32_t status);
    bool copyFromSource(const ContentInfo& content);
    void rollBackAppend(uint64_t start, size_t slotCount, const std::vector<int64_t>& sizes);
    // Cuts off the bytes after the last listed block, left by an append that
    // was stopped before it wrote all its data.
    void cutUnfinishedAppend();

    std::string folder_;
    std::string baseName_;
    std::string extension_;
    std::string subPath_;
    FileTypeHandle fileType_;
    std::string metadataText_;
    uint32_t tag_ = 0;
    bool partRecord_ = false;
    bool descriptive_ = false;
    bool otherMetadata_ = false;
    uint64_t totalAtOpen_ = 0;
    uint32_t contentCount_ = 0;
    uint32_t idCounter_ = 0;
    uint32_t progressValue_ = 0;
    uint32_t progressStatus_ = 0;
    uint32_t progressCookie_ = 0;
    std::unique_ptr<IContainerProgress> listener_;
    uint32_t shareFlags_ = 0;
};

// True when the file is a container: it starts with metadata blocks (each is
// appended to blocks when given), or, without them, with a valid TOC header.
bool isFileContainer(const FileName& name, std::vector<MetadataBlock>* blocks = nullptr);

// The bytes of one content, named by a file name with a container sub-path,
// as a storage limited to that content. Owns the container storage it reads.
class FileContainerItemStorage : public RangeLimitingStorage {
public:
    ~FileContainerItemStorage() override;
    using RangeLimitingStorage::seek;

    // Opens the container with the mode (shareFlags as its parts' lock kind)
    // and the content its sub-path names; false for a content of 0 bytes.
    bool open(const FileName& name, int32_t mode, uint32_t shareFlags);
    void close();

    FileContainerStorage* container() const { return container_.get(); }
    uint64_t contentSize() const { return uint64_t(rangeLength()); }
    bool hadShareFlags() const { return hadShareFlags_; }

private:
    std::unique_ptr<FileContainerStorage> container_;
    bool hadShareFlags_ = false;
};

// The container service behind file names with a sub-path (exists, getSize,
// file streams): install it with setContainerAccess(&fileContainerAccess()).
IContainerAccess& fileContainerAccess();

// Writes bytes as the content a name with a container sub-path ("<name")
// designates. The container only ever grows: the bytes go in as a new version
// of the content, and the old version stays readable until the new one has
// been written whole. The container file is created when missing.
enum class ContentWrite { kWritten, kCannotOpen, kNotWritten };
ContentWrite writeContainerContent(const FileName& name, const void* bytes, uint64_t size);

} // namespace QV::GP
