#include "varave/gp/file_container_storage.h"

#include "varave/gp/file_type.h"
#include "varave/gp/text_encoding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace QV::GP {

namespace fmt = container_format;
using namespace container_detail;

namespace {

constexpr uint64_t kLargeChunk = 0xFFFFFFFFull;
constexpr uint64_t kExtractPiece = 65536;

// The name stored in an entry record: UTF-16 units up to the first zero unit.
std::string entryName(const uint8_t* record, uint32_t size)
{
    std::u16string units;
    for (uint32_t at = 32; at + 1 < size; at += 2) {
        const char16_t unit = char16_t(record[at] | record[at + 1] << 8);
        if (unit == 0)
            break;
        units += unit;
    }
    return toUTF8String(units);
}

// Reads up to length bytes of a plain file storage without running into its
// end (which would put it into kStateError).
uint64_t readUpTo(FileStorage& file, uint8_t* buffer, uint64_t length)
{
    const int64_t at = file.position();
    const uint64_t size = file.getSize();
    if (at < 0 || uint64_t(at) >= size)
        return 0;
    return file.read(buffer, std::min<uint64_t>(length, size - uint64_t(at)));
}

} // namespace

// ------------------------------------------------------------ container test

bool isFileContainer(const FileName& name, std::vector<MetadataBlock>* blocks)
{
    FileStorage file;
    if (!file.open(FileName(name.fullPath()), kModeRead, kLockNone) || !file.canTransfer())
        return false;
    MetadataBlock block;
    uint64_t got = readUpTo(file, block.data(), block.size());
    if (blocks) {
        bool appended = false;
        while (got == block.size() && isMetadataBlock(block.data())) {
            blocks->push_back(block);
            appended = true;
            const uint64_t skip = load32(&block[fmt::kMetadataFollowing]);
            if (uint64_t(file.position()) + skip > file.getSize())
                return false;
            file.seek(int64_t(skip), kSeekCurrent);
            if (!file.canTransfer())
                return false;
            got = readUpTo(file, block.data(), block.size());
        }
        if (appended)
            return true;
    } else if (got == block.size() && isMetadataBlock(block.data())) {
        return true;
    }
    file.seek(-int64_t(got), kSeekCurrent);
    uint8_t record[fmt::kLargeRecord];
    if (readUpTo(file, record, fmt::kSmallRecord) != fmt::kSmallRecord)
        return false;
    if (load32(record) == 1 && readUpTo(file, record + fmt::kSmallRecord, fmt::kLargeRecord - fmt::kSmallRecord) !=
                                   fmt::kLargeRecord - fmt::kSmallRecord)
        return false;
    return isTocHeader(record);
}

// ------------------------------------------------------------ open and close

FileContainerStorage::FileContainerStorage() : FileContainerParser(this, nullptr) {}

FileContainerStorage::~FileContainerStorage()
{
    close();
    listener_.reset();
}

bool FileContainerStorage::isOpen() const
{
    return !baseName_.empty();
}

