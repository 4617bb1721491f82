#pragma once
// The chunked compressed document format and the streams over it.
//
// A document is a 60-byte file header (tag '-qv-', header type, the marker
// "#QV#CS#Document#", a 32-character document type and a version) followed by
// chunks. Each chunk is a 24-byte header ('data', 2, kind, codec, stored size,
// uncompressed size) and its stored bytes: one zlib stream for codec 'zlib',
// the bytes themselves for 'none'. Every u32 is in the file's byte order, which
// readers take from the bytes of the first tag. Readers also accept the older
// 20-byte chunk headers (tag '-QV-', or 'data' with header type 1).
//
// Positions in the inner storage and all sizes are 32-bit in this format: a
// document of 2 GiB or more cannot be written or read (kStateError).
//
// Nothing here throws; failures show as kStateError and short counts. One
// thread uses a storage or stream at a time.

#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_storage.h"
#include "varave/gp/storage.h"
#include "varave/gp/stream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QV::GP {

class ZLibStorage;

// FourCCs as 32-bit integers spelled from the most significant byte.
constexpr uint32_t fourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint32_t(uint8_t(d));
}
constexpr uint32_t kChunkTagData = fourCC('d', 'a', 't', 'a');
constexpr uint32_t kChunkKindGeneric = fourCC('g', 'n', 'r', 'c');
constexpr uint32_t kCodecZLib = fourCC('z', 'l', 'i', 'b');
constexpr uint32_t kCodecNone = fourCC('n', 'o', 'n', 'e');
constexpr uint32_t kDocumentTag = fourCC('-', 'q', 'v', '-');
constexpr uint32_t kOldChunkTag = fourCC('-', 'Q', 'V', '-');

class CompressedStorage : public IStorage {
public:
    static constexpr uint32_t kFileHeaderSize = 60;
    static constexpr uint32_t kChunkHeaderSize = 24;
    static constexpr uint32_t kOldChunkHeaderSize = 20;
    static constexpr uint32_t kDocumentTypeSize = 32;

    // The read-ahead size is accepted for callers that pass one; reads go
    // straight to the chunk storage.
    explicit CompressedStorage(uint32_t readBufferSize = 0);
    ~CompressedStorage() override;
    using IStorage::seek;

    // Binds the inner storage (deleted by close when owned) and takes its
    // mode and state. The document type (at most 32 characters are kept) and
    // version are written into the header of a new document and are what
    // checkHeader expects of an existing one. Always true.
    bool open(IStorage* inner, const std::string& documentType, uint32_t version, bool ownsInner);
    // Completes a written chunk, then releases the inner storage. False when
    // the written chunk could not be completed.
    bool close();

    // Reads across chunks. The end of the data (no byte left where the next
    // chunk header would start) gives a short count with the state
    // unchanged; a damaged chunk, or a chunk header that is cut short or
    // refused, sets kStateError.
    uint64_t read(void* buffer, uint64_t length) override;
    // The first write writes the file header and begins one chunk of kind
    // 'gnrc'; its header is completed by close, a read or a seek.
    uint64_t write(const void* buffer, uint64_t length) override;
    // The position in the uncompressed bytes, or -1 when closed.
    int64_t position() override;
    // Origins 0 and 1 (origin 2 does nothing). Forward inside the current
    // chunk decompresses on; anything else walks the chunks from the start.
    void seek(int64_t offset, int32_t origin) override;

    // Reads the first chunk header (and the file header before it) when not
    // done yet, then answers: 1 the document type matches and the version is
    // not newer than expected (version receives it); 0 a header of type 1,
    // which carries no check; -1 no header or a wrong marker; -2 a header type
    // other than 1 or 2; -3 another document type; -4 a newer version.
    int32_t checkHeader(uint32_t& version);
    // 1 little-endian, 2 big-endian; on a storage opened for reading this
    // reads the first chunk header first.
    int32_t getByteOrder();
    // The kind of the current chunk, reading the next chunk header when none
    // is open; kCodecNone ('none') when there is no further chunk.
    uint32_t getChunkKind();
    // The current chunk's uncompressed size; 0 when there is no chunk.
    uint32_t getChunkSize();
    // Moves past the current (or next) chunk; kStateError when there is none.
    void skipChunk();

