#pragma once
// Storages that turn one zlib stream (zlib wrapper, default window) held in an
// inner storage into plain bytes, or plain bytes into such a stream.
//
// A zlib stream cannot be entered in the middle, so these storages seek by
// decompressing: forward by reading and discarding, backward by going back to
// the stream's start first. One thread uses a storage at a time.

#include "varave/gp/storage.h"

#include <cstdint>
#include <memory>

namespace QV::GP {

// A storage that can only move by reading: rewind() returns it to position 0,
// and a seek reads and discards bytes from there or from the current position.
class EmulatedSeekingStorage : public IStorage {
public:
    static constexpr uint64_t kSkipPiece = 102400;

    using IStorage::seek;

    // Back to position 0 of the plain bytes.
    virtual void rewind() = 0;

    // Origin 0 (from the start) or 1 (relative); origin 2 cannot be served and
    // sets kStateError. A relative seek on a storage that is not readable
    // (state other than 1 or 2) is ignored. A short read while skipping sets
    // kStateError.
    void seek(int64_t offset, int32_t origin) override;

protected:
    // The target of a seek, or -1 when the seek is to be ignored.
    int64_t seekTarget(int64_t offset, int32_t origin);
    // Reads and discards count bytes in pieces of at most kSkipPiece bytes.
    bool skip(uint64_t count);

private:
    // Each storage has its own: two storages skipping on two threads never
    // share a buffer.
    std::unique_ptr<uint8_t[]> scratch_;
};

class ZLibStorage : public EmulatedSeekingStorage {
public:
    static constexpr uint32_t kBufferSize = 32768;

    ZLibStorage();
    ~ZLibStorage() override;
    using EmulatedSeekingStorage::seek;

    // Binds the inner storage (not owned) at its current position, which
    // becomes the start of the compressed data, and takes its mode: the read
    // bit prepares decompression, the write bit compression. expectedSize (0 =
    // unknown) lets a read of exactly that many bytes from position 0 finish
    // the stream in one call. False (state 3, mode 0) when zlib cannot be set up.
    bool open(IStorage* inner, uint64_t expectedSize);
    // Ends a pending inflate stream and finishes a pending deflate stream (its
    // last bytes go to the inner storage), then unbinds the inner storage.
    void close();

    // Compression level for the next open, 0 to 9 (default 9).
    void setLevel(int32_t level) { level_ = level; }
    int32_t level() const { return level_; }

    // A null buffer with length 0 ends a pending inflate stream. A damaged or
    // truncated stream sets kStateError and returns 0; at the end of the
    // stream the count comes back short and the state stays as it was.
    uint64_t read(void* buffer, uint64_t length) override;
    // A null buffer with length 0 finishes the stream. All or nothing: any
    // zlib failure or short inner write sets kStateError and returns 0.
    uint64_t write(const void* buffer, uint64_t length) override;
    // The position in the plain bytes, or -1 when closed.
    int64_t position() override;
    // Finishes pending streams first. A storage that only writes cannot move:
    // a seek to any other position sets kStateError.
    void seek(int64_t offset, int32_t origin) override;
    void rewind() override;

private:
    struct Inflater;
    struct Deflater;

    std::unique_ptr<Inflater> inflater_;
    std::unique_ptr<Deflater> deflater_;
    IStorage* inner_ = nullptr;
    uint64_t expected_ = 0;
    uint64_t position_ = 0;
    int64_t start_ = 0;
    bool inflatePending_ = false;
    bool deflatePending_ = false;
    int32_t level_ = 9;
};

} // namespace QV::GP
