#pragma once
// Byte storages: the sources and sinks of bytes behind every typed stream.
//
// A storage never throws and never reports by message. Every operation leaves
// its outcome in the storage's state, and callers look at the state or at the
// returned byte count. One thread uses a storage at a time.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace QV::GP {

// Open modes. Several operations test only the write bit (value 2).
enum StorageMode : int32_t {
    kModeNone = 0,
    kModeRead = 1,
    kModeWrite = 2,
    kModeReadWrite = 3,
};

// Storage states. Reads and writes are refused (return 0) unless the state is
// kStateOk or kStateEnd: reaching the end still allows further I/O.
enum StorageState : int32_t {
    kStateClosed = 0,
    kStateOk = 1,
    kStateEnd = 2,
    kStateError = 3,
};

// Seek origins.
enum SeekOrigin : int32_t {
    kSeekStart = 0,
    kSeekCurrent = 1,
    kSeekEnd = 2,
};

class IStorage {
public:
    virtual ~IStorage() = default;
    IStorage() = default;
    IStorage(const IStorage&) = delete;
    IStorage& operator=(const IStorage&) = delete;

    // True while the state is not kStateClosed.
    virtual bool isOpen() const { return state_ != kStateClosed; }
    // Copies up to length bytes; returns the number copied.
    virtual uint64_t read(void* buffer, uint64_t length) = 0;
    // Returns the number of bytes accepted.
    virtual uint64_t write(const void* buffer, uint64_t length) = 0;
    // The position narrowed to 32 bits, for callers that only handle small data.
    int32_t tell() { return static_cast<int32_t>(position()); }
    // The current position, or -1 when the storage cannot tell.
    virtual int64_t position() = 0;
    // Sign-extends the offset. Failure shows as kStateError.
    void seek(int32_t offset, int32_t origin) { seek(static_cast<int64_t>(offset), origin); }
    virtual void seek(int64_t offset, int32_t origin) = 0;

    int32_t mode() const { return mode_; }
    int32_t state() const { return state_; }
    bool canTransfer() const { return state_ == kStateOk || state_ == kStateEnd; }
    // Puts an open storage into kStateError: a typed reader's verdict that
    // the bytes it got cannot be used (too few, or not a valid record).
    void markError()
    {
        if (state_ != kStateClosed)
            state_ = kStateError;
    }

protected:
    int32_t mode_ = kModeNone;
    int32_t state_ = kStateClosed;
};

// A window [start, start + length] onto another storage; length 0 means no
// upper bound. Reads are cut at the window's end; writes pass uncut.
class RangeLimitingStorage : public IStorage {
public:
    ~RangeLimitingStorage() override;
    using IStorage::seek;

    // The inner storage must already stand inside the window; the open does
    // not seek it. On failure an owned inner storage is deleted.
    bool open(int64_t start, int64_t length, IStorage* inner, bool owned);
    void close();

    uint64_t read(void* buffer, uint64_t length) override;
    uint64_t write(const void* buffer, uint64_t length) override;
    int64_t position() override;
    // Origin 2 with a bound counts a positive offset back from the window's end.
    void seek(int64_t offset, int32_t origin) override;

    IStorage* inner() const { return inner_; }
    int64_t rangeStart() const { return start_; }
    int64_t rangeLength() const { return length_; }

protected:
    IStorage* inner_ = nullptr;
    bool owned_ = false;
    int64_t start_ = 0;
    int64_t length_ = 0;
};

// One logical byte sequence spread over several parts, concatenated in index
// order. A derived class names, opens and creates the parts (openPart) and
// maps offsets to parts (locatePart). Part is a storage with flush() and
// getSize(), in practice FileStorage.
template <class Part>
class MultiPartStorage : public IStorage {
public:
    static constexpr int64_t kNoLimit = INT64_MAX;

    ~MultiPartStorage() override { closeParts(); }
    using IStorage::seek;

    // True while at least one part slot exists.
    bool isOpen() const override { return !parts_.empty(); }

