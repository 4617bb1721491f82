/*
 * Reads and extends container files: a chain of metadata blocks at the front, then TOC blocks that
 * each hold a header record, an optional id table, one record per content, a trailer record and
 * the data. getAvailableTocsFromRange walks the blocks into TocInfo entries, which the integrity
 * check, the id search and the append build on. appendContentList refreshes the metadata and the
 * highest id, cuts off an unfinished tail, then writes one new block at the end, and
 * rollBackAppend undoes it if a step fails. Lengths and counts read from the file are checked
 * against its real size before they are used. Parsers resolve contents and build sub-paths on top
 * of a storage.
 */
#include "varave/gp/file_container.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/text_encoding.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <new>

namespace QV::GP {

namespace fmt = container_format;
using namespace container_detail;

namespace {

std::atomic<IContainerDiagnostics*> gDiagnostics{nullptr};

constexpr uint64_t kCopyPiece = 65536;

// Offsets come from the file: sums that would wrap are treated as beyond any end.
uint64_t addClamped(uint64_t a, uint64_t b)
{
    // Example: UINT64_MAX - 10 plus 20 would wrap to 9, a valid-looking offset near the start;
    // clamped to UINT64_MAX it is refused by seekWithin.
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

} // namespace

void setContainerDiagnostics(IContainerDiagnostics* sink)
{
    // The sink is borrowed, not owned: it has to stay alive until another one or null is set and
    // no diagnose call is still using it.
    gDiagnostics.store(sink);
}

namespace container_detail {

void diagnose(const char* text, const std::string& first, const std::string& second)
{
    // Loaded once, so the null test and the call below see the same sink even if another thread
    // changes it in between.
    IContainerDiagnostics* sink = gDiagnostics.load();
    if (!sink)
        return;
    std::string message(text);
    for (const auto& [placeholder, value] : {std::pair<const char*, const std::string*>{"%1%", &first},
                                             std::pair<const char*, const std::string*>{"%2%", &second}}) {
        // The search goes on behind the inserted value, so a value that contains its own
        // placeholder cannot keep the loop running. The 3 is the length of "%1%" and "%2%".
        for (size_t at = message.find(placeholder); at != std::string::npos;
             at = message.find(placeholder, at + value->size()))
            message.replace(at, 3, *value);
    }
    sink->diagnostic(message);
}

bool isTocHeader(const uint8_t* record)
{
    // The header starts with the format as a 64-bit number, of which these four bytes are the
    // upper half. The trailer carries the same marker at byte 32 but kTrailerFill in bytes 8 to
    // 15, so the fill has to be tested as well as the marker.
    if (load32(record + 4) != 0)
        return false;
    for (int i = 8; i < 16; ++i)
        if (record[i] != fmt::kHeaderFill)
            return false;
    return std::memcmp(record + 32, fmt::kTocMarker, fmt::kMarkerSize) == 0;
}

bool isMetadataBlock(const uint8_t* block)
{
    return std::memcmp(block, fmt::kMetadataMarker, fmt::kMarkerSize) == 0;
}

} // namespace container_detail

// ------------------------------------------------------------ parser

FileContainerParser::FileContainerParser(FileContainerStorage* storage, FileContainerParser* parent)
    : storage_(storage), parent_(parent)
{
}

FileContainerParser::~FileContainerParser() = default;

bool FileContainerParser::listTocs()
{
    tocs_.clear();
    // Lists the TOC blocks inside the content found last, whose range is kept in content_.
    return storage_ && storage_->getAvailableTocsFromRange(tocs_, content_.offset, content_.size);
}

bool FileContainerParser::findContentById(uint32_t, uint32_t, ContentInfo&)
{
    // Finds nothing, and with this answer openContentById stops before it asks the storage for a
    // range.
    return false;
}

bool FileContainerParser::findContentByName(const std::string&, uint32_t, ContentInfo&)
{
    return false;
}

bool FileContainerParser::openContentById(uint32_t id, uint32_t version, ContentRange& range)
{
    // The entry found is written to content_, where listTocs and buildSubpath read it later. The
    // storage is asked for the range only after a successful search.
    return findContentById(id, version, content_) && storage_ && storage_->contentRange(content_, range);
}

bool FileContainerParser::openContentByName(const std::string& name, uint32_t version, ContentRange& range)
{
    return findContentByName(name, version, content_) && storage_ && storage_->contentRange(content_, range);
}

bool FileContainerParser::forward(std::string& text)
{
    // Recursion through the parents puts the outermost name first; a parser without a parent adds
    // nothing.
    return parent_ ? parent_->buildSubpath(text) : false;
}

bool FileContainerParser::buildSubpath(std::string& text)
{
    // The result of forward is not needed, as having no parent is normal. Example: a parent with
    // content "a" and this parser with content "b" give "<a<b". Empty text and an empty name leave
    // only "<", which answers false.
    forward(text);
    text += "<";
    text += content_.name;
    return text.size() > 1;
}

// ------------------------------------------------------------ position guard

// Seeks back to where an operation found the storage, without clearing an
// error state it found or caused.
class ContainerPositionGuard {
public:
    explicit ContainerPositionGuard(FileContainerStorage& storage) : storage_(storage), at_(storage.safePosition()) {}
    ~ContainerPositionGuard()
    {
        // Taken before the seek, so an error survives whatever the seek does to the state. A
        // closed state comes out as an error too.
        const int32_t before = storage_.state_;
        if (at_ >= 0)
            storage_.seek(at_, kSeekStart);
        if (before == kStateClosed || before == kStateError)
            storage_.state_ = kStateError;
    }
    ContainerPositionGuard(const ContainerPositionGuard&) = delete;
    ContainerPositionGuard& operator=(const ContainerPositionGuard&) = delete;

private:
    FileContainerStorage& storage_;
    int64_t at_;
};

// ------------------------------------------------------------ storage helpers

int64_t FileContainerStorage::safePosition()
{
    // Without a current part there is no position to ask for; -1 tells the guard not to seek back
    // and readAvailable to read nothing.
    return index_ < 0 ? -1 : position();
}

uint64_t FileContainerStorage::readAvailable(void* buffer, uint64_t length)
{
    const int64_t at = safePosition();
    const int64_t total = totalSize();
    if (at < 0 || !canTransfer())
        return 0;
    // A read that falls short puts the storage into an error state, so the request is cut to what
    // is left: with 10 bytes left, a request for 64 reads 10 and the storage stays usable. Callers
    // compare the returned length to notice the end.
    const uint64_t left = total > at ? uint64_t(total - at) : 0;
    const uint64_t wanted = std::min(length, left);
    return wanted == 0 ? 0 : read(buffer, wanted);
}

bool FileContainerStorage::seekWithin(uint64_t target)
{
    if (!canTransfer())
        return false;
    // The end itself is allowed, because the last block ends exactly there; anything beyond marks
    // the storage as failed.
    if (target > uint64_t(totalSize())) {
        markError();
        return false;
    }
    seek(int64_t(target), kSeekStart);
    return canTransfer();
}

void FileContainerStorage::setProgressValue(uint32_t value)
{
    progressValue_ = value;
    if (listener_)
        listener_->progress(progressCookie_);
}

void FileContainerStorage::setProgressStatus(uint32_t status)
{
    progressStatus_ = status;
    if (listener_)
        listener_->progress(progressCookie_);
}

void FileContainerStorage::finishProgress(uint32_t status)
{
    // Stored without a call of its own, so the listener is called once, with the final value and
    // the final status both in place.
    progressValue_ = 100;
    setProgressStatus(status);
}

void FileContainerStorage::setProgressListener(std::unique_ptr<IContainerProgress> listener, uint32_t cookie)
{
    // The storage owns the listener; a new one destroys the one before, and null turns progress
    // calls off.
    listener_ = std::move(listener);
    progressCookie_ = cookie;
}

// ------------------------------------------------------------ listing

bool FileContainerStorage::getAvailableTocsFromRange(std::vector<TocInfo>& out, uint64_t offset, uint64_t length)
{
    if (!isOpen())
        return false;
    // Listing moves through the file, so the guard puts the position back on each return below,
    // while an error set by fail stays.
    ContainerPositionGuard guard(*this);
    const uint64_t rangeEnd = addClamped(offset, length);
    const std::string first = std::to_string(offset);
    const std::string second = std::to_string(length);
    // Every failure marks the storage, but a null text keeps it out of the diagnostics.
    auto fail = [&](const char* text) {
        if (text)
            diagnose(text, first, second);
        markError();
        return false;
    };

    seek(int64_t(std::min<uint64_t>(offset, INT64_MAX)), kSeekStart);
    if (!canTransfer())
        return fail("Error: getAvailableTocsFromRange failed (stream error), range offset = %1%, length = %2%");
    uint8_t block[fmt::kMetadataBlockSize];
    uint64_t got = readAvailable(block, sizeof block);
    if (got == 0)
        return fail("Error: getAvailableTocsFromRange failed (stream read error), range offset = %1%, length = %2%");
    const char* seekError =
        "Error: getAvailableTocsFromRange failed (stream seek error), range offset = %1%, length = %2%";
    bool firstRead = true;
    bool sawMetadata = false;
    // Passes over the metadata chain: after each block come as many bytes as its
    // kMetadataFollowing word says, then the next block or the first TOC header.
    while (got == sizeof block && isMetadataBlock(block)) {
        sawMetadata = true;
        if (!seekWithin(addClamped(uint64_t(safePosition()), load32(block + fmt::kMetadataFollowing))))
            return fail(seekError);
        if (uint64_t(safePosition()) >= rangeEnd)
            return fail(nullptr);
        got = readAvailable(block, sizeof block);
        firstRead = false;
    }
    // The block just read was no metadata, so its bytes belong to the first TOC record and are
    // read again as one. A file shorter than a metadata block is stepped back the same way.
    // Nothing left behind the metadata means a container without contents, which lists as empty
    // and succeeds.
    if (got == sizeof block)
        seek(-int64_t(sizeof block), kSeekCurrent);
    else if (got > 0 && firstRead)
        seek(-int64_t(got), kSeekCurrent);
    else if (got == 0 && sawMetadata)
        return true;
    if (!canTransfer())
        return fail(seekError);

    uint8_t record[fmt::kLargeRecord];
    if (readAvailable(record, fmt::kSmallRecord) < fmt::kSmallRecord)
        return true;
    // The first header decides the record size for the whole walk; later headers are read with the
    // same size. This is why appendContentList writes new blocks in the format the listing found.
    uint32_t size = fmt::kSmallRecord;
    if (load32(record) == 1) {
        if (readAvailable(record + fmt::kSmallRecord, fmt::kLargeRecord - fmt::kSmallRecord) <
            fmt::kLargeRecord - fmt::kSmallRecord)
            return true;
        size = fmt::kLargeRecord;
    }
    for (;;) {
        if (!isTocHeader(record))
            return fail("Error: getAvailableTocsFromRange failed (stream read marker error), range offset = %1%, "
                        "length = %2%");
        TocInfo toc;
        // The position is already behind the header, so the block's start lies one record back.
        toc.start = uint64_t(safePosition()) - size;
        toc.format = load32(record);
        toc.count = load32(record + 16);
        toc.hasIdTable = (load32(record + 20) & 1) != 0;
        toc.dataSize = load64(record + 24);
        format_ = toc.format;
        if (toc.hasIdTable) {
            // The count is the file's word: the table must fit in what is left.
            const uint64_t tableBytes = 8ull * toc.count;
            const uint64_t left = uint64_t(totalSize()) - uint64_t(safePosition());
            std::vector<uint8_t> table;
            if (tableBytes <= left) {
                table.resize(tableBytes);
                if (tableBytes != 0 && read(table.data(), tableBytes) != tableBytes)
                    table.clear();
            }
            // A table that does not fit or cannot be read is left empty and fails here; a count of
            // 0 matches with 0 bytes.
            if (table.size() != tableBytes)
                return fail("Error: getAvailableTocsFromRange failed (stream read mapping error), range offset = "
                            "%1%, length = %2%");
            toc.ids.resize(toc.count);
            for (uint32_t i = 0; i < toc.count; ++i)
                toc.ids[i] = TocIdPair{load32(&table[8 * i]), load32(&table[8 * i + 4])};
        }
        // From behind the id table to the next block: one record per content, the trailer, then
        // the data. With 2 contents and 1000 data bytes that is 3 records plus 1000.
        const uint64_t skip = addClamped(uint64_t(size) * (uint64_t(toc.count) + 1), toc.dataSize);
        // A block that runs past the end of the file is an append that never
        // finished (the writer was stopped): its records are written before
        // its data, so it is left out and the blocks before it still hold.
        if (addClamped(uint64_t(safePosition()), skip) > uint64_t(totalSize()))
            return true;
        out.push_back(toc);
        if (!seekWithin(addClamped(uint64_t(safePosition()), skip)))
            return fail("Error: getAvailableTocsFromRange failed (stream seek data error), range offset = %1%, "
                        "length = %2%");
        got = readAvailable(record, size);
        // A file cut inside the next record still lists every block before it.
        if (got < size)
            return true;
        if (!canTransfer())
            return fail("Error: getAvailableTocsFromRange failed (stream read data error), range offset = %1%, "
                        "length = %2%");
        if (uint64_t(safePosition()) >= rangeEnd)
            return fail("Error: getAvailableTocsFromRange failed (stream read outside range error), range offset = "
                        "%1%, length = %2%");
    }
}

bool FileContainerStorage::listTocs()
{
    tocs_.clear();
    return getAvailableTocsFromRange(tocs_, 0, kWholeFile);
}

// ------------------------------------------------------------ metadata

uint32_t FileContainerStorage::boundedPartCount(uint32_t stored) const
{
    // One slot per part the record claims, but only as far as the part files
    // exist: the count is the file's word.
    uint32_t present = 1;
    // Part 0 is taken as present. If the record claims 5 parts and files exist for parts 1 and 2
    // but not 3, present stops at 3 and the answer is 3. A stored 0 still gives 1.
    while (present < stored && exists(FileName(partName(int32_t(present)))))
        ++present;
    return std::max<uint32_t>(1, std::min(stored, present));
}

void FileContainerStorage::readMetadata()
{
    metadata_.clear();
    partRecord_ = false;
    descriptive_ = false;
    if (parts_.empty()) {
        // There is at least one slot, even before a record has told the number of parts.
        parts_.resize(1);
    }
    ContainerPositionGuard guard(*this);
    seek(int64_t(0), kSeekStart);
    MetadataBlock block;
    // The chain ends at the first block without the metadata marker, normally the first TOC
    // header, or where less than a whole block is left.
    while (readAvailable(block.data(), block.size()) == block.size() && isMetadataBlock(block.data())) {
        const uint32_t kind = load32(&block[fmt::kMetadataKind]);
        if (kind == fmt::kKindPartRecord) {
            metadata_.push_back(block);
            partRecord_ = true;
            tag_ = load32(&block[fmt::kMetadataTag]);
            const uint32_t count = boundedPartCount(load32(&block[fmt::kMetadataCount]));
            if (parts_.size() < count)
                parts_.resize(count);
            // The next block follows a part record directly, so no following bytes are skipped
            // here, unlike for the other kinds.
            continue;
        }
        if (kind == fmt::kKindDescriptive) {
            metadata_.push_back(block);
            descriptive_ = true;
            const auto* units = &block[fmt::kMetadataText];
            std::u16string text;
            // The text is UTF-16 with the low byte first, and it ends at a zero unit or after 33
            // units.
            for (uint32_t i = 0; i < 33; ++i) {
                const char16_t unit = char16_t(units[2 * i] | units[2 * i + 1] << 8);
                if (unit == 0)
                    break;
                text += unit;
            }
            metadataText_ = toUTF8String(text);
        } else {
            otherMetadata_ = true;
        }
        if (!seekWithin(addClamped(uint64_t(safePosition()), load32(&block[fmt::kMetadataFollowing]))))
            break;
    }
}

bool FileContainerStorage::writeMetadata(int32_t tag, const std::string& text)
{
    // The blocks are read again first, so the offsets added up below match the file. A storage
    // that is not open for writing stops after this refresh and still answers true.
    readMetadata();
    if (!(mode_ & kModeWrite))
        return true;
    ContainerPositionGuard guard(*this);
    // The file offset of the next descriptive block. Part records are not added, so after the loop
    // it points behind the descriptive blocks and their payloads, where the part record is written
    // or overwritten in place. This relies on the part record coming after them.
    uint64_t running = 0;
    int64_t lastPartRecord = -1;
    for (size_t i = 0; i < metadata_.size(); ++i) {
        MetadataBlock& block = metadata_[i];
        const uint32_t kind = load32(&block[fmt::kMetadataKind]);
        if (kind == fmt::kKindPartRecord)
            lastPartRecord = int64_t(i);
        if (kind != fmt::kKindDescriptive)
            continue;
        descriptive_ = true;
        if (!text.empty()) {
            std::u16string units = toWideString(text);
            units.resize(std::min<size_t>(units.size(), fmt::kMetadataTextUnits));
            // The old text is cleared first, so a shorter new one leaves no remains behind its
            // end.
            std::fill(block.begin() + fmt::kMetadataText, block.begin() + fmt::kMetadataKind, 0);
            for (size_t u = 0; u < units.size(); ++u) {
                block[fmt::kMetadataText + 2 * u] = uint8_t(units[u]);
                block[fmt::kMetadataText + 2 * u + 1] = uint8_t(units[u] >> 8);
            }
            seek(int64_t(running), kSeekStart);
            if (!canTransfer() || write(block.data(), block.size()) != block.size())
                return false;
            metadataText_ = text;
        }
        running += fmt::kMetadataBlockSize + load32(&block[fmt::kMetadataFollowing]);
    }
    // Without a part record the block would go over bytes that belong to
    // something else (a plain file, or a TOC block of an older container).
    if (lastPartRecord < 0 && running < uint64_t(totalSize()))
        return false;
    seek(int64_t(running), kSeekStart);
    if (!canTransfer())
        return false;
    MetadataBlock block{};
    std::memcpy(block.data(), fmt::kMetadataMarker, fmt::kMarkerSize);
    // A tag of -1 keeps the one read from the file.
    const uint32_t useTag = tag == -1 ? tag_ : uint32_t(tag);
    store32(&block[fmt::kMetadataKind], fmt::kKindPartRecord);
    store32(&block[fmt::kMetadataTag], useTag);
    // The count comes from the slots held now, so parts_ must already have its new size when this
    // is called; rollBackAppend depends on that.
    store32(&block[fmt::kMetadataCount], uint32_t(std::max<size_t>(1, parts_.size())));
    if (write(block.data(), block.size()) != block.size())
        return false;
    if (lastPartRecord >= 0) {
        metadata_[size_t(lastPartRecord)] = block;
    } else {
        metadata_.push_back(block);
        partRecord_ = true;
    }
    tag_ = useTag;
    flush();
    return true;
}

const std::string& FileContainerStorage::metadataText()
{
    // Read on first need. A container without a text is read again on each call, since empty also
    // stands for not yet read.
    if (metadataText_.empty())
        readMetadata();
    return metadataText_;
}

// Gives the bytes behind a descriptive block at the very start of the file. No guard is used: the
// position moves. While a content is open it refuses unless the caller asks for it explicitly.
bool FileContainerStorage::readDescriptivePayload(std::vector<uint8_t>& out, bool evenWithContentOpen)
{
    if (!isOpen() || (nested_ && !evenWithContentOpen))
        return false;
    seek(int64_t(0), kSeekStart);
    MetadataBlock block;
    if (readAvailable(block.data(), block.size()) != block.size() ||
        load32(&block[fmt::kMetadataKind]) != fmt::kKindDescriptive)
        return false;
    if (!isMetadataBlock(block.data()))
        return false;
    seek(int64_t(fmt::kMetadataCount), kSeekStart);
    if (!canTransfer())
        return false;
    uint8_t word[4];
    if (readAvailable(word, 4) != 4)
        return false;
    const uint32_t length = load32(word);
    if (length == 0)
        return false;
    // The length is the file's word: it must fit in the file before anything
    // is allocated for it.
    const int64_t total = totalSize();
    // The total is compared with the block size first, because the unsigned subtraction would wrap
    // for a smaller file. In a file 10 bytes longer than the block, a length of 10 passes and 11
    // is refused.
    if (total < int64_t(fmt::kMetadataBlockSize) || length > uint64_t(total) - fmt::kMetadataBlockSize)
        return false;
    out.resize(length);
    seek(int64_t(fmt::kMetadataBlockSize), kSeekStart);
    return readAvailable(out.data(), length) == length;
}

// ------------------------------------------------------------ integrity and ids

bool FileContainerStorage::checkIntegrity()
{
    if (!isOpen())
        return false;
    ContainerPositionGuard guard(*this);
    if (tocs_.empty())
        listTocs();
    bool ok = true;
    for (const TocInfo& toc : tocs_) {
        // Only the offsets are tested: the block's start, the start of its data and its end must
        // lie within the file. No content byte is read.
        for (uint64_t at : {toc.start, toc.dataStart(), toc.end()})
            if (!seekWithin(at))
                ok = false;
    }
    return ok;
}

void FileContainerStorage::findHighestId()
{
    if (!isOpen())
        return;
    ContainerPositionGuard guard(*this);
    if (tocs_.empty())
        listTocs();
    uint32_t highest = 0;
    uint8_t record[fmt::kLargeRecord];
    for (const TocInfo& toc : tocs_) {
        if (!seekWithin(toc.firstEntry()))
            break;
        for (uint32_t i = 0; i < toc.count; ++i) {
            if (readAvailable(record, toc.recordSize()) != toc.recordSize())
                break;
            // The id sits at byte 8 of each content record. With ids 3, 7 and 5 the counter
            // becomes 7 and the next append starts at 8; without any content it becomes 0 and the
            // first id is 1.
            highest = std::max(highest, load32(record + 8));
        }
    }
    idCounter_ = highest;
}

// ------------------------------------------------------------ appending

bool FileContainerStorage::copyFromSource(const ContentInfo& content)
{
    const char* readError = "Error: appendContentList failed (stream read file data error), content name = %1%, id = %2%";
    const char* writeError =
        "Error: appendContentList failed (stream write file data error), content name = %1%, id = %2%";
    const std::string id = std::to_string(content.id);
    FileContainerItemStorage item;
    FileStorage file;
    IStorage* source = nullptr;
    // A source that cannot be opened fails the append like a short read: the
    // block must never promise bytes it does not hold.
    if (content.sourceFile.kind() == FileName::kFile && !content.sourceFile.subPath().empty()) {
        // A sub-path names a content inside another container, which needs the item storage;
        // otherwise the plain file is read.
        if (item.open(content.sourceFile, kModeRead, 0))
            source = &item;
    } else if (file.open(content.sourceFile, kModeRead, kLockNone)) {
        source = &file;
    }
    if (!source) {
        diagnose(readError, content.name, id);
        return false;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyPiece]);
    if (!buffer)
        return false;
    // Copies exactly content.size bytes: 150,000 go as 65,536, 65,536 and 18,928. A longer source
    // is cut there, and a shorter one fails, because the block's header and records already state
    // the size.
    for (uint64_t left = content.size; left > 0;) {
        const uint64_t piece = std::min(left, kCopyPiece);
        if (source->read(buffer.get(), piece) != piece) {
            diagnose(readError, content.name, id);
            return false;
        }
        if (write(buffer.get(), piece) != piece) {
            diagnose(writeError, content.name, id);
            return false;
        }
        left -= piece;
    }
    return true;
}

void FileContainerStorage::rollBackAppend(uint64_t start, size_t slotCount, const std::vector<int64_t>& sizes)
{
    // The bytes after the last good block would read as a damaged block:
    // cut every part back to its size before the append and remove the parts
    // the append created, then record the part count again.
    for (size_t i = 0; i < parts_.size(); ++i)
        if (parts_[i])
            parts_[i]->flush();
    // Parts from slotCount on did not exist before the append. Each is closed before its file is
    // deleted.
    for (size_t i = slotCount; i < parts_.size(); ++i) {
        const FileName name(partName(int32_t(i)));
        closePart(int32_t(i));
        deleteFile(name);
    }
    parts_.resize(std::max<size_t>(slotCount, 1));
    for (size_t i = 0; i < slotCount && i < sizes.size(); ++i) {
        if (partSize(int32_t(i)) <= sizes[i])
            continue;
        std::string path;
        const FileName name(partName(int32_t(i)));
        // The file is cut through its path, so the part is closed first. The error_code overload
        // keeps resize_file from throwing.
        closePart(int32_t(i));
        std::error_code ignored;
        if (diskPathOf(name, path))
            std::filesystem::resize_file(path, uint64_t(sizes[i]), ignored);
    }
    // No part is current any more, as some were just closed. The error left by the failed write is
    // cleared too, because writeMetadata needs a working storage to record the reduced part count.
    index_ = -1;
    offset_ = 0;
    if (state_ == kStateError)
        state_ = kStateOk;
    writeMetadata(-1, std::string());
    seek(int64_t(start), kSeekStart);
}

void FileContainerStorage::cutUnfinishedAppend()
{
    // The listing stops before an append that was cut short; a new block
    // written after its bytes would be read as part of it.
    if (tocs_.empty())
        listTocs();
    uint64_t listedEnd = 0;
    if (!tocs_.empty()) {
        listedEnd = tocs_.back().end();
    } else {
        for (const MetadataBlock& block : metadata_)
            listedEnd += fmt::kMetadataBlockSize + load32(&block[fmt::kMetadataFollowing]);
    }
    const int64_t total = totalSize();
    if (listedEnd == 0 || total < 0 || listedEnd >= uint64_t(total))
        return;
    // Translates the end of the last good block into a size per part. With parts of 100, 100 and
    // 40 bytes and a good end at 150, the sizes become 100 and 50: rollBackAppend then deletes the
    // third part and cuts the second to 50.
    std::vector<int64_t> sizes;
    uint64_t left = listedEnd;
    for (size_t i = 0; i < parts_.size(); ++i) {
        const int64_t size = partSize(int32_t(i));
        if (size < 0 || left <= uint64_t(size) || i + 1 == parts_.size()) {
            sizes.push_back(int64_t(left));
            break;
        }
        sizes.push_back(size);
        left -= uint64_t(size);
    }
    rollBackAppend(listedEnd, sizes.size(), sizes);
}

// Writes one TOC block with all the contents and returns their new ids in list order. The result
// is empty after a failure and also for an empty list, so only the progress status tells them
// apart.
std::vector<uint32_t> FileContainerStorage::appendContentList(const std::vector<ContentInfo>& contents,
                                                              bool withIdTable, bool closeOpenContent)
{
    progressStatus_ = kProgressRunning;
    setProgressValue(0);
    if (!isOpen() || !(mode_ & kModeWrite)) {
        finishProgress(kProgressRefused);
        return {};
    }
    // A content without a name could never be opened again: refuse the list
    // before a byte is written.
    for (const ContentInfo& content : contents) {
        if (content.name.empty()) {
            diagnose("Error: appendContentList failed (empty content name), id = %1%",
                     std::to_string(content.id));
            finishProgress(kProgressRefused);
            return {};
        }
    }
    if (closeOpenContent && nested_)
        closeContent();
    // A new file gets its part record here. For a file that is no container writeMetadata writes
    // nothing, and the fresh read below leaves partRecord_ false, which ends the append.
    if (metadata_.empty())
        writeMetadata(-1, std::string());
    readMetadata();
    findHighestId();
    // A file without a part record is no container this storage made: its
    // first bytes are not ours to rewrite.
    if (!canTransfer() || !partRecord_) {
        finishProgress(kProgressFailed);
        return {};
    }
    setProgressValue(1);
    cutUnfinishedAppend();

    // Measured after the cut and before the first write, so a failure returns the parts to exactly
    // this state.
    const size_t slotCount = parts_.size();
    std::vector<int64_t> sizes(slotCount);
    for (size_t i = 0; i < slotCount; ++i)
        sizes[i] = partSize(int32_t(i));
    seek(int64_t(0), kSeekEnd);
    const int64_t startAt = safePosition();
    if (startAt < 0 || !canTransfer()) {
        finishProgress(kProgressFailed);
        return {};
    }
    const uint64_t start = uint64_t(startAt);
    const uint32_t format = format_;
    const uint32_t size = fmt::recordSize(format);
    const uint32_t count = uint32_t(contents.size());
    // Ids continue after the highest in the file: with 7 as the highest, three contents get 8, 9
    // and 10. On failure firstId - 1 restores the 7.
    const uint32_t firstId = idCounter_ + 1;
    uint64_t total = 0;
    std::vector<uint32_t> ids;
    ids.reserve(contents.size());
    for (const ContentInfo& content : contents) {
        total += content.size;
        ids.push_back(++idCounter_);
    }
    setProgressValue(2);

    // From the first write on, every failure has to leave through here, or a damaged block would
    // stay at the end of the file.
    auto failed = [&]() {
        idCounter_ = firstId - 1;
        rollBackAppend(start, slotCount, sizes);
        finishProgress(kProgressFailed);
        return std::vector<uint32_t>{};
    };

    std::vector<uint8_t> record(size, 0);
    store64(&record[0], format);
    std::fill(record.begin() + 8, record.begin() + 16, fmt::kHeaderFill);
    store32(&record[16], count);
    store32(&record[20], withIdTable ? 1 : 0);
    // The full data size is stated before any data is written. If the writer stops midway, the
    // block runs past the end of the file, which is how the listing recognises it and leaves it
    // out.
    store64(&record[24], total);
    std::memcpy(&record[32], fmt::kTocMarker, fmt::kMarkerSize);
    if (write(record.data(), size) != size)
        return failed();
    setProgressValue(3);

    TocInfo toc;
    toc.start = start;
    toc.count = count;
    toc.dataSize = total;
    toc.format = format;
    toc.hasIdTable = withIdTable;
    if (withIdTable && count > 0) {
        // Pairs of position and id: contents with ids 8 and 9 give (0, 8) and (1, 9).
        std::vector<uint8_t> table(8ull * count);
        for (uint32_t i = 0; i < count; ++i) {
            store32(&table[8 * i], i);
            store32(&table[8 * i + 4], ids[i]);
            toc.ids.push_back(TocIdPair{i, ids[i]});
        }
        if (write(table.data(), table.size()) != table.size())
            return failed();
    }
    setProgressValue(4);

    // Each record begins with the offset of its data within the block: sizes 10, 20 and 5 give 0,
    // 10 and 30. The distance to the next record's offset is the size, and the trailer's total of
    // 35 closes the last one.
    uint64_t running = 0;
    const uint32_t units = fmt::nameUnits(format);
    for (uint32_t i = 0; i < count; ++i) {
        const ContentInfo& content = contents[i];
        // The buffer is shared by all records, so it is cleared to keep parts of a longer earlier
        // name out of this one.
        std::fill(record.begin(), record.end(), 0);
        store64(&record[0], running);
        store32(&record[8], ids[i]);
        store32(&record[12], content.version);
        store64(&record[16], content.word1);
        store64(&record[24], content.word2);
        const std::u16string name = toWideString(content.name);
        // A name longer than the format's field is cut without an error.
        for (size_t u = 0; u < name.size() && u < units; ++u) {
            record[32 + 2 * u] = uint8_t(name[u]);
            record[32 + 2 * u + 1] = uint8_t(name[u] >> 8);
        }
        if (write(record.data(), size) != size)
            return failed();
        running += content.size;
    }

    std::fill(record.begin(), record.end(), 0);
    store64(&record[0], total);
    std::fill(record.begin() + 8, record.begin() + 16, fmt::kTrailerFill);
    std::memcpy(&record[32], fmt::kTocMarker, fmt::kMarkerSize);
    if (write(record.data(), size) != size)
        return failed();
    setProgressValue(6);

    for (uint32_t i = 0; i < count; ++i) {
        const ContentInfo& content = contents[i];
        // A source file takes precedence over sourceBytes. Without either, only a content of size
        // 0 succeeds, and nothing is written for it.
        if (content.sourceFile.kind() != FileName::kNone) {
            if (!copyFromSource(content))
                return failed();
        } else if (content.size > 0) {
            if (!content.sourceBytes || writeLarge(content.sourceBytes, content.size) != content.size)
                return failed();
        }
        // The copies share the range from 6 to 99: with two contents the value is 52 after the
        // first (93 / 2 = 46) and 99 after the second. An empty list never reaches the division.
        setProgressValue(6 + uint32_t(uint64_t(i + 1) * 93 / count));
    }

    // Added only when all the data is written, so tocs_ describes complete blocks and needs no new
    // listing.
    tocs_.push_back(std::move(toc));
    contentCount_ += count;
    flush();
    setProgressValue(99);
    finishProgress(kProgressComplete);
    return ids;
}

} // namespace QV::GP
