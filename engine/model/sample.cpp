#include "engine/model/sample.h"

#include "engine/memory/pool_mem.h"
#include "engine/model/zone.h"
#include "engine/render/render_passes.h"
#include "engine/samples/sample_frame_cache.h"
#include "engine/samples/sample_pool.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/file_table.h"
#include "engine/serialisation/ser_errors.h"
#include "engine/streaming/background_loader.h"
#include "varave/gp/stream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int32_t kGridFileKind = 6;

int32_t formatCodeForBits(int32_t bits) noexcept
{
    switch (bits) {
    case 8:
        return 21;
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 0;
    default:
        return -1;
    }
}

// One float sample in the layout of a width created by createAudio. The
// scales are those the frame reader divides by, so a value read from a
// sample of the same width is stored back as it was: a copied range pastes
// back bit for bit.
void storeSample(unsigned char* at, int32_t bits, float v) noexcept
{
    const double x = std::clamp(double(v), -1.0, 1.0);
    switch (bits) {
    case 8:
        *reinterpret_cast<int8_t*>(at) = int8_t(std::lround(x * 127.0));
        break;
    case 16: {
        const int16_t s = int16_t(std::min(std::lround(x * 32768.0), 32767L));
        std::memcpy(at, &s, 2);
        break;
    }
    case 24: {
        const int32_t s = int32_t(std::min(std::lround(x * 8388608.0), 8388607L));
        at[0] = uint8_t(s);
        at[1] = uint8_t(s >> 8);
        at[2] = uint8_t(s >> 16);
        break;
    }
    default:
        std::memcpy(at, &v, 4);
        break;
    }
}

void freeToSecondPool(void*& block) noexcept
{
    if (block)
        secondGlobalPool()->free(block);
    block = nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// BSample

BSample::BSample(const BPath& pathIn, int32_t kind)
    : playback(nullptr, this, nullptr), path(pathIn), fileKind(kind)
{
    if (kind == kGridFileKind && path.extensionUpper() == "ZGR") {
        int32_t resolvedKind = kind;
        BPath resolved = samplePool().services().resolveGridFile(path, resolvedKind);
        if (!resolved.isEmpty()) {
            path = resolved;
            fileKind = resolvedKind;
        }
    }
}

BSample::~BSample()
{
    BSamplePool& pool = samplePool();
    std::lock_guard section(pool.section);
    const BSample* self = this;
    pool.displaySample.compare_exchange_strong(self, nullptr);
    // Another sample may take this address: its reads must not find these
    // blocks.
    forgetSampleInFrameCache(this);
    releaseAudio();
    readCache.reset();
    for (void*& block : derivedMore)
        freeToSecondPool(block);
}

uint16_t BSample::chunkId() const { return SER::ChunkId::BSample; }
uint16_t BSample::version() const { return SER::ChunkVersion::BSample; }

void BSample::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext& context)
{
    if (stored != SER::ChunkVersion::BSample)
        throw SER::BUnknownVersion();
    isVolatile = SER::readBool(stream);
    // The record names the file as it was when saved, absolute and unmapped:
    // for a monolith the temporary folder the samples were packed from, for a
    // moved instrument its old place. A zone's sample already holds the file
    // its zone reference resolved against the file being read, and keeps it;
    // only a sample that names no file yet takes the record's.
    BPath recorded;
    SER::readSampleReference(stream, recorded, context);
    if (path.isEmpty())
        path = recorded;
}

void BSample::write(QV::GP::Stream& stream, SER::WriteContext& context)
{
    stream.writeBool(isVolatile);
    SER::writeSampleReference(stream, path, context);
}

void BSample::hideAudio() noexcept
{
    // A render pass that found the data in memory ends before this returns,
    // and later ones find it hidden.
    if ((flags.fetch_and(~kAudioInMemory) & kAudioInMemory) != 0)
        waitForRenderPasses();
}

int32_t BSample::releaseAudio() noexcept
{
    // Cached blocks of the old audio must not answer for new audio.
    forgetSampleInFrameCache(this);
    std::lock_guard section(samplePool().section);
    hideAudio();
    flags.fetch_or(kAudioReleased);
    // The block pointers point into the memory object: they go with it.
    freeStreamTables();
    audio.free();
    freeToSecondPool(derivedA);
    freeToSecondPool(derivedB);
    return kOk;
}

int32_t BSample::createAudio(int32_t channels, int32_t bits, double sampleRate, int32_t frames)
{
    releaseAudio();
    const int32_t code = formatCodeForBits(bits);
    if (code < 0) {
        releaseAudio();
        return kUnsupportedWidth;
    }
    const int64_t bytes = int64_t(channels) * frames * (bits / 8);
    if (channels < 0 || frames < 0 || bytes > INT32_MAX || !(sampleRate >= 0.0 && sampleRate <= double(INT32_MAX))) {
        releaseAudio();
        return kNoMemory;
    }
    if (bytes > 0 && audio.alloc(uint32_t(bytes), true) != kHeapOk) {
        releaseAudio();
        return kNoMemory;
    }
    playback.reset();
    playback.formatCode = code;
    playback.sampleRate = int32_t(sampleRate);
    playback.channelCount = channels;
    playback.frameCount = frames;
    playback.rootKey = 60;
    playback.factor = 1.0f;
    playback.flag = 0;
    playback.dataSize = int32_t(int64_t(frames) * channels * sampleFormatBits(code) / 8);
    playback.regionComputed = true;
    playback.computePreloadRegion();
    flags |= kAudioInMemory;
    return kOk;
}