    // Opens (read mode) or creates (write mode) the part of that index and
    // enters it in the part list.
    virtual bool openPart(int32_t index) = 0;
    // Deletes the part's storage (closing it) and empties its slot.
    virtual void closePart(int32_t index)
    {
        if (index >= 0 && size_t(index) < parts_.size())
            parts_[size_t(index)].reset();
    }
    virtual void close() { closeParts(); }
    virtual void flush() {}
    // Sum of the part sizes; clears the written flag.
    virtual int64_t totalSize()
    {
        int64_t sum = 0;
        for (size_t i = 0; i < parts_.size(); ++i)
            sum += partSize(int32_t(i));
        flags_ &= ~kWrittenFlag;
        return sum;
    }
    virtual int64_t firstLimit() const { return firstLimit_; }
    virtual void setFirstLimit(int64_t v) { firstLimit_ = v; }
    // The size a part may reach in write mode.
    virtual int64_t maxPartSize() const { return maxPartSize_; }
    virtual void setMaxPartSize(int64_t v) { maxPartSize_ = v; }
    virtual int64_t secondLimit() const { return secondLimit_; }
    virtual void setSecondLimit(int64_t v) { secondLimit_ = v; }
    virtual bool locatePart(int64_t offset, int32_t& index, int64_t& partStart) = 0;
    virtual int64_t partCapacity(int32_t index)
    {
        return (mode_ & kModeWrite) ? maxPartSize_ : partSize(index);
    }
    // 0 for an index outside the list or an empty slot.
    virtual int64_t partSize(int32_t index)
    {
        if (index < 0 || size_t(index) >= parts_.size() || !parts_[size_t(index)])
            return 0;
        Part& part = *parts_[size_t(index)];
        if (flags_ & kWrittenFlag)
            part.flush();
        return static_cast<int64_t>(part.getSize());
    }
    // Where the part begins in the logical sequence.
    virtual int64_t partStart(int32_t index)
    {
        int64_t sum = 0;
        for (int32_t i = 0; i < index; ++i)
            sum += partSize(i);
        return sum;
    }

    // Makes the part current, sought to its start, opening or (in write mode)
    // creating it when needed.
    bool selectPart(int32_t index);

    uint64_t read(void* buffer, uint64_t length) override;
    uint64_t write(const void* buffer, uint64_t length) override;
    int64_t position() override;
    void seek(int64_t offset, int32_t origin) override;

    int32_t currentPart() const { return index_; }
    size_t partCount() const { return parts_.size(); }

protected:
    static constexpr uint32_t kWrittenFlag = 1;

    Part* part(int32_t index) const
    {
        return index >= 0 && size_t(index) < parts_.size() ? parts_[size_t(index)].get() : nullptr;
    }
    void closeParts()
    {
        parts_.clear();
        index_ = -1;
        offset_ = 0;
        mode_ = kModeNone;
        state_ = kStateClosed;
    }
    bool makeCurrent(int32_t index);

    std::vector<std::unique_ptr<Part>> parts_;
    int64_t firstLimit_ = kNoLimit;
    int64_t maxPartSize_ = kNoLimit;
    int64_t secondLimit_ = kNoLimit;
    int64_t offset_ = 0;
    int32_t index_ = -1;
    uint32_t flags_ = 0;
};

template <class Part>
bool MultiPartStorage<Part>::makeCurrent(int32_t index)
{
    index_ = 0;
    offset_ = 0;
    if (!part(index) && !openPart(index)) {
        closePart(index);
        index_ = 0;
        offset_ = 0;
        state_ = kStateError;
        return false;
    }
    Part* p = part(index);
    if (!p) {
        state_ = kStateError;
        return false;
    }
    index_ = index;
    offset_ = partStart(index);
    p->seek(int64_t(0), kSeekStart);
    return p->state() == kStateOk || p->state() == kStateEnd;
}

template <class Part>
bool MultiPartStorage<Part>::selectPart(int32_t index)
{
    if (index >= 0 && size_t(index) < parts_.size())
        return makeCurrent(index);
    if (index >= 0 && (mode_ & kModeWrite))
        return makeCurrent(index);
    return false;
}

template <class Part>
int64_t MultiPartStorage<Part>::position()
{
    if (index_ < 0) {
        state_ = kStateError;
        return -1;
    }
    Part* p = part(index_);
    if (!p)
        return 0;
    return p->position() + offset_;
}