bool FileContainerStorage::open(const FileName& name, uint32_t mode, uint32_t /*reserved*/, uint64_t maxPartSize)
{
    if (isOpen())
        close();
    const bool writes = (mode & kModeWrite) != 0;
    if (writes)
        setMaxPartSize(int64_t(std::min<uint64_t>(maxPartSize, uint64_t(kNoLimit))));
    std::vector<MetadataBlock> blocks;
    const bool container = isFileContainer(name, &blocks);
    const FileName plain(name.fullPath());
    const std::string path = name.fullPath();
    const std::string sub = name.subPath();
    auto fail = [&](const char* text) {
        diagnose(text, path, sub);
        close();
        return false;
    };
    if (!container && !writes && !exists(plain)) {
        diagnose("Error: open failed (new file: %1%, subpath: %2%).", path, sub);
        close();
        return false;
    }

    mode_ = int32_t(mode | kModeRead);
    state_ = kStateOk;
    const char separator = name.isPosix() ? '/' : '\\';
    const size_t cut = path.rfind(separator);
    folder_ = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    const std::string leaf = cut == std::string::npos ? path : path.substr(cut + 1);
    const size_t dot = leaf.rfind('.');
    baseName_ = dot == std::string::npos ? leaf : leaf.substr(0, dot);
    extension_ = dot == std::string::npos ? std::string() : leaf.substr(dot + 1);
    subPath_ = sub;
    fileType_ = name.fileType() ? name.fileType() : getFileType(kFileTypeUnknown);
    if (!isOpen())
        return fail("Error: open failed - open part (new file: %1%).");

    if (container) {
        metadata_ = std::move(blocks);
        for (const MetadataBlock& block : metadata_) {
            if (load32(&block[fmt::kMetadataKind]) == fmt::kKindPartRecord) {
                parts_.resize(boundedPartCount(load32(&block[fmt::kMetadataCount])));
                break;
            }
        }
        if (parts_.empty())
            parts_.resize(1);
        if (!(writes && !exists(plain)) && !checkIntegrity())
            return fail("Error: open failed - integrity check (existing file: %1%).");
        if (!openPart(0))
            return fail("Error: open failed - open part (existing file: %1%).");
        if (sub.empty() || openContentFromSubpath(sub, kAnyVersion)) {
            totalAtOpen_ = uint64_t(totalSize());
            return true;
        }
        return fail("Error: open failed - open subpath (existing file: %1%, subpath: %2%).");
    }
    parts_.resize(1);
    if (!openPart(0))
        return fail("Error: open failed - open part (new file: %1%).");
    if (sub.empty() || openContentFromSubpath(sub, kAnyVersion)) {
        totalAtOpen_ = uint64_t(totalSize());
        return true;
    }
    return fail("Error: open failed - open subpath (new file: %1%, subpath: %2%).");
}

void FileContainerStorage::close()
{
    nested_.reset();
    tocs_.clear();
    metadata_.clear();
    content_ = ContentInfo{};
    folder_.clear();
    baseName_.clear();
    extension_.clear();
    subPath_.clear();
    metadataText_.clear();
    fileType_ = FileTypeHandle{};
    totalAtOpen_ = 0;
    contentCount_ = 0;
    idCounter_ = 0;
    tag_ = 0;
    partRecord_ = false;
    descriptive_ = false;
    otherMetadata_ = false;
    format_ = 1;
    flags_ = 0;
    closeParts();
}

// ------------------------------------------------------------ parts

std::string FileContainerStorage::partName(int32_t index) const
{
    if (!isOpen() || index < 0)
        return std::string();
    if (index == 0)
        return extension_.empty() ? folder_ + baseName_ : folder_ + baseName_ + "." + extension_;
    return folder_ + baseName_ + ".part" + std::to_string(index);
}

bool FileContainerStorage::openPart(int32_t index)
{
    if (!isOpen() || index < 0)
        return false;
    if (size_t(index) < parts_.size() && parts_[size_t(index)])
        return true;
    const bool writes = (mode_ & kModeWrite) != 0;
    if (size_t(index) >= parts_.size() && !writes)
        return false;
    FileName name(partName(index));
    name.setFileType(index == 0 ? fileType_ : getFileType(kFileTypeUnknown));
    auto file = std::make_unique<FileStorage>();
    if (!file->open(name, mode_, int32_t(shareFlags_)))
        return false;
    if (!writes && file->getSize() == 0)
        return false;
    if (size_t(index) >= parts_.size())
        parts_.resize(size_t(index) + 1);
    parts_[size_t(index)] = std::move(file);
    index_ = index;
    offset_ = partStart(index);
    if (writes)
        return writeMetadata(-1, std::string());
    return true;
}

void FileContainerStorage::flush()
{
    if (FileStorage* current = part(index_))
        current->flush();
    flags_ |= kWrittenFlag;
}

