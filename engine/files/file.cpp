#include "engine/files/file.h"

#include "engine/memory/heap_mem.h"
#include "engine/memory/pool_mem.h"

#include "varave/gp/file_name.h"
#include "varave/gp/file_system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

constexpr uint64_t kMaxPosition = 0xFFFFFFFFull;

std::atomic<MonolithItemLocator> gMonolithLocator{nullptr};
std::atomic<FileContainerItemLocator> gFileContainerLocator{nullptr};
std::atomic<PatchHeaderSizeProbe> gPatchHeaderProbe{nullptr};

// The disk path of an ordinary path; false when it has none on this system.
bool diskPath(const BPath& path, std::string& out)
{
    return QV::GP::diskPathOf(path.toFileName(), out);
}

// Reads until `count` bytes are in or the file ends: a short count from the
// system is only an interruption. At the file position, or at `position`
// (pread) when it is not negative. The bytes read; 0 on an error, with
// `failed` set when given (the file position may then have moved by the
// bytes read before it).
uint32_t readFully(int fd, uint8_t* out, uint32_t count, int64_t position, bool* failed = nullptr)
{
    uint32_t done = 0;
    while (done < count) {
        const ssize_t got = position < 0 ? ::read(fd, out + done, count - done)
                                         : ::pread(fd, out + done, count - done, static_cast<off_t>(position + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            if (failed)
                *failed = true;
            return 0;
        }
        if (got == 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

} // namespace

void setMonolithItemLocator(MonolithItemLocator locator) { gMonolithLocator = locator; }
void setFileContainerItemLocator(FileContainerItemLocator locator) { gFileContainerLocator = locator; }
void setPatchHeaderSizeProbe(PatchHeaderSizeProbe probe) { gPatchHeaderProbe = probe; }

bool isContainerFileExtension(const std::string& extension)
{
    if (extension.size() != 3)
        return false;
    std::string upper = extension;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper == "ZQS" || upper == "ZQX" || upper == "ZQR";
}

uint32_t containerRootOffset(const BPath& container, BFile& file)
{
    if (isContainerFileExtension(container.extension(false)))
        return 0;
    const PatchHeaderSizeProbe probe = gPatchHeaderProbe;
    return probe ? probe(file) : 0;
}

bool writeHeader12(const void* bytes, BFileBase& file) { return file.write(bytes, 12) == 12; }

// ------------------------------------------------------------------ BFile

BFile::BFile() = default;

BFile::~BFile()
{
    // Not the virtual close: derived parts are gone by now.
    BFile::close();
    // Views handed out stay valid without the descriptor; only the mapping's
    // own descriptor would leak.
    if (mappingFd_ >= 0)
        ::close(mappingFd_);
}

int32_t BFile::open(const BPath& path, bool write, bool create, uint32_t /*typeCode*/, uint32_t* outSize,
                    uint32_t* outSecond)
{
    switch (path.kind()) {
    case BPath::kOrdinary: {
        if (outSize)
            *outSize = 0;
        const int32_t result = openFile(path, write, create);
        if (result == kOk && outSize)
            *outSize = size();
        return result;
    }
    case BPath::kInMonolith:
        if (write)
            return kNotSupported;
        // Checked first: a failed search below closes this file.
        if (isOpen())
            return kAlreadyOpen;
        return openMonolithItem(path, outSize, outSecond);
    case BPath::kInFileContainer:
        if (write)
            return kNotSupported;
        if (isOpen())
            return kAlreadyOpen;
        return openFileContainerItem(path, outSize, outSecond);
    default:
        return kOk;
    }
}

int32_t BFile::openMonolithItem(const BPath& path, uint32_t* outSize, uint32_t* outSecond)
{
    BPath container;
    BPath inner;
    if (!path.splitContainerPath(container, inner))
        return kItemNotFound;
    MonolithItem item;
    {
        BFile probe;
        const int32_t opened = probe.openFile(container, false, false);
        if (opened != kOk)
            return opened;
        const uint32_t rootOffset = containerRootOffset(container, probe);
        const MonolithItemLocator locate = gMonolithLocator;
        if (!locate || !locate(probe, rootOffset, inner, item)) {
            close();
            return kItemNotFound;
        }
    }
    if (outSize)
        *outSize = item.size;
    if (item.hasSecond && outSecond)
        *outSecond = item.second;
    return openItem(container, item.offset, static_cast<uint64_t>(item.offset) + item.size);
}

int32_t BFile::openFileContainerItem(const BPath& path, uint32_t* outSize, uint32_t* outSecond)
{
    BPath container;
    BPath inner;
    if (!path.splitContainerPath(container, inner))
        return kItemNotFound;
    const FileContainerItemLocator locate = gFileContainerLocator;
    uint64_t offset = 0;
    uint64_t itemSize = 0;
    if (!locate || !locate(container, inner, offset, itemSize) || offset > kMaxPosition || itemSize > kMaxPosition)
        return kItemNotFound;
    if (outSize)
        *outSize = static_cast<uint32_t>(itemSize);
    if (outSecond)
        *outSecond = 0;
    return openItem(container, static_cast<uint32_t>(offset), offset + itemSize);
}

int32_t BFile::openItem(const BPath& container, uint32_t offset, uint64_t end)
{
    const int32_t opened = openFile(container, false, false);
    if (opened != kOk)
        return opened;
    if (seekTo(offset) != kOk) {
        close();
        return kItemNotFound;
    }
    itemEnd_ = end;
    return kOk;
}

uint64_t BFile::endPosition()
{
    struct stat info {};
    if (!isOpen() || ::fstat(fd_, &info) != 0 || info.st_size < 0)
        return 0;
    return std::min(static_cast<uint64_t>(info.st_size), itemEnd_);
}

int32_t BFile::openFile(const BPath& path, bool write, bool create)
{
    if (isOpen())
        return kAlreadyOpen;
    lastError_ = 0;
    path_.clear();
    if (path.kind() != BPath::kOrdinary)
        return kNotOrdinaryPath;
    path_ = path;
    std::string text;
    if (!diskPath(path, text)) {
        lastError_ = ENOENT;
        return kSystemFailure;
    }
    int flags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    if (create)
        flags |= O_CREAT | O_TRUNC;
    int fd = -1;
    do {
        fd = ::open(text.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        lastError_ = static_cast<uint32_t>(errno);
        return kSystemFailure;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        lastError_ = static_cast<uint32_t>(errno != 0 && !S_ISDIR(info.st_mode) ? errno : EISDIR);
        ::close(fd);
        return kSystemFailure;
    }
    // Sizes and positions are 32-bit: a larger file would be read truncated.
    if (static_cast<uint64_t>(info.st_size) > kMaxPosition) {
        lastError_ = EFBIG;
        ::close(fd);
        return kSystemFailure;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    fd_ = fd;
    position_ = 0;
    return kOk;
}

int64_t BFile::currentPosition()
{
    if (position_ < 0 && isOpen()) {
        const off_t position = ::lseek(fd_, 0, SEEK_CUR);
        position_ = position < 0 ? kUnknownPosition : static_cast<int64_t>(position);
    }
    return position_;
}

int32_t BFile::moveTo(int64_t position)
{
    // The descriptor is there already.
    if (position == position_)
        return kOk;
    if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) {
        position_ = kUnknownPosition;
        return kSeekRefused;
    }
    position_ = position;
    return kOk;
}

uint32_t BFile::tell()
{
    if (!isOpen())
        return 0xFFFFFFFFu;
    const int64_t position = currentPosition();
    if (position < 0 || static_cast<uint64_t>(position) > kMaxPosition)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(position);
}

int32_t BFile::seek(int32_t offset, bool relative)
{
    if (!isOpen())
        return kSeekRefused;
    int64_t target = offset;
    if (relative) {
        const int64_t position = currentPosition();
        if (position < 0)
            return kSeekRefused;
        target += position;
    }
    if (target < 0 || static_cast<uint64_t>(target) > kMaxPosition)
        return kSeekRefused;
    return moveTo(target);
}

int32_t BFile::seekTo(uint32_t position)
{
    if (!isOpen())
        return kSeekRefused;
    return moveTo(position);
}

uint32_t BFile::size()
{
    const uint64_t end = endPosition();
    return end > kMaxPosition ? 0 : static_cast<uint32_t>(end);
}

void BFile::close()
{
    path_.clear();
    itemEnd_ = kNoItemEnd;
    position_ = kUnknownPosition;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool BFile::atEnd()
{
    if (!isOpen())
        return true;
    const int64_t position = currentPosition();
    if (position < 0)
        return true;
    return static_cast<uint64_t>(position) >= endPosition();
}

uint32_t BFile::readAt(uint64_t position, void* buffer, uint32_t count)
{
    if (!isOpen() || !buffer)
        return 0;
    if (itemEnd_ != kNoItemEnd) {
        if (position >= itemEnd_)
            return 0;
        count = static_cast<uint32_t>(std::min<uint64_t>(count, itemEnd_ - position));
    }
    if (position > static_cast<uint64_t>(INT64_MAX / 2))
        return 0;
    return readFully(fd_, static_cast<uint8_t*>(buffer), count, static_cast<int64_t>(position));
}

uint32_t BFile::readAligned(uint64_t offset, uint32_t size, BPoolMem& pool, AlignedRead& out)
{
    out = AlignedRead{};
    if (!isOpen() || size == 0)
        return 0;
    const uint64_t start = offset & ~uint64_t(kReadAlignment - 1);
    const uint64_t lead = offset - start;
    const uint64_t span = (lead + size + kReadAlignment - 1) & ~uint64_t(kReadAlignment - 1);
    // One pread of at most 4 GiB: the range must fit the read's count.
    if (span > UINT32_MAX)
        return 0;
    // Pool blocks are 16-byte aligned: room to move the start up to the
    // next multiple of the alignment.
    void* block = pool.alloc(span + kReadAlignment - 16);
    if (!block)
        return 0;
    const auto address = reinterpret_cast<uintptr_t>(block);
    auto* data = reinterpret_cast<uint8_t*>((address + kReadAlignment - 1) & ~uintptr_t(kReadAlignment - 1));
    const uint32_t got = readAt(start, data, uint32_t(span));
    if (got <= lead) {
        pool.free(block);
        return 0;
    }
    std::memset(data + got, 0, size_t(span - got));
    out.block = block;
    out.data = data;
    out.alignedStart = start;
    out.bytesRead = got;
    return uint32_t(std::min<uint64_t>(got - lead, size));
}

void BFile::freeAligned(BPoolMem& pool, AlignedRead& read) noexcept
{
    if (read.block)
        pool.free(read.block);
    read = AlignedRead{};
}

uint32_t BFile::read(void* buffer, uint32_t count)
{
    if (!isOpen() || !buffer)
        return 0;
    if (itemEnd_ != kNoItemEnd) {
        const int64_t position = currentPosition();
        if (position < 0)
            return 0;
        const uint64_t at = static_cast<uint64_t>(position);
        if (at >= itemEnd_)
            return 0;
        count = static_cast<uint32_t>(std::min<uint64_t>(count, itemEnd_ - at));
    }
    bool failed = false;
    const uint32_t got = readFully(fd_, static_cast<uint8_t*>(buffer), count, -1, &failed);
    // After a failure the system's position is asked again.
    if (failed)
        position_ = kUnknownPosition;
    else if (position_ >= 0)
        position_ += got;
    return got;
}

uint32_t BFile::write(const void* buffer, uint32_t count)
{
    if (count == 0 || !isOpen() || !buffer)
        return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(fd_, in + done, count - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            position_ = kUnknownPosition;
        if (put <= 0)
            break;
        done += static_cast<uint32_t>(put);
    }
    if (position_ >= 0)
        position_ += done;
    return done;
}

int32_t BFile::truncate()
{
    if (isOpen()) {
        const int64_t position = currentPosition();
        if (position >= 0)
            (void)::ftruncate(fd_, static_cast<off_t>(position));
    }
    return kOk;
}

uint32_t BFile::writeString(const char* text)
{
    // A buffer of the call's own keeps concurrent writers apart.
    std::array<char, kMaxStringLength + 1> buffer{};
    const std::size_t length = text ? ::strnlen(text, kMaxStringLength) : 0;
    if (length > 0)
        std::memcpy(buffer.data(), text, length);
    buffer[length] = '\0';
    const auto written = static_cast<uint32_t>(length + 1);
    write(buffer.data(), written);
    return written;
}

uint32_t BFile::countLines(uint32_t from)
{
    if (!isOpen())
        return 0;
    constexpr uint32_t kPiece = 1024;
    constexpr uint32_t kLimit = 0x7FFFFFF;
    const uint32_t position = tell();
    seekTo(from);
    std::array<uint8_t, kPiece> piece{};
    uint32_t lines = 0;
    uint32_t total = 0;
    while (total < kLimit) {
        const uint32_t got = read(piece.data(), kPiece);
        lines += static_cast<uint32_t>(std::count(piece.begin(), piece.begin() + got, uint8_t{0x0A}));
        total += got;
        if (got < kPiece)
            break;
    }
    seekTo(position);
    return lines;
}

bool BFile::copyFrom(BFile& source, uint32_t count)
{
    if (!isOpen() || !source.isOpen())
        return false;
    const uint32_t pieceSize = count <= 1024 ? 1024u : 524288u;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[pieceSize]);
    if (!buffer)
        return false;
    uint32_t remaining = count;
    while (remaining > 0) {
        const uint32_t piece = std::min(pieceSize, remaining);
        const uint32_t got = source.read(buffer.get(), piece);
        if (got != piece)
            return false;
        if (write(buffer.get(), got) != got)
            return false;
        remaining -= got;
    }
    return true;
}

// ------------------------------------------------------------------ mapping

uint32_t BFile::mappingGranularity()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<uint32_t>(page) : 4096u;
}

int32_t BFile::createMapping()
{
    if (!isOpen())
        return kSystemFailure;
    if (mappingFd_ >= 0)
        return kAlreadyOpen;
    // A mapping of nothing is refused, as the views could not be made.
    if (size() == 0)
        return kSystemFailure;
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return kSystemFailure;
    mappingFd_ = fd;
    mappingEnd_ = itemEnd_;
    return kOk;
}

const void* BFile::mapView(uint32_t offset, uint32_t length, uint32_t* viewOffset, uint32_t* viewLength, bool lock)
{
    if (mappingFd_ < 0)
        return nullptr;
    struct stat info {};
    if (::fstat(mappingFd_, &info) != 0)
        return nullptr;
    const uint64_t end = std::min(static_cast<uint64_t>(info.st_size), mappingEnd_);
    const uint64_t granularity = mappingGranularity();
    const uint64_t start = offset - offset % granularity;
    uint64_t span = static_cast<uint64_t>(length) + (offset - start);
    if (start + span > end)
        span = end > start ? end - start : 0;
    if (span == 0)
        return nullptr;
    void* base = ::mmap(nullptr, span, PROT_READ, MAP_SHARED, mappingFd_, static_cast<off_t>(start));
    if (base == MAP_FAILED)
        return nullptr;
    const bool locked = lock && lockMemory(base, span);
    views_.push_back({base, static_cast<std::size_t>(span), locked});
    ++mappedViews_;
    if (viewOffset)
        *viewOffset = static_cast<uint32_t>(start);
    if (viewLength)
        *viewLength = static_cast<uint32_t>(span);
    return base;
}

int32_t BFile::unmapView(const void* view)
{
    if (mappingFd_ < 0 || !view)
        return kSystemFailure;
    const auto found = std::find_if(views_.begin(), views_.end(), [view](const View& v) { return v.base == view; });
    if (found == views_.end())
        return kSystemFailure;
    if (mappedViews_ > 0)
        --mappedViews_;
    const View taken = *found;
    views_.erase(found);
    if (taken.locked)
        unlockMemory(taken.base, taken.length);
    return ::munmap(taken.base, taken.length) == 0 ? kOk : kSystemFailure;
}

int32_t BFile::closeMapping()
{
    if (mappingFd_ < 0)
        return kSystemFailure;
    ::close(mappingFd_);
    mappingFd_ = -1;
    mappingEnd_ = kNoItemEnd;
    return kOk;
}
