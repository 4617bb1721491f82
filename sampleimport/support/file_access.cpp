#include "sampleimport/support/file_access.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/file_system.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvex {

namespace {

constexpr const char* kFileAccessSource = "sampleimport/BasicHeaders";

// Whole-file loads and ranges are sized by a signed 32-bit count.
constexpr int64_t kLargestLoad = INT32_MAX;

void logUnreadable(const std::u16string& path) { WriteLog(path + u" could not be read!"); }

// Random hexadecimal digits for the names of new files.
std::string hexDigits(uint32_t value, int digits)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kHex[value & 0xF];
    return text;
}

uint32_t randomStart()
{
    thread_local std::minstd_rand generator { std::random_device {}() };
    return static_cast<uint32_t>(generator());
}

// Creates a new file `folder` + prefix + hex + suffix exclusively, trying
// up to `attempts` numbers from a random one on; the descriptor, or -1.
int createExclusive(const std::string& folder, const std::string& prefix, const std::string& suffix, int digits,
                    uint32_t attempts, mode_t mode, std::string& created)
{
    const uint32_t start = randomStart();
    const uint32_t mask = digits >= 8 ? 0xFFFFFFFFu : (1u << (4 * digits)) - 1;
    for (uint32_t i = 0; i < attempts; ++i) {
        created = folder + prefix + hexDigits((start + i) & mask, digits) + suffix;
        const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    created.clear();
    return -1;
}

// Makes `target` (exact native path) hold what `fill` writes: a new file
// beside it, synced, then renamed over it. The new file is removed on every
// failure, leaving the target as it was.
template <typename Fill>
bool replaceFile(const std::string& target, Fill&& fill)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary;
    const int fd = createExclusive(folder, "." + leaf + ".", ".tmp", 8, 64, 0666, temporary);
    if (fd < 0)
        return false;
    bool ok = fill(fd) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

// Reads `count` bytes from `start` of the file into `bytes` through a
// staging array; the array changes only when all were read.
bool loadRange(const std::u16string& path, ByteArray& bytes, int64_t start, int64_t count)
{
    if (start < 0 || count < -1) {
        AssertFailed(kFileAccessSource, "LoadFile", __LINE__);
        return false;
    }
    const FileHandle handle = OpenFileXKWLarge(path);
    if (handle == kInvalidFileHandle) {
        logUnreadable(path);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(handle, &st) == 0;
    const int64_t size = ok ? static_cast<int64_t>(st.st_size) : 0;
    const int64_t rest = start >= size ? 0 : size - start;
    const int64_t n = count == -1 ? rest : std::min(count, rest);
    ByteArray staging;
    if (ok && n > kLargestLoad) {
        AssertFailed(kFileAccessSource, "LoadFile", __LINE__);
        ok = false;
    }
    if (ok) {
        try {
            staging.SetSize(static_cast<uint64_t>(n));
        } catch (const std::bad_alloc&) {
            AssertFailed(kFileAccessSource, "LoadFile", __LINE__);
            ok = false;
        }
    }
    ok = ok && Get_HANDLE(handle, start, staging);
    CloseFileHandle(handle);
    if (!ok) {
        logUnreadable(path);
        return false;
    }
    bytes = std::move(staging);
    return true;
}

// Opens `path` for reading; -1 when it names no regular file (a folder,
// a named pipe, a socket or a device included). The open does not block:
// opening a named pipe for reading would otherwise wait for a writer that
// may never come, and a folder listing that identifies its files would hang.
int openForReading(const std::u16string& path)
{
    std::string native;
    if (!ResolveForReading(path, native))
        return -1;
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool statForReading(const std::u16string& path, struct stat& st)
{
    std::string native;
    return ResolveForReading(path, native) && ::stat(native.c_str(), &st) == 0;
}

// Seeks to the position and reads up to `count` bytes into `data`; true
// when all arrived.
bool streamRead(std::FILE* stream, int32_t position, void* data, std::size_t count, const char* function)
{
    if (!stream || position < 0 || std::fseek(stream, position, SEEK_SET) != 0) {
        AssertFailed(kFileAccessSource, function, __LINE__);
        return false;
    }
    return std::fread(data, 1, count, stream) == count;
}

} // namespace

std::FILE* OpenFileXKW(const std::u16string& path)
{
    std::string native;
    struct stat st {};
    std::FILE* stream = nullptr;
    if (ResolveForReading(path, native) && ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        stream = std::fopen(native.c_str(), "rbe");
    if (!stream)
        AssertFailed(kFileAccessSource, "OpenFileXKW", __LINE__);
    return stream;
}

std::FILE* OpenFileXKWWrite(const std::u16string& path)
{
    std::string native;
    std::FILE* stream = ToNativePath(path, native) ? std::fopen(native.c_str(), "a+be") : nullptr;
    if (!stream)
        AssertFailed(kFileAccessSource, "OpenFileXKWWrite", __LINE__);
    return stream;
}

FileHandle OpenFileXKWLarge(const std::u16string& path)
{
    const int fd = openForReading(path);
    if (fd < 0)
        AssertFailed(kFileAccessSource, "OpenFileXKWLarge", __LINE__);
    return fd < 0 ? kInvalidFileHandle : fd;
}

void CloseFileHandle(FileHandle handle)
{
    if (handle != kInvalidFileHandle)
        ::close(handle);
}

int64_t FileLen(const std::u16string& path)
{
    const int fd = openForReading(path);
    if (fd < 0) {
        AssertFailed(kFileAccessSource, "FileLen", __LINE__);
        return 0;
    }
    struct stat st {};
    const int64_t size = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    ::close(fd);
    return size;
}

bool Get_HANDLE(FileHandle handle, const int64_t& position, ByteArray& bytes)
{
    if (handle == kInvalidFileHandle || position < 0) {
        AssertFailed(kFileAccessSource, "Get_HANDLE", __LINE__);
        return false;
    }
    if (bytes.empty())
        return true;
    if (ReadAt(handle, position, bytes.data(), bytes.size()) != bytes.size()) {
        AssertFailed(kFileAccessSource, "Get_HANDLE", __LINE__);
        return false;
    }
    return true;
}

int32_t Put_HANDLE(FileHandle handle, const int64_t& position, const ByteArray& bytes)
{
    if (handle == kInvalidFileHandle || position < 0) {
        AssertFailed(kFileAccessSource, "Put_HANDLE", __LINE__);
        return 0;
    }
    if (!WriteAt(handle, position, bytes.data(), bytes.size())) {
        AssertFailed(kFileAccessSource, "Put_HANDLE", __LINE__);
        return 0;
    }
    return 1;
}

bool ReadByteAt(std::FILE* stream, int32_t position, uint8_t& value)
{
    uint8_t byte = 0;
    const bool ok = streamRead(stream, position, &byte, 1, "ReadByteAt");
    value = byte;
    return ok;
}

bool ReadTwoBytesAt(std::FILE* stream, int32_t position, int16_t& value)
{
    std::array<unsigned char, 2> raw {};
    const bool ok = streamRead(stream, position, raw.data(), raw.size(), "ReadTwoBytesAt");
    std::memcpy(&value, raw.data(), raw.size());
    return ok;
}

bool ReadFourBytesAt(std::FILE* stream, int32_t position, int32_t& value)
{
    std::array<unsigned char, 4> raw {};
    const bool ok = streamRead(stream, position, raw.data(), raw.size(), "ReadFourBytesAt");
    std::memcpy(&value, raw.data(), raw.size());
    return ok;
}

bool ReadBytesAt(std::FILE* stream, int32_t position, ByteArray& bytes)
{
    return bytes.empty() || streamRead(stream, position, bytes.data(), bytes.size(), "ReadBytesAt");
}

bool LoadFile(const std::u16string& path, ByteArray& bytes) { return loadRange(path, bytes, 0, -1); }

bool LoadFile(const std::u16string& path, ByteArray& bytes, const int64_t& start, int64_t count)
{
    return loadRange(path, bytes, start, count);
}

bool LoadFile(const std::u16string& path, ByteArray& bytes, const int64_t& start)
{
    return loadRange(path, bytes, start, -1);
}

std::u16string LoadTextFile(const std::u16string& path)
{
    struct stat st {};
    if (!statForReading(path, st) || st.st_size < 1 || st.st_size > kLargestTextFile)
        return {};
    ByteArray bytes;
    if (!LoadFile(path, bytes))
        return {};
    std::u16string text;
    text.reserve(bytes.size());
    for (uint64_t i = 0; i < bytes.size() && bytes.data()[i] != 0; ++i)
        text.push_back(static_cast<char16_t>(bytes.data()[i]));
    return text;
}

bool HasFreeSpace(const std::u16string& path, uint64_t count)
{
    const std::optional<uint64_t> available = FreeBytesAt(RemovePathSeparator(GetFolderPart(path)));
    return !available || *available >= count;
}

int32_t SaveFile(const std::u16string& path, const ByteArray& bytes)
{
    if (!HasFreeSpace(path, bytes.size()))
        return kNotWritten;
    std::FILE* stream = OpenFileXKWWrite(path);
    if (!stream)
        return kNotWritten;
    bool written = !bytes.empty() && std::fwrite(bytes.data(), bytes.size(), 1, stream) == 1;
    written = std::fclose(stream) == 0 && written;
    return written ? kWritten : kNotWritten;
}

int32_t SaveFileStr(const std::u16string& path, const std::u16string& text)
{
    if (!HasFreeSpace(path, text.size()))
        return kNotWritten;
    std::FILE* stream = OpenFileXKWWrite(path);
    if (!stream)
        return kNotWritten;
    const std::string bytes = NarrowText(text);
    bool written = std::fputs(bytes.c_str(), stream) >= 0;
    written = std::fclose(stream) == 0 && written;
    return written ? kWritten : kNotWritten;
}

int32_t SaveFileReplace(const std::u16string& path, const ByteArray& bytes)
{
    std::string native;
    if (!HasFreeSpace(path, bytes.size()) || !ToNativePath(path, native))
        return kNotWritten;
    const bool replaced = replaceFile(native, [&](int fd) { return WriteAt(fd, -1, bytes.data(), bytes.size()); });
    if (!replaced)
        AssertFailed(kFileAccessSource, "SaveFileReplace", __LINE__);
    return replaced && !bytes.empty() ? kWritten : kNotWritten;
}

int32_t SaveFileBlocksReplace(const std::u16string& path, std::initializer_list<const ByteArray*> blocks)
{
    uint64_t total = 0;
    for (const ByteArray* block : blocks)
        total += block ? block->size() : 0;
    std::string native;
    if (!HasFreeSpace(path, total) || !ToNativePath(path, native))
        return kNotWritten;
    const bool replaced = replaceFile(native, [&](int fd) {
        for (const ByteArray* block : blocks) {
            if (block && !block->empty() && !WriteAt(fd, -1, block->data(), block->size()))
                return false;
        }
        return true;
    });
    if (!replaced)
        AssertFailed(kFileAccessSource, "SaveFileBlocksReplace", __LINE__);
    return replaced ? kWritten : kNotWritten;
}

bool FileExists(const std::u16string& path)
{
    struct stat st {};
    return statForReading(path, st);
}

int32_t GetFileAttrib(const std::u16string& path)
{
    struct stat st {};
    if (!statForReading(path, st))
        return 0;
    int32_t attributes = S_ISDIR(st.st_mode) ? kAttributeFolder : kAttributeArchive;
    if ((st.st_mode & S_IWUSR) == 0)
        attributes |= kAttributeReadOnly;
    return attributes;
}

bool IsFolder(const std::u16string& path) { return (GetFileAttrib(path) & kAttributeFolder) != 0; }

bool CopyFileTo(const std::u16string& source, const std::u16string& target)
{
    std::string native;
    const int in = openForReading(source);
    if (in < 0 || !ToNativePath(target, native)) {
        if (in >= 0)
            ::close(in);
        AssertFailed(kFileAccessSource, "CopyFileTo", __LINE__);
        return false;
    }
    struct stat st {};
    const bool copied = ::fstat(in, &st) == 0 && replaceFile(native, [&](int out) {
        std::array<unsigned char, 1 << 16> buffer;
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                return ::fchmod(out, st.st_mode & 07777) == 0;
            if (!WriteAt(out, -1, buffer.data(), static_cast<uint64_t>(n)))
                return false;
        }
    });
    ::close(in);
    return copied;
}

bool RemoveFolder(const std::u16string& path)
{
    std::string native;
    return ToNativePath(path, native) && ::rmdir(native.c_str()) == 0;
}

bool KillFile(const std::u16string& path)
{
    std::string native;
    return ToNativePath(path, native) && ::unlink(native.c_str()) == 0;
}

std::u16string GetTempFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return AddPathSeparator(FromNativePath(folder && *folder ? folder : "/tmp"));
}

std::u16string MakeTempFileName()
{
    std::string folder;
    if (!ToNativePath(GetTempFolder(), folder))
        return {};
    std::string created;
    const int fd = createExclusive(folder, "wqt", ".tmp", 4, 0x10000, 0600, created);
    if (fd < 0) {
        AssertFailed(kFileAccessSource, "MakeTempFileName", __LINE__);
        return {};
    }
    ::close(fd);
    return FromNativePath(created);
}

std::u16string GetCurrentFolder()
{
    std::string buffer(256, '\0');
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::strlen(buffer.c_str()));
    return FromNativePath(buffer);
}

int32_t LoadResourceFork(const std::u16string&, ByteArray&)
{
    AssertFailed(kFileAccessSource, "LoadResourceFork", __LINE__);
    return 1;
}

} // namespace morvex
