#pragma once
// BFileMem: a file stream whose bytes live in a memory block.
//
// Readers written against BFileBase or BFile parse bytes already in memory;
// writers build a file image in memory and take it as a whole (data() and
// length()). A memory file is opened with setBuffer, not with open (open is
// BFile's disk open and leaves the memory untouched).
//
// Writing grows the block by doubling from 8,192 bytes; new bytes are not
// zeroed. Positions never leave [0, length]. One thread at a time.

#include "engine/files/file.h"
#include "engine/memory/heap_mem.h"

#include <cstdint>

namespace bfile_detail {

// The memory side shared by the memory file and the compressed memory file.
class MemoryBlock {
public:
    static constexpr uint32_t kInitialWriteCapacity = 8192;
    // The largest block and data length (the length is signed 32-bit).
    static constexpr uint64_t kMaxCapacity = 0x7FFFFFFF;

    MemoryBlock() = default;
    ~MemoryBlock();
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    // kOk, or kSystemFailure (closed) when the block cannot be allocated.
    int32_t setBuffer(const void* bytes, uint32_t count, bool writable);
    bool isOpen() const { return cursor_ != nullptr && block_ != nullptr; }
    uint32_t tell() const;
    int32_t seek(int64_t offset, bool relative);
    void close() { cursor_ = nullptr; }
    bool atEnd() const;
    uint32_t read(void* buffer, uint32_t count);
    uint32_t write(const void* buffer, uint32_t count);
    uint8_t* data() const { return block_; }
    uint32_t length() const { return length_; }
    uint32_t capacity() const { return capacity_; }

private:
    bool resize(uint64_t capacity);
    void release();

    BHeapMemBase heap_; // owns the block
    uint8_t* block_ = nullptr; // heap_'s data
    uint32_t capacity_ = 0;
    uint8_t* cursor_ = nullptr; // null while closed
    uint32_t length_ = 0;
    bool writable_ = false;
};

} // namespace bfile_detail

class BFileMem : public BFile {
public:
    BFileMem() = default;
    ~BFileMem() override = default;

    // Replaces the block. For writing: an empty file with room for 8,192
    // bytes (count and bytes unused). For reading: a copy of count bytes.
    // kOk, or kSystemFailure when the block cannot be allocated (closed then).
    int32_t setBuffer(const void* bytes, uint32_t count, bool writable);

    bool isOpen() const override { return memory_.isOpen(); }
    // 0 when closed.
    uint32_t tell() override { return memory_.tell(); }
    // kOk; kSeekRefused when the target lay outside [0, length] and was
    // clamped to the nearer end. Nothing moves while closed (kOk).
    int32_t seek(int32_t offset, bool relative) override { return memory_.seek(offset, relative); }
    int32_t seekTo(uint32_t position) override { return memory_.seek(position, false); }
    // The data length; 0 when closed.
    uint32_t size() override { return memory_.isOpen() ? memory_.length() : 0; }
    // Keeps the block and its bytes (data(), length()).
    void close() override { memory_.close(); }
    bool atEnd() override { return memory_.atEnd(); }
    uint32_t read(void* buffer, uint32_t count) override { return memory_.read(buffer, count); }
    // 0 when closed or opened for reading. Grows the block by doubling; when
    // it cannot grow (memory, or the 0x7FFFFFFF-byte limit) only what fits is
    // written and counted.
    uint32_t write(const void* buffer, uint32_t count) override { return memory_.write(buffer, count); }
    int32_t truncate() override { return kSystemFailure; }

    // The block's start: the bytes written so far.
    const uint8_t* data() const { return memory_.data(); }
    // The data length, also after close.
    uint32_t length() const { return memory_.length(); }
    uint32_t capacity() const { return memory_.capacity(); }

private:
    bfile_detail::MemoryBlock memory_;
};
