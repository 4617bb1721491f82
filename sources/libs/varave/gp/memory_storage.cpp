/*
 * Reads and writes bytes in a memory block while keeping a position and a state that tells callers
 * about the end, a failure or closing. A write past the capacity tries to enlarge an owned block
 * through grow; a caller's block stays at its size. The resource view finds its bytes in a module
 * table, hands reads and seeks to an inner memory storage and copies that storage's state back
 * after each one. Opening closes whatever was open before, so a failed open leaves the storage
 * closed.
 */
#include "varave/gp/memory_storage.h"

#include "platform/resources/resources.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace QV::GP {

MemoryStorage::~MemoryStorage()
{
    close();
}

// Owned buffers come from calloc, which is why free releases them; a caller's buffer is merely
// forgotten. Clearing the pointer makes a second call harmless.
void MemoryStorage::freeBuffer()
{
    if (owned_)
        std::free(data_);
    data_ = nullptr;
    owned_ = false;
}

bool MemoryStorage::open(int32_t mode, uint64_t capacity, float growthFactor)
{
    close();
    uint8_t* buffer = nullptr;
    // Capacity 0 opens with a null buffer. Such a storage cannot grow later, because each growth
    // step is a share of the current capacity.
    if (capacity > 0) {
        buffer = static_cast<uint8_t*>(std::calloc(capacity, 1));
        if (!buffer)
            return false;
    }
    data_ = buffer;
    owned_ = true;
    fixed_ = false;
    capacity_ = capacity;
    factor_ = growthFactor;
    position_ = 0;
    mode_ = mode;
    state_ = kStateOk;
    return true;
}

// The caller keeps the buffer alive until close. Both the cleared ownership flag and the zero
// factor make grow refuse.
bool MemoryStorage::openExternal(int32_t mode, void* data, uint64_t size)
{
    close();
    data_ = static_cast<uint8_t*>(data);
    owned_ = false;
    fixed_ = false;
    capacity_ = size;
    factor_ = 0.0f;
    position_ = 0;
    mode_ = mode;
    state_ = kStateOk;
    return true;
}

void MemoryStorage::close()
{
    freeBuffer();
    fixed_ = false;
    capacity_ = 0;
    factor_ = 0.0f;
    position_ = 0;
    mode_ = kModeNone;
    state_ = kStateClosed;
}

// Steps compound: capacity 100 with factor 0.5 and 200 bytes needed goes to 150 and then 225. On
// failure the old buffer, capacity and position are unchanged.
bool MemoryStorage::grow(uint64_t needed)
{
    if (needed <= capacity_)
        return true;
    // Written as a negation so that a factor that is not a number is refused as well.
    if (!owned_ || fixed_ || !(factor_ > 0.0f))
        return false;
    uint64_t capacity = capacity_;
    while (capacity < needed) {
        const double increase = double(capacity) * double(factor_);
        // An increase below one byte would never make progress, and one that
        // does not fit 32 bits leaves the supported size.
        if (increase < 1.0 || increase >= 4294967296.0)
            return false;
        capacity += static_cast<uint32_t>(increase);
    }
    auto* buffer = static_cast<uint8_t*>(std::calloc(capacity, 1));
    if (!buffer)
        return false;
    // Copying up to the position is enough: growth happens only when the coming bytes reach beyond
    // the old capacity, so they cover everything that stood after the position.
    if (position_ > 0)
        std::memcpy(buffer, data_, position_);
    std::free(data_);
    data_ = buffer;
    capacity_ = capacity;
    return true;
}

uint64_t MemoryStorage::read(void* buffer, uint64_t length)
{
    if (!canTransfer())
        return 0;
    uint64_t count = length;
    // A request beyond the end is served in part and marked as an error. With capacity 10,
    // position 8 and length 5, two bytes are copied, the position becomes 10 and 2 is returned.
    if (position_ + length > capacity_) {
        state_ = kStateError;
        count = capacity_ - position_;
    }
    if (count > 0)
        std::memcpy(buffer, data_ + position_, count);
    position_ += count;
    // Reading exactly up to the capacity gives the end state, while a short read keeps its error.
    if (position_ == capacity_ && state_ != kStateClosed && state_ != kStateError)
        state_ = kStateEnd;
    return count;
}