template <class Part>
uint64_t MultiPartStorage<Part>::read(void* buffer, uint64_t length)
{
    if (!canTransfer())
        return 0;
    if (index_ < 0 && !selectPart(0)) {
        state_ = kStateError;
        index_ = -1;
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t total = 0;
    while (total < length) {
        Part* p = part(index_);
        if (!p) {
            state_ = kStateError;
            index_ = -1;
            return total;
        }
        const int64_t pos = p->position();
        const int64_t size = partSize(index_);
        const uint64_t rest = uint64_t(std::max(size, pos) - pos);
        const uint64_t wanted = length - total;
        if (rest >= wanted) {
            const uint64_t got = p->read(out + total, wanted);
            total += got;
            if (got < wanted)
                state_ = kStateError;
            else if (rest == wanted)
                state_ = kStateEnd;
            else if (p->state() == kStateOk || p->state() == kStateEnd)
                state_ = kStateOk;
            return total;
        }
        if (rest > 0) {
            const uint64_t got = p->read(out + total, rest);
            total += got;
            if (got < rest) {
                state_ = kStateError;
                return total;
            }
            if (!selectPart(index_ + 1)) {
                state_ = kStateError;
                index_ = -1;
                return total;
            }
            continue;
        }
        if (size_t(index_) + 1 < parts_.size()) {
            if (!selectPart(index_ + 1)) {
                state_ = kStateError;
                index_ = -1;
                return total;
            }
            continue;
        }
        state_ = kStateEnd;
        return total;
    }
    return total;
}

template <class Part>
uint64_t MultiPartStorage<Part>::write(const void* buffer, uint64_t length)
{
    if (!canTransfer())
        return 0;
    if (index_ < 0 && !selectPart(0)) {
        state_ = kStateError;
        return 0;
    }
    if (length == 0) {
        state_ = kStateError;
        return 0;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint64_t total = 0;
    while (total < length) {
        if (size_t(index_) >= parts_.size() || !part(index_)) {
            if (!openPart(index_) || !part(index_)) {
                closePart(index_);
                state_ = kStateError;
                return 0;
            }
            part(index_)->seek(int64_t(0), kSeekStart);
        }
        Part* p = part(index_);
        const int64_t pos = p->position();
        const int64_t capacity = partCapacity(index_);
        const uint64_t room = uint64_t(std::max(capacity, pos) - pos);
        const uint64_t rest = length - total;
        if (room > 0) {
            const uint64_t chunk = std::min(room, rest);
            // A part that takes less than it was given is a failed write; the
            // caller must not take the bytes as stored.
            if (p->write(in + total, chunk) != chunk) {
                flags_ |= kWrittenFlag;
                state_ = kStateError;
                return 0;
            }
            total += chunk;
            flags_ |= kWrittenFlag;
            continue;
        }
        if (!selectPart(index_ + 1)) {
            index_ = -1;
            state_ = kStateError;
            return 0;
        }
    }
    flags_ |= kWrittenFlag;
    state_ = kStateOk;
    return total;
}

template <class Part>
void MultiPartStorage<Part>::seek(int64_t offset, int32_t origin)
{
    int64_t target = 0;
    if (origin == kSeekStart) {
        target = offset;
    } else if (origin == kSeekCurrent) {
        const int64_t base = position();
        target = (base < 0 ? 0 : base) + offset;
    } else if (origin == kSeekEnd) {
        target = totalSize() - offset;
    } else {
        return;
    }
    if (target < 0) {
        state_ = kStateError;
        return;
    }
    if (target == 0) {
        if (!selectPart(0)) {
            index_ = -1;
            state_ = kStateError;
        }
        return;
    }
    int64_t accumulated = 0;
    for (int32_t i = 0;; ++i) {
        if (size_t(i) >= parts_.size() && !(mode_ & kModeWrite)) {
            index_ = -1;
            state_ = kStateError;
            return;
        }
        if (!part(i) && !selectPart(i)) {
            index_ = -1;
            state_ = kStateError;
            return;
        }
        const int64_t size = partSize(i);
        if (size == 0) {
            index_ = -1;
            state_ = kStateError;
            return;
        }
        if (accumulated + size >= target) {
            index_ = i;
            offset_ = accumulated;
            part(i)->seek(target - accumulated, kSeekStart);
            if (state_ != kStateError)
                state_ = kStateOk;
            return;
        }
        accumulated += size;
    }
}

} // namespace QV::GP