int64_t FileContainerStorage::partSize(int32_t index)
{
    if (index < 0 || size_t(index) >= parts_.size())
        return 0;
    if (FileStorage* open = part(index))
        return int64_t(open->getSize());
    return int64_t(getSize(FileName(partName(index))));
}

bool FileContainerStorage::locatePart(int64_t offset, int32_t& index, int64_t& partStart)
{
    if (!isOpen())
        return false;
    const bool writes = (mode_ & kModeWrite) != 0;
    int64_t running = 0;
    for (size_t i = 0; i < parts_.size(); ++i) {
        const int64_t size = writes ? maxPartSize_ : partSize(int32_t(i));
        if (size <= 0)
            return false;
        const int64_t end = running > INT64_MAX - size ? INT64_MAX : running + size;
        if (offset < end) {
            index = int32_t(i);
            partStart = running;
            return true;
        }
        if (offset == end && (writes || i + 1 < parts_.size())) {
            index = int32_t(i + 1);
            partStart = end;
            return true;
        }
        running = end;
    }
    return false;
}

bool FileContainerStorage::contentRange(const ContentInfo& content, ContentRange& range)
{
    range = ContentRange{content.partIndex, content.offset, content.size};
    if (content.size == 0)
        return false;
    if (content.size > uint64_t(partCapacity(int32_t(content.partIndex)))) {
        int32_t index = 0;
        int64_t start = 0;
        return locatePart(int64_t(content.offset), index, start);
    }
    return true;
}

uint64_t FileContainerStorage::readLarge(void* buffer, uint64_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t total = 0;
    while (count - total > kLargeChunk - 1) {
        const uint64_t got = read(out + total, kLargeChunk);
        total += got;
        if (got < kLargeChunk)
            return total;
    }
    if (count > total)
        total += read(out + total, count - total);
    return total;
}

uint64_t FileContainerStorage::writeLarge(const void* buffer, uint64_t count)
{
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint64_t total = 0;
    while (count - total > kLargeChunk - 1) {
        if (write(in + total, kLargeChunk) != kLargeChunk)
            return 0;
        total += kLargeChunk;
    }
    if (count > total)
        total += write(in + total, count - total);
    return total;
}

// ------------------------------------------------------------ searches

bool FileContainerStorage::findContentById(uint32_t id, uint32_t version, ContentInfo& out)
{
    return findContent(nullptr, id, version, out);
}

bool FileContainerStorage::findContentByName(const std::string& name, uint32_t version, ContentInfo& out)
{
    return findContent(&name, 0, version, out);
}

