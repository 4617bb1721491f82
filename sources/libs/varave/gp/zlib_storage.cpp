/*
 * Compresses and decompresses a zlib stream on its way to and from an inner storage, and emulates
 * seeking by reading bytes and dropping them. The inner storage's mode decides at open whether an
 * inflater, a deflater or both are set up; read then pulls compressed input from the inner storage
 * and write pushes deflated output to it. Positions count uncompressed bytes. The end of a
 * compressed stream is written only by write(nullptr, 0), which close and seek call while data is
 * pending, so the inner storage must stay valid until close or destruction.
 */
#include "varave/gp/zlib_storage.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

namespace QV::GP {

// ------------------------------------------------------------ emulated seek

int64_t EmulatedSeekingStorage::seekTarget(int64_t offset, int32_t origin)
{
    if (origin == kSeekCurrent && !canTransfer())
        return -1;
    if (origin == kSeekEnd) {
        markError();
        return -1;
    }
    const int64_t here = position();
    if (origin == kSeekStart)
        return offset;
    if (origin == kSeekCurrent)
        return here + offset;
    return here;
}

// Moves forward through the derived class's own read, which advances the position. A short read
// marks an error, so a target past the end of the data fails.
bool EmulatedSeekingStorage::skip(uint64_t count)
{
    if (count == 0)
        return true;
    if (!scratch_)
        scratch_.reset(new (std::nothrow) uint8_t[kSkipPiece]);
    if (!scratch_) {
        markError();
        return false;
    }
    while (count > 0) {
        const uint64_t piece = std::min<uint64_t>(count, kSkipPiece);
        if (read(scratch_.get(), piece) != piece) {
            markError();
            return false;
        }
        count -= piece;
    }
    return true;
}

void EmulatedSeekingStorage::seek(int64_t offset, int32_t origin)
{
    const int64_t target = seekTarget(offset, origin);
    if (target < 0) {
        // A relative seek refused because nothing can be transferred leaves the state alone; other
        // negative targets are errors.
        if (origin != kSeekCurrent || canTransfer())
            markError();
        return;
    }
    const int64_t here = position();
    // Data can only be read forward. From position 100, a seek to 130 drops 30 bytes, while a seek
    // to 40 rewinds and reads 40 bytes again.
    if (target < here) {
        rewind();
        skip(uint64_t(target));
    } else {
        skip(uint64_t(target - here));
    }
}

// ------------------------------------------------------------ zlib storage

// The stream record and its buffer live in one allocation, as zlib's records
// are only useful together with their window.
struct ZLibStorage::Inflater {
    // Zeroed because inflateInit reads the allocator and input fields; null allocators select
    // zlib's own. The record stays at one heap address, since next_in points into the input array
    // beside it.
    z_stream stream{};
    uint8_t input[kBufferSize];
};

struct ZLibStorage::Deflater {
    z_stream stream{};
    // Holds compressed bytes for one deflate pass only; write hands them on before the next pass
    // reuses the space.
    uint8_t output[kBufferSize];
};

ZLibStorage::ZLibStorage() = default;

ZLibStorage::~ZLibStorage()
{
    close();
}

bool ZLibStorage::open(IStorage* inner, uint64_t expectedSize)
{
    // Ends an earlier stream into its own inner storage before that pointer is replaced.
    close();
    if (!inner) {
        state_ = kStateError;
        return false;
    }
    inner_ = inner;
    expected_ = expectedSize;
    position_ = 0;
    // The compressed stream may begin behind other data: with the inner storage at 12, rewind
    // returns to 12, not 0. A negative position counts as 0.
    start_ = std::max<int64_t>(inner->position(), 0);
    mode_ = inner->mode();
    const int level = std::clamp(level_, 0, 9);
    if (mode_ & kModeRead) {
        inflater_.reset(new (std::nothrow) Inflater);
        if (!inflater_ || inflateInit(&inflater_->stream) != Z_OK) {
            inflater_.reset();
            inner_ = nullptr;
            mode_ = kModeNone;
            state_ = kStateError;
            return false;
        }
    }
    if (mode_ & kModeWrite) {
        deflater_.reset(new (std::nothrow) Deflater);
        if (!deflater_ || deflateInit(&deflater_->stream, level) != Z_OK) {
            deflater_.reset();
            // In a read and write mode the inflater is already initialised, and deleting the
            // record alone would not release the memory zlib allocated for it.
            if (inflater_)
                inflateEnd(&inflater_->stream);
            inflater_.reset();
            inner_ = nullptr;
            mode_ = kModeNone;
            state_ = kStateError;
            return false;
        }
    }
    state_ = kStateOk;
    return true;
}

void ZLibStorage::close()
{
    if (inflater_) {
        if (inflatePending_)
            read(nullptr, 0);
        inflateEnd(&inflater_->stream);
        inflater_.reset();
    }
    if (deflater_) {
        // Must come before deflateEnd and before inner_ is cleared, as it writes the last
        // compressed bytes and the checksum.
        if (deflatePending_)
            write(nullptr, 0);
        deflateEnd(&deflater_->stream);
        deflater_.reset();
    }
    inflatePending_ = false;
    deflatePending_ = false;
    inner_ = nullptr;
    expected_ = 0;
    position_ = 0;
    mode_ = kModeNone;
    state_ = kStateClosed;
}

uint64_t ZLibStorage::read(void* buffer, uint64_t length)
{
    if (!canTransfer() || !inner_ || !inflater_)
        return 0;
    z_stream& zs = inflater_->stream;
    if (length == 0) {
        if (buffer)
            return 0;
        // Ending a pending stream: zlib gets no room, so it only settles.
        uint8_t scratch[32];
        zs.next_out = scratch;
        zs.avail_out = 0;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_BUF_ERROR || rc == Z_STREAM_END)
            inflatePending_ = false;
        return 0;
    }
    // Z_FINISH tells zlib the whole output fits in one call. With an expected size of 5000, only a
    // first read of exactly 5000 uses it; an expected size of 0 never does.
    const int flush = (expected_ != 0 && position_ == 0 && length == expected_) ? Z_FINISH : Z_NO_FLUSH;
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t produced = 0;
    bool ended = false;
    // zlib counts in 32 bits; longer requests go in slices.
    while (produced < length && !ended) {
        const uInt slice = uInt(std::min<uint64_t>(length - produced, UINT_MAX));
        zs.next_out = out + produced;
        zs.avail_out = slice;
        for (;;) {
            // Whether this pass asked the inner storage for input and got none.
            bool starved = false;
            // Input left over from an earlier read is used up first; refilling sooner would
            // overwrite compressed bytes not yet inflated.
            if (zs.avail_in == 0) {
                const uint64_t got = inner_->read(inflater_->input, kBufferSize);
                zs.next_in = inflater_->input;
                zs.avail_in = uInt(got);
                starved = got == 0;
            }
            const int rc = inflate(&zs, flush);
            if (rc == Z_OK) {
                inflatePending_ = true;
                if (zs.avail_out == 0)
                    break;
                continue;
            }
            if (rc == Z_STREAM_END) {
                inflatePending_ = false;
                ended = true;
                break;
            }
            // zlib wants more input; an inner storage that has none left
            // means the stream was cut short.
            if (rc == Z_BUF_ERROR && zs.avail_out > 0 && zs.avail_in == 0 && !starved)
                continue;
            state_ = kStateError;
            return 0;
        }
        // At the stream's end the slice may be partly filled: asking for 1000 bytes with 300 left
        // returns 300.
        produced += slice - zs.avail_out;
    }
    position_ += produced;
    return produced;
}

