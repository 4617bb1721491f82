#pragma once
// The storage of one file on disk, through a stdio file.

#include "varave/gp/file_name.h"
#include "varave/gp/storage.h"

#include <cstdint>
#include <cstdio>

namespace QV::GP {

// Lock kinds for FileStorage::open.
enum FileLockKind : int32_t {
    kLockNone = 0,
    kLockTryExclusive = 1, // fail at once when another open file holds it
    kLockExclusive = 2,    // wait for it
};

// How many of the bytes of a write the disk takes, asked before each write
// of a FileStorage (the file's name, its write position, the length): what
// a full disk or a failing device does to a write. Installed for a test,
// process-wide; null (the default) takes every byte. Any thread; install it
// while no file is written.
using WriteAllowance = uint64_t (*)(const FileName& name, uint64_t offset, uint64_t length);
void setWriteAllowance(WriteAllowance allowance) noexcept;

class FileStorage : public IStorage {
public:
    ~FileStorage() override;
    using IStorage::seek;

    // Closes first when open. Mode 1 reads an existing file; mode 2 needs a
    // file name with a file type (otherwise false and the storage stays
    // closed), creates the file when missing and empties it; mode 3 creates
    // the file when missing and reads and writes it in place. The lock covers
    // the whole file while it is open. Any failure after the mode check
    // leaves kStateError.
    bool open(const FileName& name, int32_t mode, int32_t lockKind);
    // Releases the lock (after flushing) and closes. True when every byte
    // written reached the file; otherwise false, and the state stays
    // kStateError (no file is open any more). Closing a closed storage is
    // true and leaves kStateClosed.
    bool close();
    // Writes the stdio buffers out and refreshes the size; kStateError when
    // no file is open or the buffered bytes could not be written.
    void flush();
    // The size taken at open, or for a storage that writes, the current size
    // with every byte written so far.
    uint64_t getSize();

    // A short read returns what arrived and sets kStateError; a read that
    // hits the end of the file exactly sets kStateEnd.
    uint64_t read(void* buffer, uint64_t length) override;
    // All or nothing: a short write returns 0 and sets kStateError.
    uint64_t write(const void* buffer, uint64_t length) override;
    int64_t position() override;
    // A seek past the end succeeds; reading there fails, writing extends.
    void seek(int64_t offset, int32_t origin) override;

    const FileName& fileName() const { return name_; }
    bool isLocked() const { return locked_; }

private:
    uint64_t currentSize();

    FileName name_;
    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
    bool locked_ = false;
};

} // namespace QV::GP