bool FileContainerStorage::findContent(const std::string* name, uint32_t id, uint32_t version, ContentInfo& out)
{
    if (nested_ || !isOpen())
        return false;
    if (tocs_.empty())
        listTocs();
    if (tocs_.empty())
        return false;
    auto shortRead = [&]() {
        markError();
        return false;
    };
    uint8_t record[fmt::kLargeRecord];
    uint8_t next[fmt::kLargeRecord];
    bool found = false;
    ContentInfo best;
    bool exact = false;
    for (const TocInfo& toc : tocs_) {
        if (exact)
            break;
        const uint32_t size = toc.recordSize();
        uint32_t first = 0;
        uint32_t last = toc.count;
        if (!name && toc.hasIdTable) {
            // The pairs are ascending by id.
            const auto hit = std::lower_bound(toc.ids.begin(), toc.ids.end(), id,
                                              [](const TocIdPair& pair, uint32_t key) { return pair.id < key; });
            if (hit == toc.ids.end() || hit->id != id || hit->index >= toc.count)
                continue;
            first = hit->index;
            last = first + 1;
            if (!seekWithin(toc.start + uint64_t(size) * (uint64_t(first) + 1) + toc.idTableSize()))
                return false;
        } else {
            if (!seekWithin(toc.start))
                return false;
            if (read(record, size) != size)
                return shortRead();
            if (toc.hasIdTable && !seekWithin(toc.firstEntry()))
                return false;
        }
        for (uint32_t i = first; i < last && !exact; ++i) {
            if (read(record, size) != size)
                return shortRead();
            const uint32_t entryVersion = load32(record + 12);
            if (version != kAnyVersion && version != entryVersion)
                continue;
            if (name ? entryName(record, size) != *name : load32(record + 8) != id)
                continue;
            if (read(next, size) != size)
                return shortRead();
            if (i + 1 < last)
                seek(-int64_t(size), kSeekCurrent);
            // A content ends where the next record's offset says; only a
            // trailer without a total falls back to the block's data size.
            const uint64_t own = load64(record);
            const uint64_t following = load64(next);
            const bool trailerWithoutTotal = i + 1 == toc.count && following == 0;
            const uint64_t end = trailerWithoutTotal ? toc.dataSize : following;
            if (!found || entryVersion > best.version) {
                best.name = entryName(record, size);
                best.id = load32(record + 8);
                best.version = entryVersion;
                best.word1 = load64(record + 16);
                best.word2 = load64(record + 24);
                best.tocStart = toc.start;
                best.offset = toc.dataStart() + own;
                best.size = end > own ? end - own : 0;
                found = true;
            }
            // The version asked for ends the search at once.
            exact = entryVersion == version;
        }
    }
    if (!found)
        return false;
    int32_t partIndex = 0;
    int64_t partStart = 0;
    if (!locatePart(int64_t(std::min<uint64_t>(best.offset, INT64_MAX)), partIndex, partStart))
        return false;
    out.tocStart = best.tocStart;
    out.offset = best.offset;
    out.size = best.size;
    out.partIndex = uint32_t(partIndex);
    out.id = best.id;
    out.version = best.version;
    out.word1 = best.word1;
    out.word2 = best.word2;
    out.name = best.name;
    return true;
}

bool FileContainerStorage::buildSubpath(std::string& text)
{
    text.clear();
    text.reserve(256);
    return false;
}

// ------------------------------------------------------------ contents

void FileContainerStorage::closeContent()
{
    nested_.reset();
    subPath_.clear();
}

const ContentInfo* FileContainerStorage::openContentInfo() const
{
    const FileContainerParser* parser = nested_.get();
    if (!parser)
        return nullptr;
    while (parser->nested())
        parser = parser->nested();
    return &parser->contentInfo();
}

bool FileContainerStorage::openContent(const std::string& name, uint32_t version)
{
    closeContent();
    ContentRange range;
    if (!openContentByName(name, version, range)) {
        diagnose("Error: openContent failed (%1%).", name);
        return false;
    }
    nested_ = std::make_unique<FileContainerParser>(this, this);
    nested_->content_ = content_;
    nested_->content_.sourceFile.clear();
    nested_->content_.sourceBytes = nullptr;
    // A content whose name gives no sub-path cannot be named again: a failed
    // open leaves nothing open.
    if (!nested_->buildSubpath(subPath_)) {
        closeContent();
        return false;
    }
    return true;
}

