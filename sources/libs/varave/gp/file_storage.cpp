#include "varave/gp/file_storage.h"

#include "varave/gp/file_system.h"

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QV::GP {

FileStorage::~FileStorage()
{
    close();
}

bool FileStorage::open(const FileName& name, int32_t mode, int32_t lockKind)
{
    close();
    if (mode != kModeRead && mode != kModeWrite && mode != kModeReadWrite)
        return false;
    if (mode == kModeWrite && (name.kind() != FileName::kFile || !name.fileType()))
        return false;
    if (mode & kModeWrite)
        createEmptyFile(name);

    std::string path;
    if (diskPathOf(name, path)) {
        // Write mode empties the file only once the lock is held, so that a
        // second writer never wipes a file another storage has locked.
        const int flags = mode == kModeRead ? O_RDONLY : O_RDWR;
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        struct stat st {};
        // A folder opens for reading here, but it is no file to read.
        if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
            ::close(fd);
        } else if (fd >= 0) {
            file_ = ::fdopen(fd, mode == kModeRead ? "rb" : "r+b");
            if (!file_)
                ::close(fd);
        }
    }
    bool ok = file_ != nullptr;
    if (ok && lockKind == kLockTryExclusive)
        ok = tryLockFileExclusive(file_);
    else if (ok && lockKind == kLockExclusive)
        ok = lockFileExclusive(file_);
    if (ok && mode == kModeWrite)
        ok = ::ftruncate(::fileno(file_), 0) == 0;
    if (!ok) {
        if (file_)
            std::fclose(file_);
        file_ = nullptr;
        state_ = kStateError;
        return false;
    }
    mode_ = mode;
    state_ = kStateOk;
    locked_ = lockKind != kLockNone;
    name_ = name;
    size_ = currentSize();
    return true;
}

bool FileStorage::close()
{
    bool ok = true;
    if (file_) {
        if (locked_) {
            ok = std::fflush(file_) == 0;
            unlockFile(file_);
        }
        // Buffered bytes are written here at the latest: a device that fills
        // up now must not pass for a complete file.
        ok = std::fclose(file_) == 0 && ok;
    }
    file_ = nullptr;
    mode_ = kModeNone;
    state_ = ok ? kStateClosed : kStateError;
    size_ = 0;
    name_.clear();
    locked_ = false;
    return ok;
}

uint64_t FileStorage::currentSize()
{
    struct stat st {};
    if (!file_ || ::fstat(::fileno(file_), &st) != 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

void FileStorage::flush()
{
    if (!file_) {
        state_ = kStateError;
        return;
    }
    // Buffered bytes reach the disk only here: a device that is full shows
    // it now, and callers that check the state after flushing must see it.
    if (std::fflush(file_) != 0)
        state_ = kStateError;
    size_ = currentSize();
}

uint64_t FileStorage::getSize()
{
    if (file_ && (mode_ & kModeWrite)) {
        // Bytes still in the stdio buffer are part of the file's size.
        std::fflush(file_);
        size_ = currentSize();
    }
    return size_;
}

uint64_t FileStorage::read(void* buffer, uint64_t length)
{
    if (!canTransfer() || !file_)
        return 0;
    const size_t got = std::fread(buffer, 1, length, file_);
    if (got < length)
        state_ = kStateError;
    else if (std::feof(file_))
        state_ = kStateEnd;
    return got;
}

namespace {

std::atomic<WriteAllowance> writeAllowance{nullptr};

} // namespace

void setWriteAllowance(WriteAllowance allowance) noexcept
{
    writeAllowance.store(allowance, std::memory_order_release);
}

uint64_t FileStorage::write(const void* buffer, uint64_t length)
{
    if (!canTransfer() || !file_)
        return 0;
    if (const WriteAllowance allowance = writeAllowance.load(std::memory_order_acquire)) {
        const off_t at = ::ftello(file_);
        const uint64_t taken = allowance(name_, at < 0 ? 0 : uint64_t(at), length);
        if (taken < length) {
            // The bytes the disk took are in the file, as after a real
            // short write.
            std::fwrite(buffer, 1, taken, file_);
            std::fflush(file_);
            state_ = kStateError;
            return 0;
        }
    }
    if (std::fwrite(buffer, 1, length, file_) != length) {
        state_ = kStateError;
        return 0;
    }
    state_ = kStateOk;
    return length;
}

int64_t FileStorage::position()
{
    if (!file_)
        return -1;
    const int64_t p = ::ftello(file_);
    if (p < 0)
        state_ = kStateError;
    return p;
}

void FileStorage::seek(int64_t offset, int32_t origin)
{
    if (!file_)
        return;
    if (origin == kSeekCurrent && !canTransfer())
        return;
    int whence;
    switch (origin) {
    case kSeekStart:
        whence = SEEK_SET;
        break;
    case kSeekCurrent:
        whence = SEEK_CUR;
        break;
    case kSeekEnd:
        whence = SEEK_END;
        break;
    default:
        return;
    }
    if (::fseeko(file_, static_cast<off_t>(offset), whence) != 0) {
        state_ = kStateError;
        return;
    }
    if (!canTransfer())
        state_ = kStateOk;
}

} // namespace QV::GP