int32_t BSample::copyFrom(const BSample& source, int32_t start, int32_t count)
{
    const int32_t code = source.playback.formatCode;
    if (&source == this || isStreamed() || (code >= 5 && code <= 19) || start < 0 || count < 0)
        return -1;
    const int32_t channels = source.playback.channelCount;
    const int32_t bits = sampleFormatBits(code);
    const int32_t result = createAudio(channels, bits, double(source.playback.sampleRate), count);
    if (result != kOk || count == 0 || channels <= 0)
        return result;

    constexpr int32_t kBlock = 512;
    std::vector<float> values(kBlock);
    auto* out = static_cast<unsigned char*>(audio.data());
    const int32_t width = bits / 8;
    BSampleServices& services = samplePool().services();
    for (int32_t c = 0; c < channels; ++c) {
        for (int32_t f = 0; f < count; f += kBlock) {
            const int32_t n = std::min(kBlock, count - f);
            const int64_t first = int64_t(start) + f;
            const bool read = first + n <= INT32_MAX &&
                              services.readDisplayFrames(source, int32_t(first), int32_t(first + n), c, c + 1,
                                                         values.data());
            for (int32_t i = 0; i < n; ++i)
                storeSample(out + (size_t(f + i) * size_t(channels) + size_t(c)) * size_t(width), bits,
                            read ? values[size_t(i)] : 0.0f);
        }
    }
    return kOk;
}

// ---------------------------------------------------------------------------
// BSamplePoolItem

BSamplePoolItem::BSamplePoolItem(const BPath& pathIn)
    : BSample(pathIn, kPooledFileKind)
{
    zones_.next = zones_.prev = &zones_;
}

BSamplePoolItem::~BSamplePoolItem()
{
    // A sample still queued for the background loader leaves its stack.
    if (loadRequests.load(std::memory_order_acquire) != 0)
        forgetQueuedSampleLoad(*this);
    // Zones outlive their sample only at shutdown (the services release the
    // pool before the rack goes); they must not reach this item afterwards.
    BSampleLink* l = zones_.next;
    while (l && l != &zones_) {
        BSampleLink* next = l->next;
        l->next = l->prev = nullptr;
        if (l->zone)
            l->zone->sample = nullptr;
        l = next;
    }
    zones_.next = zones_.prev = &zones_;
    zoneCount_ = 0;
}

BSamplePoolItem* BSamplePoolItem::create(const BPath& path)
{
    return BPoolMem::allocateArray<BSamplePoolItem>(secondGlobalPool(), 1, path);
}

void BSamplePoolItem::destroy(BSamplePoolItem* item) noexcept { BPoolMem::deleteObject(secondGlobalPool(), item); }

void BSamplePoolItem::appendZone(BSampleLink& link) noexcept
{
    link.prev = zones_.prev;
    link.next = &zones_;
    zones_.prev->next = &link;
    zones_.prev = &link;
    ++zoneCount_;
}

void BSamplePoolItem::removeZone(BSampleLink& link) noexcept
{
    if (!link.next || !link.prev)
        return;
    link.prev->next = link.next;
    link.next->prev = link.prev;
    link.next = link.prev = nullptr;
    if (zoneCount_ > 0)
        --zoneCount_;
}

int32_t BSamplePoolItem::updateLoadState()
{
    BSamplePool& pool = samplePool();
    std::lock_guard section(pool.section);
    bool needed = false;
    for (const BSampleLink* l = zones_.next; l != &zones_ && !needed; l = l->next)
        needed = l->zone && !l->zone->purgedShared.load(std::memory_order_acquire);
    const bool inMemory = audioInMemory();
    int32_t result = 0;
    if (needed && inMemory) {
        pool.services().loadMissingParts(*this);
    } else if (needed) {
        result = pool.services().loadAudioData(*this);
    } else if (inMemory) {
        // No voice may be reading a region when its streaming stops.
        hideAudio();
        if (isStreamed())
            pool.services().stopStreaming(*this);
        releaseAudio();
    }
    if (needed != inMemory) {
        pool.samplesChanged.store(true, std::memory_order_release);
        pool.noteChange();
    }
    return result;
}

int32_t BSamplePoolItem::updateLoadStateLocked()
{
    BRWLock::ScopedLock lock(samplePool().lock, BRWLock::ScopedLock::kShared);
    return updateLoadState();
}