bool FileContainerStorage::openContentFromSubpath(const std::string& subPath, uint32_t version)
{
    closeContent();
    FileContainerParser* current = this;
    size_t at = 0;
    while (at < subPath.size() && subPath[at] == '<') {
        ContentInfo found;
        ContentRange range;
        if (at + 1 < subPath.size() && subPath[at + 1] == '<') {
            size_t digits = at + 2;
            uint64_t id = 0;
            while (digits < subPath.size() && subPath[digits] >= '0' && subPath[digits] <= '9' && id <= UINT32_MAX)
                id = id * 10 + uint64_t(subPath[digits++] - '0');
            if (digits == at + 2 || id > UINT32_MAX) {
                diagnose("Error: openContentFromSubpath failed (%1% - malformed/no id).", subPath);
                closeContent();
                return false;
            }
            if (digits >= subPath.size() || subPath[digits] != '>') {
                diagnose("Error: openContentFromSubpath failed (%1% - malformed/no id sep).", subPath);
                closeContent();
                return false;
            }
            if (!current->findContentById(uint32_t(id), version, found) || !contentRange(found, range)) {
                diagnose("Error: openContentFromSubpath failed (%1% - error/id not found).", subPath);
                closeContent();
                return false;
            }
            at = digits + 1;
        } else {
            const size_t end = std::min(subPath.find('<', at + 1), subPath.size());
            const std::string name = subPath.substr(at + 1, end - at - 1);
            if (!current->findContentByName(name, version, found) || !contentRange(found, range)) {
                diagnose("Error: openContentFromSubpath failed (%1% - error/name not found).", subPath);
                closeContent();
                return false;
            }
            at = end;
        }
        auto child = std::make_unique<FileContainerParser>(this, current);
        child->content_ = found;
        FileContainerParser* raw = child.get();
        current->nested_ = std::move(child);
        current = raw;
    }
    if (nested_) {
        FileContainerParser* innermost = nested_.get();
        while (innermost->nested())
            innermost = innermost->nested();
        if (innermost->buildSubpath(subPath_))
            return true;
        closeContent();
        return false;
    }
    diagnose("Error: openContentFromSubpath failed (%1% - error/no valid subpath).", subPath);
    return false;
}

bool FileContainerStorage::extractOpenContent(const FileName& target, FileName* outName, const std::string& fileName)
{
    const uint32_t statusBefore = progressStatus_;
    progressValue_ = 0;
    progressStatus_ = kProgressRunning;
    if (listener_ && statusBefore != progressStatus_)
        listener_->progress(progressCookie_);
    auto finish = [&](uint32_t status, bool result) {
        const uint32_t previous = progressStatus_;
        progressValue_ = 100;
        progressStatus_ = status;
        if (listener_ && previous != status)
            listener_->progress(progressCookie_);
        return result;
    };

    const ContentInfo* content = isOpen() ? openContentInfo() : nullptr;
    if (!content)
        return finish(kProgressRefused, false);
    // The size is the file's word: the content must lie inside the container,
    // and it is copied in bounded pieces rather than read whole.
    if (content->offset > uint64_t(totalSize()) || content->size > uint64_t(totalSize()) - content->offset)
        return finish(kProgressRefused, false);
    if (!seekWithin(content->offset))
        return finish(kProgressRefused, false);

    FileName out = target.kind() == FileName::kFolder ? target : FileName(FileName(partName(0)), FileName::kFolder);
    out.setFileName(fileName.empty() ? content->name : fileName, true);
    out.detectFileType();
    if (!out.fileType())
        out.setFileType(getFileType(kFileTypeUnknown));
    if (out.kind() != FileName::kFile || !out.fileType())
        return finish(kProgressRefused, false);

    // The bytes go to a temporary file beside the target, renamed over it
    // once complete: no half-written file is left under the content's name.
    FileName temporary(out.fullPath() + ".extracting");
    temporary.setFileType(out.fileType());
    std::string temporaryPath;
    std::string outPath;
    if (!diskPathOf(temporary, temporaryPath) || !diskPathOf(out, outPath))
        return finish(kProgressRefused, false);
    FileStorage file;
    if (!file.open(temporary, kModeWrite, kLockNone))
        return finish(kProgressRefused, false);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kExtractPiece]);
    uint32_t status = buffer ? kProgressComplete : kProgressRefused;
    for (uint64_t left = content->size; left > 0 && status == kProgressComplete;) {
        const uint64_t piece = std::min(left, kExtractPiece);
        if (read(buffer.get(), piece) != piece)
            status = kProgressRefused;
        else if (file.write(buffer.get(), piece) != piece)
            status = kProgressFailed;
        left -= piece;
    }
    file.flush();
    if (status == kProgressComplete && file.state() == kStateError)
        status = kProgressFailed;
    if (!file.close() && status == kProgressComplete)
        status = kProgressFailed;
    if (status == kProgressComplete && std::rename(temporaryPath.c_str(), outPath.c_str()) != 0)
        status = kProgressFailed;
    if (status != kProgressComplete) {
        deleteFile(temporary);
        return finish(status, false);
    }
    if (outName)
        *outName = out;
    return finish(kProgressComplete, true);
}

