// The region claims of voices (stream_region.h): a voice counts each region
// of its disk sample it needs in its own 16-entry table and in the region's
// shared claim count; the first claim queues the region's read, the last
// release queues the region's freeing. Lock-free: render threads call these.

#include "engine/model/engine.h"
#include "engine/model/sample.h"
#include "engine/voices/voice.h"
#include "stream_region.h"
#include "varave/gp/clock.h"

namespace {

StreamRegion* regionOf(const BVoice& voice, int32_t index) noexcept
{
    BSample* sample = voice.sample;
    // The region table belongs to the data in memory: once the sample is
    // released its claims were given back with it (BSample::stopStreaming).
    if (!sample || !sample->audioInMemory() || !sample->regions || index < 0 || index >= sample->regionCount)
        return nullptr;
    return sample->regions + index;
}

// Drops one shared claim of `region`; the last one queues it so that "Disk"
// frees its data, or, cancelled, drops a read that nobody needs any more.
void dropSharedClaim(BEngine& engine, StreamRegion& region, bool cancel) noexcept
{
    const int32_t left = region.claimCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left < 0)
        engine.regionClaimUnderflow.store(true, std::memory_order_release);
    if (left == 0) {
        if (cancel || engine.renderSwitchActive)
            region.cancelled.store(1, std::memory_order_release);
        queueStreamRegion(region, false);
    }
}

void releaseAll(BEngine& engine, BVoice& voice, bool cancel) noexcept
{
    for (RegionClaim& e : voice.regionClaims) {
        while (e.count > 0) {
            const int32_t index = e.region;
            StreamRegion* r = regionOf(voice, index);
            if (r && !r->resident)
                dropSharedClaim(engine, *r, cancel);
            if (!ReleaseRegionClaim(voice.regionClaims, index))
                e.count = 0;
        }
    }
}

} // namespace

bool ReleaseRegionClaim(RegionClaim* table, int32_t region) noexcept
{
    const auto wanted = int16_t(uint16_t(region & 0xFFFF));
    for (int32_t i = 0; i < kRegionClaims; ++i) {
        if (table[i].count > 0 && table[i].region == wanted) {
            --table[i].count;
            return true;
        }
    }
    return false;
}

void claimStreamRegion(BEngine& engine, BVoice& voice, int32_t region, int32_t previous) noexcept
{
    StreamRegion* r = regionOf(voice, region);
    if (!r || r->resident)
        return;
    // The voice's own count: the entry that holds the region already, else
    // the first free one. A full table takes no claim (the region then
    // stays unread for this voice rather than never being freed).
    RegionClaim* entry = nullptr;
    for (RegionClaim& e : voice.regionClaims) {
        if (e.count > 0 && e.region == region && e.count < INT16_MAX) {
            entry = &e;
            break;
        }
        if (!entry && e.count <= 0)
            entry = &e;
    }
    if (!entry)
        return;
    if (entry->count <= 0) {
        entry->region = int16_t(region);
        entry->count = 0;
    }
    ++entry->count;
    if (r->claimCount.fetch_add(1, std::memory_order_acq_rel) != 0)
        return;
    // Wanted again: a cancel of the last release no longer holds.
    r->cancelled.store(0, std::memory_order_release);
    const StreamRegion* before = regionOf(voice, previous);
    r->timeStamp.store(double(currentClock().nowMicros()) / 1000.0, std::memory_order_relaxed);
    const double allowance =
        before && engine.sampleRate > 0.0f
            ? 999.99994 / double(engine.sampleRate) * double(before->blockCount) * BSample::kBlockFrames
            : 0.0;
    r->allowance.store(allowance, std::memory_order_relaxed);
    queueStreamRegion(*r, engine.directLoadMode != 0);
}

void releaseRegionOnLeave(BEngine& engine, BVoice& voice, int32_t left) noexcept
{
    StreamRegion* r = regionOf(voice, left);
    if (!r || r->resident)
        return;
    dropSharedClaim(engine, *r, false);
    ReleaseRegionClaim(voice.regionClaims, left);
}

void releaseAllRegionClaims(BEngine& engine, BVoice& voice) noexcept { releaseAll(engine, voice, false); }

void cancelVoiceStreamRequests(BEngine& engine, BVoice& voice) noexcept { releaseAll(engine, voice, true); }
