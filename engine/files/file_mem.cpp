#include "engine/files/file_mem.h"

#include <algorithm>
#include <cstring>

namespace bfile_detail {

MemoryBlock::~MemoryBlock() { release(); }

void MemoryBlock::release()
{
    heap_.free();
    block_ = nullptr;
    capacity_ = 0;
    cursor_ = nullptr;
    length_ = 0;
}

bool MemoryBlock::resize(uint64_t capacity)
{
    // The contents are kept; the new bytes are left as they come.
    const uint32_t position = tell();
    if (heap_.resize(static_cast<uint32_t>(capacity), false) != kHeapOk)
        return false;
    block_ = static_cast<uint8_t*>(heap_.data());
    capacity_ = static_cast<uint32_t>(capacity);
    cursor_ = block_ + position;
    return true;
}

int32_t MemoryBlock::setBuffer(const void* bytes, uint32_t count, bool writable)
{
    release();
    writable_ = writable;
    const uint32_t capacity = writable ? kInitialWriteCapacity : count;
    // One byte at least, so that an empty file for reading is still open.
    if (heap_.alloc(std::max<uint32_t>(capacity, 1), false) != kHeapOk)
        return BFileBase::kSystemFailure;
    block_ = static_cast<uint8_t*>(heap_.data());
    capacity_ = capacity;
    if (!writable && count > 0 && bytes)
        std::memcpy(block_, bytes, count);
    length_ = writable ? 0 : count;
    cursor_ = block_;
    return BFileBase::kOk;
}

uint32_t MemoryBlock::tell() const { return cursor_ ? static_cast<uint32_t>(cursor_ - block_) : 0; }

int32_t MemoryBlock::seek(int64_t offset, bool relative)
{
    if (!isOpen())
        return BFileBase::kOk;
    int64_t target = (relative ? static_cast<int64_t>(tell()) : 0) + offset;
    int32_t result = BFileBase::kOk;
    if (target < 0) {
        target = 0;
        result = BFileBase::kSeekRefused;
    } else if (target > static_cast<int64_t>(length_)) {
        target = length_;
        result = BFileBase::kSeekRefused;
    }
    cursor_ = block_ + target;
    return result;
}

bool MemoryBlock::atEnd() const { return !isOpen() || tell() >= length_; }

uint32_t MemoryBlock::read(void* buffer, uint32_t count)
{
    if (!isOpen() || !buffer)
        return 0;
    const uint32_t position = tell();
    const uint32_t n = std::min(count, length_ - std::min(length_, position));
    if (n > 0)
        std::memcpy(buffer, cursor_, n);
    cursor_ += n;
    return n;
}

uint32_t MemoryBlock::write(const void* buffer, uint32_t count)
{
    if (!isOpen() || !writable_ || !buffer)
        return 0;
    const uint64_t position = tell();
    const uint64_t needed = position + count;
    while (needed > capacity_) {
        const uint64_t next = std::min<uint64_t>(std::max<uint64_t>(2ull * capacity_, kInitialWriteCapacity), kMaxCapacity);
        if (next <= capacity_ || !resize(next))
            break;
    }
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, capacity_ - position));
    if (n > 0)
        std::memcpy(cursor_, buffer, n);
    cursor_ += n;
    length_ = std::max(length_, tell());
    return n;
}

} // namespace bfile_detail

int32_t BFileMem::setBuffer(const void* bytes, uint32_t count, bool writable)
{
    return memory_.setBuffer(bytes, count, writable);
}