bool FileContainerStorage::rewrite(const std::vector<ContentInfo>& entries, uint32_t /*flags*/)
{
    bool ok = isOpen();
    if (ok && !entries.empty())
        ok = !appendContentList(entries, false, true).empty();
    close();
    return ok;
}

// ------------------------------------------------------------ one content

FileContainerItemStorage::~FileContainerItemStorage()
{
    close();
}

bool FileContainerItemStorage::open(const FileName& name, int32_t mode, uint32_t shareFlags)
{
    close();
    container_ = std::make_unique<FileContainerStorage>();
    container_->setShareFlags(shareFlags);
    const ContentInfo* content = nullptr;
    bool ok = container_->open(name, uint32_t(mode), 0, uint64_t(FileContainerStorage::kNoLimit));
    if (ok) {
        content = container_->openContentInfo();
        ok = content && content->size != 0 && content->offset <= uint64_t(INT64_MAX) &&
             content->size <= uint64_t(INT64_MAX) - content->offset;
    }
    if (ok) {
        container_->seek(int64_t(content->offset), kSeekStart);
        ok = container_->canTransfer() &&
             RangeLimitingStorage::open(int64_t(content->offset), int64_t(content->size), container_.get(), false);
    }
    if (!ok) {
        close();
        return false;
    }
    hadShareFlags_ = shareFlags != 0;
    return true;
}

void FileContainerItemStorage::close()
{
    RangeLimitingStorage::close();
    container_.reset();
    hadShareFlags_ = false;
}

// ------------------------------------------------------------ file-system service

namespace {

class FileContainerAccess final : public IContainerAccess {
public:
    bool contentExists(const FileName& name) override
    {
        FileContainerItemStorage item;
        return item.open(name, kModeRead, 0);
    }
    uint64_t contentSize(const FileName& name) override
    {
        FileContainerItemStorage item;
        return item.open(name, kModeRead, 0) ? item.contentSize() : 0;
    }
    std::unique_ptr<IStorage> openContent(const FileName& name, int32_t mode, uint64_t& size) override
    {
        auto item = std::make_unique<FileContainerItemStorage>();
        if (!item->open(name, mode, 0)) {
            size = 0;
            return nullptr;
        }
        size = item->contentSize();
        return item;
    }
};

} // namespace

IContainerAccess& fileContainerAccess()
{
    static FileContainerAccess access;
    return access;
}

ContentWrite writeContainerContent(const FileName& name, const void* bytes, uint64_t size)
{
    const std::string& subPath = name.subPath();
    if (name.kind() != FileName::kFile || subPath.size() < 2 || subPath[1] == '<'
        || subPath.find('<', 1) != std::string::npos)
        return ContentWrite::kCannotOpen;
    const std::string contentName = subPath.substr(1);
    FileName containerName(name.fullPath());
    containerName.setFileType(name.fileType() ? name.fileType() : getFileType(0));
    FileContainerStorage container;
    if (!container.open(containerName, kModeReadWrite, 0, uint64_t(FileContainerStorage::kNoLimit)))
        return ContentWrite::kCannotOpen;
    ContentInfo existing;
    uint32_t version = 1;
    if (container.findContentByName(contentName, FileContainerParser::kAnyVersion, existing))
        version = existing.version + 1;
    ContentInfo content;
    content.name = contentName;
    content.version = version;
    content.size = size;
    content.sourceBytes = static_cast<const uint8_t*>(bytes);
    const bool appended = !container.appendContentList({ content }, false, true).empty();
    container.close();
    return appended ? ContentWrite::kWritten : ContentWrite::kNotWritten;
}

} // namespace QV::GP
