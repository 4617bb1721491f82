#include "engine/files/file_compressed.h"

#include <zlib.h>

#include <cstring>
#include <new>

namespace {

constexpr int kLevel = 1;

// Deflate output is staged here and written out before write returns, so one
// buffer per thread serves every compressed file of that thread.
uint8_t* outputBuffer()
{
    thread_local std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[BFileCompressed::kPieceSize]);
    return buffer.get();
}

} // namespace

struct BFileCompressed::Streams {
    z_stream deflater{};
    z_stream inflater{};
    bool ready = false;
    // Deflate's state (its window, hash chains and pending output, some
    // 256 KiB) is set up by the first write: a file that is only read, as
    // every load reads its instruments, never touches it.
    bool deflating = false;
    // Raw bytes read ahead for inflate; what inflate has not consumed stays
    // here for this file's next read.
    uint8_t input[kPieceSize];
};

BFileCompressed::BFileCompressed() = default;

BFileCompressed::~BFileCompressed()
{
    // Qualified: the derived memory part is gone by now, so only the disk
    // side can still be open.
    BFileCompressed::close();
    if (streams_ && streams_->ready)
        endStreams();
}

void BFileCompressed::endStreams()
{
    Streams& s = *streams_;
    if (s.deflating)
        deflateEnd(&s.deflater);
    inflateEnd(&s.inflater);
    s.deflating = false;
    s.ready = false;
}

bool BFileCompressed::initStreams(bool writeMode)
{
    if (!streams_) {
        streams_.reset(new (std::nothrow) Streams);
        if (!streams_)
            return false;
    }
    Streams& s = *streams_;
    if (s.ready)
        endStreams();
    s.deflater = z_stream{};
    s.inflater = z_stream{};
    if (inflateInit(&s.inflater) != Z_OK)
        return false;
    s.inflater.next_in = s.input;
    s.inflater.avail_in = 0;
    s.ready = true;
    writeMode_ = writeMode;
    written_ = false;
    writeFailed_ = false;
    return true;
}

void BFileCompressed::finishStreams()
{
    if (!streams_ || !streams_->ready)
        return;
    Streams& s = *streams_;
    uint8_t* out = outputBuffer();
    if (written_ && s.deflating && out) {
        written_ = false;
        static const uint8_t kNoInput = 0;
        if (!s.deflater.next_in) {
            s.deflater.next_in = const_cast<uint8_t*>(&kNoInput);
            s.deflater.avail_in = 0;
        }
        int rc = Z_OK;
        do {
            s.deflater.next_out = out;
            s.deflater.avail_out = kPieceSize;
            rc = deflate(&s.deflater, Z_FINISH);
            if (rc != Z_OK && rc != Z_STREAM_END)
                break;
            const uint32_t produced = kPieceSize - s.deflater.avail_out;
            if (produced > 0 && writeRaw(out, produced) != produced)
                break;
        } while (rc != Z_STREAM_END);
    }
    written_ = false;
    endStreams();
}

int32_t BFileCompressed::open(const BPath& path, bool write, bool create, uint32_t typeCode, uint32_t* outSize,
                              uint32_t* outSecond)
{
    // Checked before zlib is touched: the streams may belong to the open file.
    if (isOpen())
        return kAlreadyOpen;
    if (!initStreams(write))
        return kSystemFailure;
    const int32_t result = BFile::open(path, write, create, typeCode, outSize, outSecond);
    if (!isOpen()) {
        // Nothing was opened (a failure, or a path kind that opens nothing):
        // no close will come to release zlib.
        endStreams();
    }
    return result;
}

void BFileCompressed::close()
{
    if (!BFileCompressed::isOpen())
        return;
    finishStreams();
    BFile::close();
}

uint32_t BFileCompressed::read(void* buffer, uint32_t count)
{
    if (!isOpen() || !streams_ || !streams_->ready || !buffer || count == 0)
        return 0;
    z_stream& in = streams_->inflater;
    in.next_out = static_cast<Bytef*>(buffer);
    in.avail_out = count;
    int rc = Z_OK;
    do {
        if (in.avail_in == 0) {
            in.next_in = streams_->input;
            in.avail_in = readRaw(streams_->input, kPieceSize);
        }
        rc = inflate(&in, Z_NO_FLUSH);
    } while (rc == Z_OK && in.avail_out > 0);
    return count - in.avail_out;
}

uint32_t BFileCompressed::write(const void* buffer, uint32_t count)
{
    if (!isOpen() || !writeMode_ || count == 0 || !buffer || !streams_ || !streams_->ready || writeFailed_)
        return 0;
    uint8_t* out = outputBuffer();
    if (!out)
        return 0;
    if (!streams_->deflating) {
        if (deflateInit(&streams_->deflater, kLevel) != Z_OK)
            return 0;
        streams_->deflating = true;
    }
    written_ = true;
    z_stream& s = streams_->deflater;
    s.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    s.avail_in = count;
    int rc = Z_OK;
    do {
        s.next_out = out;
        s.avail_out = kPieceSize;
        rc = deflate(&s, Z_NO_FLUSH);
        const uint32_t produced = kPieceSize - s.avail_out;
        if (produced > 0 && writeRaw(out, produced) != produced) {
            // The compressed output is lost: the input was consumed but is
            // not in the file, so nothing of it counts as written.
            writeFailed_ = true;
            return 0;
        }
    } while (rc == Z_OK && s.avail_out == 0);
    return count - s.avail_in;
}

uint32_t BFileCompressed::countLines(uint32_t from)
{
    if (!isOpen())
        return 0;
    const uint32_t lines = BFile::countLines(from);
    finishStreams();
    initStreams(writeMode_);
    return lines;
}

// ------------------------------------------------------------------ memory

BFileCompressedMem::~BFileCompressedMem() { BFileCompressedMem::close(); }

int32_t BFileCompressedMem::setBuffer(const void* bytes, uint32_t count, bool writeMode)
{
    close();
    if (!initStreams(writeMode))
        return kSystemFailure;
    const int32_t result = memory_.setBuffer(bytes, count, writeMode);
    if (result != kOk)
        finishStreams();
    return result;
}

void BFileCompressedMem::close()
{
    if (!memory_.isOpen())
        return;
    finishStreams();
    memory_.close();
}
