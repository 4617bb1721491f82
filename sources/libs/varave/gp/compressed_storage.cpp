/*
 * Turns a sequence of separately stored, optionally zlib-compressed chunks into one continuous run
 * of uncompressed bytes. Data passes through a stack: the chunk storage (zlib or plain) works on a
 * range of the inner storage, and the range starts right after the chunk's header. Reading parses
 * a header, opens that stack, and moves to the next header when the chunk's bytes are used up.
 * Writing puts down an empty header first and fills it in once the sizes are known, so a written
 * chunk must be finished before the inner storage is moved or released. The position counts
 * uncompressed bytes, while header positions count bytes of the inner storage.
 */
#include "varave/gp/compressed_storage.h"

#include "varave/gp/zlib_storage.h"

#include <algorithm>
#include <cstring>

namespace QV::GP {

namespace {

constexpr char kDocumentMarker[] = "#QV#CS#Document#";
constexpr uint32_t kMarkerSize = 16;
// Inner positions are kept in 32 bits by the format.
constexpr int64_t kLargestPosition = INT32_MAX;

uint32_t swap32(uint32_t v)
{
    return __builtin_bswap32(v);
}

uint32_t loadLE(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The tag of a block and the byte order its bytes reveal; false for bytes
// that are no tag of this format.
bool decodeTag(const uint8_t* bytes, uint32_t& tag, int32_t& order)
{
    // The bytes are joined most significant first, whatever the host. A file that starts with the
    // letters d, a, t, a matches directly and is big-endian (2); one that starts with a, t, a, d
    // matches after the swap and is little-endian (1).
    const uint32_t asBig = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    for (uint32_t known : {kDocumentTag, kChunkTagData, kOldChunkTag}) {
        if (asBig == known) {
            tag = known;
            order = 2;
            return true;
        }
        if (swap32(asBig) == known) {
            tag = known;
            order = 1;
            return true;
        }
    }
    return false;
}

} // namespace

CompressedStorage::CompressedStorage(uint32_t /*readBufferSize*/) {}

CompressedStorage::~CompressedStorage()
{
    close();
}

// Swapping is its own inverse, so the same call converts from the file's order when reading and to
// it when writing.
uint32_t CompressedStorage::order32(uint32_t v) const
{
    return byteOrder_ == 2 ? swap32(v) : v;
}

// Also fails without an inner storage, because the position is then -1. Every failure sets the
// error state, so callers can simply return.
bool CompressedStorage::innerPosition(int64_t& at)
{
    at = inner_ ? inner_->position() : -1;
    // Beyond 2 GiB the format's positions no longer hold: refuse rather than
    // write or follow a wrapped position.
    if (at < 0 || at > kLargestPosition) {
        markError();
        return false;
    }
    return true;
}

bool CompressedStorage::open(IStorage* inner, const std::string& documentType, uint32_t version, bool ownsInner)
{
    close();
    if (!inner)
        return false;
    inner_ = inner;
    ownsInner_ = ownsInner;
    // The record is 60 bytes: tag at 0, type at 4, marker at 8, document type at 24, version at
    // 56. It stays in memory order here, and beginWriteChunk converts the integers. When reading,
    // a document header found in the file replaces it; a document that starts directly with a
    // chunk leaves these expected values in place for checkHeader.
    std::memset(fileHeader_, 0, sizeof fileHeader_);
    const uint32_t tag = kDocumentTag;
    const uint32_t type = 2;
    std::memcpy(fileHeader_, &tag, 4);
    std::memcpy(fileHeader_ + 4, &type, 4);
    std::memcpy(fileHeader_ + 8, kDocumentMarker, kMarkerSize);
    // Zero-filled because checkHeader compares all 32 bytes; a shorter type must be padded the
    // same way on both sides.
    std::memset(expectedType_, 0, sizeof expectedType_);
    std::memcpy(expectedType_, documentType.data(), std::min<size_t>(documentType.size(), kDocumentTypeSize));
    std::memcpy(fileHeader_ + 24, expectedType_, kDocumentTypeSize);
    std::memcpy(fileHeader_ + 56, &version, 4);
    expectedVersion_ = version;
    writeCodec_ = kCodecZLib;
    // Mode and state are taken once, here. Later changes of the inner storage's state are not
    // copied by themselves.
    mode_ = inner->mode();
    state_ = inner->state();
    return true;
}

bool CompressedStorage::close()
{
    // Must come first: completing the chunk seeks and writes in the inner storage, which is let go
    // below. A failure is only remembered, so that the rest is still released and reset.
    const bool finished = !chunkOpenWrite_ || finishWriteChunk();
    closeChunkStorage();
    if (ownsInner_)
        delete inner_;
    inner_ = nullptr;
    ownsInner_ = false;
    chunkOpenWrite_ = false;
    chunkOpenRead_ = false;
    headerDone_ = false;
    firstChunkSeen_ = false;
    headerPosition_ = 0;
    headerSize_ = kChunkHeaderSize;
    chunkStart_ = 0;
    chunkRecord_ = ChunkRecord{};
    writeCodec_ = kCodecNone;
    written_ = 0;
    position_ = 0;
    // Back to little-endian, which is therefore the order of a new document.
    byteOrder_ = 1;
    mode_ = kModeNone;
    state_ = kStateClosed;
    return finished;
}

int64_t CompressedStorage::position()
{
    return state_ == kStateClosed ? -1 : int64_t(position_);
}

// ------------------------------------------------------------ chunks

bool CompressedStorage::readChunkHeader()
{
    headerRefused_ = false;
    if (!inner_ || !(inner_->mode() & kModeRead))
        return false;
    // Past the first byte of a header, every failure is damage.
    const auto refuse = [this] {
        headerRefused_ = true;
        return false;
    };
    chunkStart_ = position_;
    int64_t at = 0;
    if (!innerPosition(at))
        return refuse();
    headerPosition_ = at;
    uint8_t head[8];
    const uint64_t got = inner_->read(head, 8);
    // No byte at all is the normal end of the data; 1 to 7 bytes are a header cut short.
    if (got != 8)
        return got == 0 ? false : refuse();
    uint32_t tag = 0;
    int32_t order = 1;
    if (!decodeTag(head, tag, order))
        return refuse();
    byteOrder_ = order;
    if (tag == kDocumentTag) {
        uint8_t rest[kFileHeaderSize - 8];
        if (inner_->read(rest, sizeof rest) != sizeof rest)
            return refuse();
        // The record is kept in memory order.
        const uint32_t type = order32(loadLE(head + 4));
        // The first 8 bytes are already in head, so offset 48 here is offset 56 of the file
        // header, the version.
        const uint32_t version = order32(loadLE(rest + 48));
        std::memcpy(fileHeader_, &tag, 4);
        std::memcpy(fileHeader_ + 4, &type, 4);
        std::memcpy(fileHeader_ + 8, rest, kMarkerSize + kDocumentTypeSize);
        std::memcpy(fileHeader_ + 56, &version, 4);
        headerDone_ = true;
        if (!innerPosition(at))
            return refuse();
        // The chunk header follows the file header, and the end of the chunk is later computed
        // from this position, so it has to move past the 60 bytes.
        headerPosition_ = at;
        const uint64_t next = inner_->read(head, 8);
        // A document header with nothing after it is a document without data.
        if (next == 0)
            return false;
        if (next != 8 || !decodeTag(head, tag, order) || tag == kDocumentTag)
            return refuse();
    }
    firstChunkSeen_ = true;

    ChunkRecord record;
    uint32_t type = order32(loadLE(head + 4));
    if (tag == kOldChunkTag)
        type = 1; // a one-byte type and three unused bytes
    // The older layout has 12 bytes after the first 8, which makes 20; its codec is a single byte,
    // 0 for plain and 1 for zlib. The newer one has 16 more, which makes 24, and names kind and
    // codec in full.
    if (type == 1) {
        uint8_t body[12];
        if (inner_->read(body, sizeof body) != sizeof body)
            return refuse();
        if (body[0] > 1)
            return refuse();
        record.kind = kChunkKindGeneric;
        record.codec = body[0] == 1 ? kCodecZLib : kCodecNone;
        record.storedSize = order32(loadLE(body + 4));
        record.uncompressedSize = order32(loadLE(body + 8));
        headerSize_ = kOldChunkHeaderSize;
    } else if (type == 2) {
        uint8_t body[16];
        if (inner_->read(body, sizeof body) != sizeof body)
            return refuse();
        record.kind = order32(loadLE(body));
        record.codec = order32(loadLE(body + 4));
        record.storedSize = order32(loadLE(body + 8));
        record.uncompressedSize = order32(loadLE(body + 12));
        if (record.codec != kCodecZLib && record.codec != kCodecNone)
            return refuse();
        headerSize_ = kChunkHeaderSize;
    } else {
        return refuse();
    }
    // A stored size of 0 opens an unbounded window: only an empty chunk may
    // have it, or the chunk would read the bytes that follow it.
    if (record.storedSize == 0 && record.uncompressedSize != 0)
        return refuse();
    // Reached only after every check, so a refused header never replaces the record of the chunk
    // before it.
    chunkRecord_ = record;
    chunkOpenRead_ = true;
    return true;
}

bool CompressedStorage::openChunkStorage(bool forWriting)
{
    closeChunkStorage();
    int64_t at = 0;
    if (!innerPosition(at))
        return false;
    // Reading limits the range to the stored size, so a codec cannot run into the next header.
    // When writing, the size is not known yet and 0 leaves the range open-ended.
    if (!range_.open(at, forWriting ? 0 : int64_t(chunkRecord_.storedSize), inner_, false))
        return false;
    if (chunkRecord_.codec == kCodecNone) {
        chunk_ = &range_;
        return true;
    }
    zlib_ = std::make_unique<ZLibStorage>();
    zlib_->setLevel(std::clamp(level_, 0, 9));
    if (!zlib_->open(&range_, forWriting ? 0 : chunkRecord_.uncompressedSize)) {
        zlib_.reset();
        range_.close();
        return false;
    }
    chunk_ = zlib_.get();
    return true;
}

// The zlib storage works on range_, so it is closed and destroyed before the range. Calling this
// with nothing open is normal; openChunkStorage does so each time.
void CompressedStorage::closeChunkStorage()
{
    if (zlib_) {
        zlib_->close();
        zlib_.reset();
    }
    range_.close();
    chunk_ = nullptr;
}

void CompressedStorage::endReadChunk()
{
    closeChunkStorage();
    chunkOpenRead_ = false;
    // zlib may stop before the stream's last bytes (its check value) once it
    // has delivered all the output: the next header starts after them.
    if (inner_)
        inner_->seek(headerPosition_ + headerSize_ + int64_t(chunkRecord_.storedSize), kSeekStart);
}

bool CompressedStorage::beginWriteChunk()
{
    int64_t at = 0;
    if (!innerPosition(at))
        return false;
    if (!headerDone_) {
        uint8_t header[kFileHeaderSize];
        std::memcpy(header, fileHeader_, sizeof header);
        // Only the tag, type and version are integers; the marker and document type are plain
        // bytes and keep their order.
        for (size_t at : {size_t(0), size_t(4), size_t(56)}) {
            const uint32_t v = order32(loadLE(header + at));
            std::memcpy(header + at, &v, 4);
        }
        if (inner_->write(header, sizeof header) != sizeof header)
            return false;
        headerDone_ = true;
    }
    // Asked again because the file header may just have been written: in a new document that
    // starts at 0, the chunk header then lies at 60.
    if (!innerPosition(at))
        return false;
    headerPosition_ = at;
    chunkStart_ = position_;
    // Holds the place of the header until finishWriteChunk knows both sizes.
    const uint8_t zeros[kChunkHeaderSize] = {};
    if (inner_->write(zeros, sizeof zeros) != sizeof zeros)
        return false;
    chunkRecord_ = ChunkRecord{writeKind_, writeCodec_, 0, 0};
    if (!openChunkStorage(true))
        return false;
    chunkOpenWrite_ = true;
    written_ = 0;
    return true;
}

bool CompressedStorage::finishWriteChunk()
{
    bool ok = true;
    if (zlib_) {
        // The empty write and the state check need the zlib storage, which closeChunkStorage
        // destroys.
        zlib_->write(nullptr, 0);
        ok = zlib_->state() == kStateOk || zlib_->state() == kStateEnd;
    }
    closeChunkStorage();
    int64_t end = 0;
    if (!ok || !innerPosition(end) || end < headerPosition_ + int64_t(kChunkHeaderSize)) {
        markError();
        return false;
    }
    // The stored size is what lies between the header and the end: with the header at 60 and the
    // end at 184, it is 184 - 60 - 24 = 100. The six fields fill exactly the 24 bytes reserved by
    // beginWriteChunk.
    uint32_t fields[6] = {kChunkTagData, 2, chunkRecord_.kind, chunkRecord_.codec,
                          uint32_t(end - headerPosition_ - kChunkHeaderSize), uint32_t(written_)};
    for (uint32_t& f : fields)
        f = order32(f);
    inner_->seek(headerPosition_, kSeekStart);
    const bool wrote = inner_->canTransfer() && inner_->write(fields, sizeof fields) == sizeof fields;
    // Back to the end, so that whatever is written next follows the chunk and does not overwrite
    // its data.
    inner_->seek(end, kSeekStart);
    if (!wrote || !inner_->canTransfer()) {
        markError();
        return false;
    }
    chunkOpenWrite_ = false;
    return true;
}

// ------------------------------------------------------------ reading and writing

uint64_t CompressedStorage::read(void* buffer, uint64_t length)
{
    if (!canTransfer() || !inner_)
        return 0;
    if (chunkOpenWrite_ && !finishWriteChunk()) {
        markError();
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t total = 0;
    while (total < length) {
        // A header may already have been read while its storage is not open; then only the storage
        // is opened, since reading another header would take chunk data for one.
        if (!chunkOpenRead_ || !chunk_) {
            if (!chunkOpenRead_ && !readChunkHeader()) {
                if (headerRefused_)
                    markError();
                break;
            }
            if (!openChunkStorage(false)) {
                markError();
                break;
            }
        }
        // For a chunk that starts at 1,000 with 500 bytes, position 1,200 gives 200 done and 300
        // left. An empty chunk has nothing left at once, and the loop goes on to the next header.
        const uint64_t done = position_ - chunkStart_;
        const uint64_t left = chunkRecord_.uncompressedSize > done ? chunkRecord_.uncompressedSize - done : 0;
        if (left == 0) {
            endReadChunk();
            continue;
        }
        // A piece never crosses the end of a chunk; a longer request takes another turn of the
        // loop.
        const uint64_t piece = std::min(left, length - total);
        const uint64_t got = chunk_->read(out + total, piece);
        total += got;
        position_ += got;
        // A codec that fails, or stored bytes that end early, are damage.
        const bool damaged = got < piece && (chunk_->state() == kStateError || inner_->state() == kStateError);
        // Closing the chunk as soon as its last byte is delivered leaves the inner storage at the
        // next header, even if the caller reads no further.
        if (got == left)
            endReadChunk();
        if (got < piece) {
            if (damaged)
                markError();
            break;
        }
    }
    return total;
}

uint64_t CompressedStorage::write(const void* buffer, uint64_t length)
{
    // An empty write returns before a chunk is begun, so it alone creates neither a file header
    // nor a chunk.
    if (!canTransfer() || !inner_ || length == 0)
        return 0;
    if (!chunkOpenWrite_ && !beginWriteChunk()) {
        markError();
        return 0;
    }
    // The uncompressed size is a u32 of the chunk header.
    if (written_ + length > UINT32_MAX || !chunk_) {
        markError();
        return 0;
    }
    const uint64_t got = chunk_->write(buffer, length);
    written_ += got;
    position_ += got;
    if (got < length)
        markError();
    return got;
}

void CompressedStorage::seek(int64_t offset, int32_t origin)
{
    if (origin == kSeekCurrent && !canTransfer())
        return;
    if (!inner_)
        return;
    // The written chunk is completed before origin and target are looked at. Even a seek that
    // moves nothing ends it, and the next write begins a new chunk.
    if (chunkOpenWrite_ && !finishWriteChunk()) {
        markError();
        return;
    }
    const int64_t off = int32_t(offset);
    if (origin == kSeekEnd)
        return;
    const int64_t target = origin == kSeekStart ? off : origin == kSeekCurrent ? int64_t(position_) + off
                                                                               : int64_t(position_);
    if (target == int64_t(position_))
        return;
    if (target < 0) {
        markError();
        return;
    }
    // The end of the chunk still counts as inside it. The chunk then stays open with nothing left,
    // and the next read closes it and goes on.
    if (chunkOpenRead_ && chunk_ && uint64_t(target) > position_ &&
        uint64_t(target) <= chunkStart_ + chunkRecord_.uncompressedSize) {
        chunk_->seek(target - int64_t(position_), kSeekCurrent);
        position_ = uint64_t(target);
        if (chunk_->state() == kStateError)
            markError();
        return;
    }
    // Backward moves and moves beyond the chunk start over from position 0 of the inner storage.
    // position_ must be 0 as well, since readChunkHeader takes the chunk's start from it.
    closeChunkStorage();
    chunkOpenRead_ = false;
    inner_->seek(int64_t(0), kSeekStart);
    position_ = 0;
    for (;;) {
        if (!readChunkHeader()) {
            markError();
            return;
        }
        // With chunks of 500 and 300 bytes and target 600, the first ends at 500 and is passed
        // over; the second covers 500 to 800 and is sought to 100. A target past the last chunk
        // runs out of headers and sets the error state.
        if (uint64_t(target) <= chunkStart_ + chunkRecord_.uncompressedSize) {
            if (!openChunkStorage(false)) {
                markError();
                return;
            }
            chunk_->seek(target - int64_t(chunkStart_), kSeekStart);
            position_ = uint64_t(target);
            if (chunk_->state() == kStateError)
                markError();
            return;
        }
        // The inner storage stands right after the header, so the stored size alone leads to the
        // next one and nothing is decompressed.
        inner_->seek(int64_t(chunkRecord_.storedSize), kSeekCurrent);
        position_ = chunkStart_ + chunkRecord_.uncompressedSize;
        chunkOpenRead_ = false;
    }
}

// ------------------------------------------------------------ document queries

int32_t CompressedStorage::checkHeader(uint32_t& version)
{
    if (!headerDone_ && !firstChunkSeen_) {
        if (!readChunkHeader())
            return -1;
        // The first header has been consumed, so its storage is opened now and a later read
        // continues with this chunk.
        if (!openChunkStorage(false))
            markError();
    }
    const uint32_t type = loadLE(fileHeader_ + 4);
    if (type == 1)
        return 0;
    if (std::memcmp(fileHeader_ + 8, kDocumentMarker, kMarkerSize) != 0)
        return -1;
    if (type != 2)
        return -2;
    const uint32_t stored = loadLE(fileHeader_ + 56);
    // Set before the last two checks, so the caller also learns the version when the answer is -3
    // or -4. With version 3 expected, a stored 2 passes and a stored 4 gives -4.
    version = stored;
    if (std::memcmp(fileHeader_ + 24, expectedType_, kDocumentTypeSize) != 0)
        return -3;
    if (stored > expectedVersion_)
        return -4;
    return 1;
}

int32_t CompressedStorage::getByteOrder()
{
    // Applies only to a storage opened purely for reading; in other modes the answer is the
    // current order, without reading ahead. An input with no chunk sets the error state here,
    // which makes CompressedStream::open return false.
    if (mode_ == kModeRead && !headerDone_ && !firstChunkSeen_) {
        if (!readChunkHeader() || !openChunkStorage(false))
            markError();
    }
    return byteOrder_;
}

uint32_t CompressedStorage::getChunkKind()
{
    // An open chunk is reported as it is, however much of it has been read; only when none is open
    // does the inner storage advance to the next header.
    if (!chunkOpenRead_ && inner_ && (inner_->mode() & kModeRead)) {
        if (!readChunkHeader())
            return kCodecNone;
        if (!openChunkStorage(false))
            markError();
    }
    return chunkOpenRead_ ? chunkRecord_.kind : kCodecNone;
}

uint32_t CompressedStorage::getChunkSize()
{
    // The kind must be asked first, because that call may read the header that fills in the size.
    return getChunkKind() == kCodecNone ? 0 : chunkRecord_.uncompressedSize;
}

void CompressedStorage::skipChunk()
{
    if (!inner_ || !(inner_->mode() & kModeRead))
        return;
    if (!chunkOpenRead_ && !readChunkHeader()) {
        markError();
        return;
    }
    closeChunkStorage();
    chunkOpenRead_ = false;
    // The header actually read decides where the chunk ends (old headers are
    // 20 bytes long).
    inner_->seek(headerPosition_ + headerSize_ + int64_t(chunkRecord_.storedSize), kSeekStart);
    // Skipping counts as having read the whole chunk: one that starts at 500 with 300 bytes leaves
    // the position at 800, even if part of it was read before.
    position_ = chunkStart_ + chunkRecord_.uncompressedSize;
}

// ------------------------------------------------------------ streams

bool CompressedStream::open(IStorage* inner, const std::string& documentType, uint32_t version)
{
    if (!compressed_.open(inner, documentType, version, false))
        return false;
    if (inner->mode() == kModeRead && compressed_.isOpen())
        setByteOrder(compressed_.getByteOrder());
    return compressed_.canTransfer();
}

bool FileStreamBase<CompressedStream>::open(const FileName& name, int32_t mode, const std::string& documentType,
                                            uint32_t version)
{
    close();
    IStorage* inner = nullptr;
    // Either way the chosen storage is a member of this object and is passed on as not owned, so
    // the compressed storage never deletes it.
    if (name.kind() == FileName::kFile && !name.subPath().empty()) {
        if (!item_.open(name, mode, 0))
            return false;
        inner = &item_;
    } else {
        if (!file_.open(name, mode, kLockNone))
            return false;
        inner = &file_;
    }
    return CompressedStream::open(inner, documentType, version);
}

bool FileStreamBase<CompressedStream>::close()
{
    // Goes first because completing the chunk still writes through item_ or file_.
    const bool finished = compressed_.close();
    item_.close();
    // The file is closed on the left of the && so that it is closed even when the chunk could not
    // be completed.
    return file_.close() && finished;
}

} // namespace QV::GP