    // A chunk is open for reading and not yet read to its end.
    bool chunkOpenForReading() const { return chunkOpenRead_; }
    // The last attempt to read a chunk header found bytes that are no usable
    // header (damage), as opposed to the end of the data.
    bool chunkHeaderRefused() const { return headerRefused_; }

    // Compression level of written chunks, 0 to 9 (default 9).
    void setLevel(int32_t level) { level_ = level; }

private:
    struct ChunkRecord {
        uint32_t kind = kChunkKindGeneric;
        uint32_t codec = kCodecNone;
        uint32_t storedSize = 0;
        uint32_t uncompressedSize = 0;
    };

    // False at the end of the data and for a header that cannot be used;
    // headerRefused_ tells the second from the first.
    bool readChunkHeader();
    bool openChunkStorage(bool forWriting);
    void closeChunkStorage();
    // Closes a chunk that was being read and puts the inner storage at its end.
    void endReadChunk();
    bool beginWriteChunk();
    bool finishWriteChunk();
    uint32_t order32(uint32_t v) const;
    bool innerPosition(int64_t& at);

    RangeLimitingStorage range_;
    IStorage* inner_ = nullptr;
    bool ownsInner_ = false;
    IStorage* chunk_ = nullptr;
    std::unique_ptr<ZLibStorage> zlib_;
    bool chunkOpenWrite_ = false;
    bool chunkOpenRead_ = false;
    bool headerDone_ = false;
    // A chunk header has been read (a document may start without a file header).
    bool firstChunkSeen_ = false;
    // The last readChunkHeader found bytes that are no usable chunk header.
    bool headerRefused_ = false;
    int64_t headerPosition_ = 0;
    uint32_t headerSize_ = kChunkHeaderSize;
    uint64_t chunkStart_ = 0;
    ChunkRecord chunkRecord_;
    uint32_t writeCodec_ = kCodecNone;
    int32_t level_ = 9;
    uint64_t written_ = 0;
    uint64_t position_ = 0;
    uint32_t writeKind_ = kChunkKindGeneric;
    uint8_t fileHeader_[kFileHeaderSize] = {};
    int32_t byteOrder_ = 1;
    char expectedType_[kDocumentTypeSize] = {};
    uint32_t expectedVersion_ = 0;
};

// A typed stream over a compressed storage on a caller's inner storage.
class CompressedStream : public Stream {
public:
    CompressedStream() : Stream(&compressed_) {}
    ~CompressedStream() override { compressed_.close(); }

    // Opens the compressed storage on the inner storage (not owned). An inner
    // storage that only reads has its first chunk header read at once, and
    // the stream takes the document's byte order. True when the storage is
    // ready (state 1 or 2).
    bool open(IStorage* inner, const std::string& documentType, uint32_t version);
    CompressedStorage& compressedStorage() { return compressed_; }

protected:
    CompressedStorage compressed_;
};

// The compressed stream bundled with the storage of a file, or of one content
// inside a container file when the name carries a container sub-path.
template <>
class FileStreamBase<CompressedStream> : public CompressedStream {
public:
    FileStreamBase() = default;
    ~FileStreamBase() override { close(); }

    // Closes first. Opens the content or the file with the mode (no lock),
    // then the compressed stream on it.
    bool open(const FileName& name, int32_t mode, const std::string& documentType, uint32_t version);
    // Completes a written chunk first, then closes the content or the file.
    // False when the chunk could not be completed or the file's bytes could
    // not all be stored.
    bool close();

    FileStorage& fileStorage() { return file_; }

protected:
    FileStorage file_;
    FileContainerItemStorage item_;
};

class CompressedFileStream : public FileStreamBase<CompressedStream> {};

} // namespace QV::GP