uint64_t ZLibStorage::write(const void* buffer, uint64_t length)
{
    if (!canTransfer() || !inner_ || !deflater_)
        return 0;
    if (length == 0 && buffer)
        return 0;
    const bool finishing = buffer == nullptr && length == 0;
    z_stream& zs = deflater_->stream;
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint64_t consumed = 0;
    // The body runs once even for length 0, which the finishing call relies on.
    do {
        const uInt slice = uInt(std::min<uint64_t>(length - consumed, UINT_MAX));
        zs.next_in = const_cast<Bytef*>(in ? in + consumed : nullptr);
        zs.avail_in = slice;
        for (;;) {
            zs.next_out = deflater_->output;
            zs.avail_out = kBufferSize;
            const int rc = deflate(&zs, finishing ? Z_FINISH : Z_NO_FLUSH);
            // A full window followed by a call with nothing left to do answers
            // Z_BUF_ERROR: that is the end of the work, not a failure.
            const bool idle = rc == Z_BUF_ERROR && !finishing && zs.avail_in == 0 && zs.avail_out == kBufferSize;
            if (!idle && rc != Z_OK && !(finishing && rc == Z_STREAM_END)) {
                state_ = kStateError;
                return 0;
            }
            const uint64_t made = kBufferSize - zs.avail_out;
            if (made > 0 && inner_->write(deflater_->output, made) != made) {
                state_ = kStateError;
                return 0;
            }
            // Room left in the output means zlib has taken the whole slice; a full buffer may mean
            // more is waiting, so another pass follows.
            if (zs.avail_out != 0)
                break;
        }
        consumed += slice;
    } while (consumed < length);
    position_ += length;
    if (finishing)
        deflatePending_ = false;
    else if (length != 0)
        deflatePending_ = true;
    return length;
}

int64_t ZLibStorage::position()
{
    if (state_ == kStateClosed)
        return -1;
    return int64_t(position_);
}

void ZLibStorage::rewind()
{
    if (!inner_)
        return;
    // inflateReset keeps zlib's memory but starts a new stream. The buffered input belongs to the
    // old place and is dropped, so the next read refills from start_.
    if (inflater_) {
        inflateReset(&inflater_->stream);
        inflater_->stream.next_in = inflater_->input;
        inflater_->stream.avail_in = 0;
        inflater_->stream.avail_out = 0;
        inflatePending_ = false;
    }
    inner_->seek(start_, kSeekStart);
    position_ = 0;
}

void ZLibStorage::seek(int64_t offset, int32_t origin)
{
    if (!inner_)
        return;
    if (origin == kSeekCurrent && !canTransfer())
        return;
    // Pending streams are settled before anything moves. Neither call changes position_, so a
    // relative target still counts from the right place.
    if (inflatePending_)
        read(nullptr, 0);
    if (deflatePending_)
        write(nullptr, 0);
    if (origin == kSeekEnd) {
        state_ = kStateError;
        return;
    }
    const int64_t target = origin == kSeekStart ? offset : origin == kSeekCurrent ? int64_t(position_) + offset
                                                                                  : int64_t(position_);
    if (target < 0) {
        state_ = kStateError;
        return;
    }
    // Without reading there is nothing to skip over: after 500 bytes written, a seek to 500 is
    // accepted and one to 400 is an error.
    if (!(mode_ & kModeRead)) {
        if (uint64_t(target) != position_)
            state_ = kStateError;
        return;
    }
    EmulatedSeekingStorage::seek(target, kSeekStart);
    position_ = uint64_t(target);
}

} // namespace QV::GP
