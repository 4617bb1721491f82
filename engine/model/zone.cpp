/*
 * Keeps a zone's settings and its membership in the zone list of the sample it plays. Attaching
 * and unlinking change the sample pointer and the list link together under the pool's exclusive
 * lock, then update the load state of the sample left behind once that lock is released. Resetting
 * or destroying a linked zone goes through the same unlink path, and the slice list is created on
 * first use.
 */
#include "engine/model/zone.h"

#include "engine/samples/sample_pool.h"
#include "engine/serialisation/chunk_ids.h"

#include <cmath>
#include <mutex>

BZone::BZone()
{
    // The link is a member of the zone, and this back-pointer leads from a list entry to its zone.
    sampleLink.zone = this;
    reset();
}

BZone::~BZone()
{
    // sampleLink dies with the zone, so a list still holding it would be left with a dangling
    // pointer.
    if (isLinked())
        unlinkSample();
}

uint16_t BZone::chunkId() const { return SER::ChunkId::BZone; }
uint16_t BZone::version() const { return SER::ChunkVersion::BZone; }

void BZone::reset()
{
    // A zone must not stay in a list whose sample it no longer names.
    if (isLinked())
        unlinkSample();
    sample = nullptr;
    storedVersion = SER::ChunkVersion::BZone;
    resetSampleSettings();
    lowVelocity = highVelocity = lowKey = highKey = 0;
    fadeLowVelo = fadeHighVelo = fadeLowKey = fadeHighKey = 0;
    rootKey = 36;
    zoneVolume = 1.0f;
    zonePan = 0.0f;
    zoneTune = 1.0f;
    purged = false;
    purgedShared.store(false, std::memory_order_release);
    played = 0;
    playCounter = 0;
    lastPlayed = 0;

    resetLoops(loops, kLoopsPerZone);
    for (BZoneLevelEnv& e : envelopes)
        e.reset();
}

void BZone::resetSampleSettings()
{
    sliceList_.reset();
    gridMode = kGridModeNone;
    fixedUnitNum = 1;
    fixedUnitDenom = 16;
    measureNum = 4;
    measureDenom = 4;
    tempoScaling = 1.0f;
    gridValue = -1.0f;
    slicerSens = 0.4f;

    sampleStart = 0;
    sampleEnd = 0;
    sampleStartModRange = -1;
    reserved3 = -1;
    sampleStartWork = 0;
    sampleEndWork = 0;
    sampleStartModRangeWork = -1;
}

void BZone::attachSample(BSamplePoolItem* item)
{
    if (!item) {
        unlinkSample();
        return;
    }
    BSamplePool& pool = samplePool();
    pool.noteChange();
    BSamplePoolItem* previous = nullptr;
    {
        BRWLock::ScopedLock lock(pool.lock, BRWLock::ScopedLock::kExclusive);
        // Attaching the sample the zone is already linked to skips both the removal and the
        // append, so its list entry stays.
        if (isLinked() && sample != item) {
            previous = sample;
            if (previous)
                previous->removeZone(sampleLink);
        }
        sample = item;
        if (!isLinked())
            item->appendZone(sampleLink);
    }
    if (previous)
        previous->updateLoadStateLocked();
    // A purged zone is linked without loading audio.
    if (!purgedShared.load(std::memory_order_acquire)) {
        std::lock_guard section(pool.section);
        // The load changes what is in memory after the link was noted.
        if (!item->audioInMemory() && pool.services().loadAudioData(*item) == 0)
            pool.noteChange();
    }
}

void BZone::unlinkSample()
{
    BSamplePool& pool = samplePool();
    BSamplePoolItem* item = nullptr;
    {
        BRWLock::ScopedLock lock(pool.lock, BRWLock::ScopedLock::kExclusive);
        item = sample;
        if (item && isLinked())
            item->removeZone(sampleLink);
        sampleLink.next = sampleLink.prev = nullptr;
        sample = nullptr;
    }
    if (item) {
        pool.noteChange();
        item->updateLoadStateLocked();
    }
}

void BZone::clearSampleMark() noexcept
{
    if (sample)
        sample->flags &= ~BSampleEnums::kSavedMark;
}

float BZone::initBeatGrid() noexcept
{
    if (!sample)
        return 0.0f;
    measureNum = 4;
    measureDenom = 4;
    tempoScaling = 1.0f;
    const int32_t frames = sample->playback.frameCount;
    const int32_t rate = sample->playback.sampleRate;
    // The grid fields are already back at their defaults when this returns 0; without a sample
    // they are untouched.
    if (frames <= 0 || rate <= 0)
        return 0.0f;
    const float seconds = float(double(frames) / double(rate) * 1000.0) * 0.001f;
    // Treats the whole sample as one 4/4 bar: 4 beats * 60 / 2 s = 120. At 8 s the tempo is 30,
    // the loop doubles the scaling to 4 (30 * 4 = 120), and 30 is returned unscaled.
    const float tempo = 240.0f / seconds;
    while (std::isfinite(tempo) && tempo * tempoScaling < 70.0f)
        tempoScaling *= 2.0f;
    return tempo;
}

int BZone::resizeSliceList(int32_t count, int32_t end)
{
    if (!sliceList_)
        sliceList_ = std::make_unique<BSliceList>();
    const int result = sliceList_->resizeList(count, end);
    // A failed resize drops the whole list, earlier slices included; the caller gets the error
    // code.
    if (result != kHeapOk)
        sliceList_.reset();
    return result;
}

void BZone::readSliceList(QV::GP::Stream& stream, bool withValues)
{
    if (!sliceList_)
        sliceList_ = std::make_unique<BSliceList>();
    sliceList_->read(stream, withValues);
}

bool BZone::buildSliceList(const BSliceMarkerSet& markers, float scale, int32_t* lastPosition)
{
    if (!sliceList_)
        sliceList_ = std::make_unique<BSliceList>();
    // The list stays in place even when build returns false.
    return sliceList_->build(markers, scale, lastPosition);
}