uint64_t MemoryStorage::write(const void* buffer, uint64_t length)
{
    if (!canTransfer())
        return 0;
    uint64_t count = length;
    if (position_ + length > capacity_) {
        if (grow(position_ + length)) {
            // The end has moved, so an end state from an earlier transfer no longer holds. It is
            // set again below if this write fills the new capacity exactly.
            state_ = kStateOk;
        } else {
            state_ = kStateError;
            // Without growth the part that still fits is written, and the returned count tells the
            // caller how much that was.
            count = capacity_ - position_;
        }
    }
    if (count > 0)
        std::memcpy(data_ + position_, buffer, count);
    position_ += count;
    if (position_ == capacity_ && state_ != kStateClosed && state_ != kStateError)
        state_ = kStateEnd;
    return count;
}

int64_t MemoryStorage::position()
{
    return state_ == kStateClosed ? -1 : static_cast<int64_t>(position_);
}

void MemoryStorage::seek(int64_t offset, int32_t origin)
{
    if (state_ == kStateClosed)
        return;
    // Seeks from the start or the end are still allowed after an error and clear it when they
    // succeed; a relative one is ignored.
    if (origin == kSeekCurrent && !canTransfer())
        return;
    int64_t target = static_cast<int64_t>(position_);
    if (origin == kSeekStart)
        target = offset;
    else if (origin == kSeekCurrent)
        target = static_cast<int64_t>(position_) + offset;
    else if (origin == kSeekEnd)
        target = static_cast<int64_t>(capacity_) + offset;
    // The capacity itself is a valid target and gives the end state. A target outside the range
    // sets the error and leaves the position alone. From the end, offset -20 with capacity 100
    // lands on 80.
    if (target < 0 || uint64_t(target) > capacity_) {
        state_ = kStateError;
        return;
    }
    position_ = uint64_t(target);
    state_ = position_ == capacity_ ? kStateEnd : kStateOk;
}

uint8_t* MemoryStorage::reserveDirect(uint64_t count)
{
    if (state_ == kStateClosed || !grow(position_ + count))
        return nullptr;
    // Set after grow, which refuses to enlarge a fixed buffer. A second reservation before
    // releaseDirect therefore succeeds only within the present capacity.
    fixed_ = true;
    return data_ + position_;
}

namespace {

bool openFromTable(ResourceStorage& storage, const platform::ResourceModule* module,
                   const platform::ResourceName& type, const platform::ResourceName& name)
{
    const platform::ResourceModule& table = module ? *module : platform::thisModule();
    const platform::ResourceBytes bytes = table.find(type, name);
    if (!bytes.data())
        return false;
    return storage.openMemory(bytes.data(), bytes.size());
}

} // namespace

ResourceStorage::~ResourceStorage()
{
    close();
}

bool ResourceStorage::openResource(const platform::ResourceModule* module, uint16_t id, const std::string& type)
{
    close();
    return openFromTable(*this, module, type, id);
}

bool ResourceStorage::openResource(const platform::ResourceModule* module, const std::string& name,
                                   const std::string& type)
{
    close();
    return openFromTable(*this, module, type, name);
}

// The bytes are viewed in place, not copied, so they must outlive the view.
bool ResourceStorage::openMemory(const void* data, uint64_t size)
{
    close();
    if (!data)
        return false;
    inner_ = std::make_unique<MemoryStorage>();
    // Resources are read-only: the inner storage never writes into them (see write).
    inner_->openExternal(kModeRead, const_cast<void*>(data), static_cast<uint32_t>(size));
    mode_ = kModeRead;
    state_ = inner_->state();
    return canTransfer();
}

void ResourceStorage::close()
{
    inner_.reset();
    mode_ = kModeNone;
    state_ = kStateClosed;
}

uint64_t ResourceStorage::read(void* buffer, uint64_t length)
{
    if (!canTransfer() || !inner_)
        return 0;
    const uint64_t count = inner_->read(buffer, length);
    // Callers see only the outer state, so the inner end or error has to be copied out.
    state_ = inner_->state();
    return count;
}

uint64_t ResourceStorage::write(const void*, uint64_t)
{
    // Resource bytes live in read-only memory of the binary: writing them
    // would fault, so a write is a failure rather than a pass-through.
    if (canTransfer())
        state_ = kStateError;
    return 0;
}

int64_t ResourceStorage::position()
{
    if (state_ == kStateClosed || !inner_)
        return -1;
    return inner_->position();
}

void ResourceStorage::seek(int64_t offset, int32_t origin)
{
    if (state_ == kStateClosed || !inner_)
        return;
    // Tested on the outer state because a refused write sets its error there and the inner storage
    // does not know of it. A seek from the start or end replaces that error with the inner state.
    if (origin == kSeekCurrent && !canTransfer())
        return;
    inner_->seek(offset, origin);
    state_ = inner_->state();
}

} // namespace QV::GP
