#pragma once
// BFileCompressed and BFileCompressedMem: file streams whose read and write
// inflate and deflate one zlib stream (RFC 1950, level 1), on a disk file or
// on a memory block.
//
// readRaw and writeRaw move plain bytes around the zlib stream (by the
// callers' convention a plain header comes first); tell, seek and size refer
// to those raw bytes. Positioning inside the uncompressed content is not
// supported. A file opened for writing holds a complete stream only once it
// is closed; a file closed without any write is empty.
//
// Each file keeps its own input buffer, and the deflate output is staged per
// thread with nothing left in it between calls, so files read alternately do
// not disturb each other and separate files may be used on separate threads.
// One thread at a time per object.

#include "engine/files/file_mem.h"

#include <cstdint>
#include <memory>

class BFileCompressed : public BFile {
public:
    // The size of the raw input and output pieces.
    static constexpr uint32_t kPieceSize = 32768;

    BFileCompressed();
    ~BFileCompressed() override;

    // Sets up the zlib streams, then opens as BFile; kSystemFailure when zlib
    // cannot be set up, kAlreadyOpen when open. write also allows write(),
    // whose first call sets deflate up (0 when it cannot be).
    int32_t open(const BPath& path, bool write, bool create, uint32_t typeCode = 0, uint32_t* outSize = nullptr,
                 uint32_t* outSecond = nullptr) override;
    // Finishes a written stream, ends zlib, then closes the raw file.
    void close() override;
    // The uncompressed bytes delivered: short at the end of the stream, at the
    // end of the raw data and on damage.
    uint32_t read(void* buffer, uint32_t count) override;
    // The input bytes consumed; 0 when closed, without write mode, for a
    // count of 0, or when a raw write fell short (the stream is damaged then).
    uint32_t write(const void* buffer, uint32_t count) override;
    int32_t truncate() override { return kSystemFailure; }
    // Line feeds of the uncompressed text from raw position `from`; the raw
    // position is restored and reading starts a new stream there.
    uint32_t countLines(uint32_t from) override;

    virtual uint32_t readRaw(void* buffer, uint32_t count) { return BFile::read(buffer, count); }
    virtual uint32_t writeRaw(const void* buffer, uint32_t count) { return BFile::write(buffer, count); }

    // Sets up inflate and the input buffer; deflate (level 1) waits for the
    // first write.
    bool initStreams(bool writeMode);

protected:
    // Finishes a written stream into writeRaw, then ends both zlib streams.
    void finishStreams();

private:
    // Ends whichever zlib streams are set up.
    void endStreams();

    struct Streams;
    std::unique_ptr<Streams> streams_;
    bool written_ = false;
    bool writeMode_ = false;
    bool writeFailed_ = false;
};

class BFileCompressedMem : public BFileCompressed {
public:
    BFileCompressedMem() = default;
    ~BFileCompressedMem() override;

    // Closes first; then kSystemFailure when zlib cannot be set up, else as
    // BFileMem::setBuffer (the compressed bytes to read, or an empty block
    // to write into).
    int32_t setBuffer(const void* bytes, uint32_t count, bool writeMode);

    bool isOpen() const override { return memory_.isOpen(); }
    uint32_t tell() override { return memory_.tell(); }
    int32_t seek(int32_t offset, bool relative) override { return memory_.seek(offset, relative); }
    int32_t seekTo(uint32_t position) override { return memory_.seek(position, false); }
    // The length of the compressed bytes held; 0 when closed.
    uint32_t size() override { return memory_.isOpen() ? memory_.length() : 0; }
    // Finishes a written stream into the block and keeps the block.
    void close() override;
    bool atEnd() override { return memory_.atEnd(); }
    uint32_t readRaw(void* buffer, uint32_t count) override { return memory_.read(buffer, count); }
    uint32_t writeRaw(const void* buffer, uint32_t count) override { return memory_.write(buffer, count); }

    const uint8_t* data() const { return memory_.data(); }
    uint32_t length() const { return memory_.length(); }

private:
    bfile_detail::MemoryBlock memory_;
};
