#include "tm3_resource_manager.h"

#include <new>

bool TM3ResourceManager::allocate(int32_t channels)
{
    std::lock_guard lock(mutex_);
    records_.fill(-1);
    try {
        buffers_.assign(std::size_t(channels < 1 ? 1 : channels) * kBlockFrames, 0.0f);
    } catch (const std::bad_alloc&) {
        buffers_ = {};
        allocated_ = false;
        channels_ = 0;
        return false;
    }
    channels_ = channels < 1 ? 1 : channels;
    allocated_ = true;
    return true;
}

int32_t TM3ResourceManager::setProcessorCount(int32_t kind, int32_t count)
{
    std::lock_guard lock(mutex_);
    if (!allocated_ || kind < 0 || kind >= kKinds)
        return 0;
    const int32_t wanted = count > 0 ? count + 2 : 0;
    int32_t active = 0;
    for (int8_t& r : records_) {
        if (r != kind)
            continue;
        if (active < wanted)
            ++active;
        else
            r = -1;
    }
    for (int8_t& r : records_) {
        if (active >= wanted)
            break;
        if (r < 0) {
            r = int8_t(kind);
            ++active;
        }
    }
    return active;
}

bool TM3ResourceManager::release()
{
    std::lock_guard lock(mutex_);
    records_.fill(-1);
    buffers_ = {};
    channels_ = 0;
    allocated_ = false;
    return true;
}

void TM3ResourceManager::setConfiguredCount(int32_t kind, int32_t count) noexcept
{
    if (kind >= 0 && kind < kKinds)
        configured_[std::size_t(kind)] = count;
}

int32_t TM3ResourceManager::configuredCount(int32_t kind) const noexcept
{
    return kind >= 0 && kind < kKinds ? configured_[std::size_t(kind)] : 0;
}

int32_t TM3ResourceManager::activeCount(int32_t kind) const
{
    std::lock_guard lock(mutex_);
    if (!allocated_ || kind < 0 || kind >= kKinds)
        return 0;
    int32_t active = 0;
    for (int8_t r : records_)
        active += r == kind ? 1 : 0;
    return active > 2 ? active - 2 : 0;
}

bool TM3ResourceManager::isAllocated() const
{
    std::lock_guard lock(mutex_);
    return allocated_;
}

int32_t TM3ResourceManager::channelCount() const
{
    std::lock_guard lock(mutex_);
    return channels_;
}
