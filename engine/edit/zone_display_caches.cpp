/*
 * Keeps one waveform overview behind a mutex, each new one replacing the last. An overview filed
 * through keep carries its request, so answer can serve a later request with the same key; one
 * filed through store is visible to holds but refused by answer. The display block below takes no
 * lock.
 */
#include "zone_display_caches.h"

#include <algorithm>
#include <utility>

bool BZoneOverviewCache::answer(BWaveformOverviewRequest& request) const
{
    std::lock_guard held(lock_);
    if (!answerable_ || !request_.sameKey(request))
        return false;
    // The kept request has a null pairs pointer, so the caller's own is saved across the
    // whole-struct assignment.
    float* out = request.pairs;
    request = request_;
    request.pairs = out;
    if (out)
        std::copy(pairs_.begin(), pairs_.end(), out);
    return true;
}

void BZoneOverviewCache::keep(const BWaveformOverviewRequest& request, std::vector<float> pairs)
{
    std::lock_guard held(lock_);
    address_ = request.address;
    zone_ = request.zone;
    pairs_ = std::move(pairs);
    request_ = request;
    request_.pairs = nullptr;
    answerable_ = true;
}

void BZoneOverviewCache::store(int32_t address, int32_t zone, std::vector<float> pairs)
{
    std::lock_guard held(lock_);
    answerable_ = false;
    address_ = address;
    zone_ = zone;
    pairs_ = std::move(pairs);
}

bool BZoneOverviewCache::holds(int32_t address, int32_t zone) const
{
    std::lock_guard held(lock_);
    // Without the sign test, an empty cache would claim to hold address -1, zone -1.
    return address_ >= 0 && address_ == address && zone_ == zone;
}

int32_t BZoneOverviewCache::address() const
{
    std::lock_guard held(lock_);
    return address_;
}

int32_t BZoneOverviewCache::zone() const
{
    std::lock_guard held(lock_);
    return zone_;
}

void BZoneOverviewCache::forgetZone(int32_t address, int32_t zone)
{
    std::lock_guard held(lock_);
    if (address_ == address && zone_ == zone)
        clearLocked();
}

void BZoneOverviewCache::forgetFromZone(int32_t address, int32_t zone)
{
    std::lock_guard held(lock_);
    // With zone 5 cached, removing zone 3 drops it; removing zone 6 leaves it.
    if (address_ == address && zone_ >= zone)
        clearLocked();
}

void BZoneOverviewCache::clear()
{
    std::lock_guard held(lock_);
    clearLocked();
}

// The caller must already hold lock_, which cannot be locked twice by one thread.
void BZoneOverviewCache::clearLocked() noexcept
{
    answerable_ = false;
    address_ = -1;
    zone_ = -1;
    pairs_.clear();
}

void BInstrumentDisplayCache::clear() noexcept
{
    bytes_.fill(0);
    ++clears_;
}
