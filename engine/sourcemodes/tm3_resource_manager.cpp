/*
 * Keeps a table of time-stretch voices of two kinds and lends them out without locking.
 * allocateBuffers has to come first: it measures the kinds, sizes the staging block and the slot
 * records and makes the manager active. setVoiceCount then fills or empties slots, while acquire
 * and detach move a slot between ready and in use. Each filled slot pairs a wrapper round a
 * stretcher with its own output block, and its atomic state decides who may take it. Resizing and
 * the memory count run under one mutex; acquire, detach and freeCount rely on the atomics.
 */
#include "tm3_resource_manager.h"

#include "engine/memory/pool_mem.h"

#include <algorithm>
#include <new>
#include <utility>

using platform::timestretch::StretchKind;
using platform::timestretch::TimeStretcher;

namespace {

std::unique_ptr<TimeStretcher> createKitInstance(StretchKind kind, int32_t channels, float sampleRate)
{
    return platform::timestretch::createTimeStretcher(kind, channels, sampleRate);
}

} // namespace

// --- Wrappers ----------------------------------------------------------------------

int32_t BTM3ElastiqueBaseWrapper::create(int32_t channels, float sampleRate, TM3KitFactory factory) noexcept
{
    // A null factory means createKitInstance. The function is noexcept, so an exception from the
    // factory is caught here and turned into -1, with no kit held.
    try {
        kit_ = (factory ? factory : createKitInstance)(kind(), channels, sampleRate);
    } catch (...) {
        kit_.reset();
    }
    return kit_ ? 0 : -1;
}

// Answers -1 when there is no kit, so a second call changes nothing; the wrapper can be given a
// new kit with create afterwards.
int32_t BTM3ElastiqueBaseWrapper::destroy() noexcept
{
    if (!kit_)
        return -1;
    kit_.reset();
    return 0;
}

// Without a kit the calls that move audio answer -1, whereas the queries and setters answer 0. A
// caller can thus tell a missing kit from a step that produced no frames.
int32_t BTM3ElastiqueBaseWrapper::preProcess(const float* const* inputs, int32_t frames, float* const* outputs,
                                             int32_t capacity) noexcept
{
    return kit_ ? kit_->preProcess(inputs, frames, outputs, capacity) : -1;
}

// The last argument is ignored; the result is the same as from the shorter overload.
int32_t BTM3ElastiqueBaseWrapper::preProcess(const float* const* inputs, int32_t frames, float* const* outputs,
                                             int32_t capacity, int32_t) noexcept
{
    return kit_ ? kit_->preProcess(inputs, frames, outputs, capacity) : -1;
}

int32_t BTM3ElastiqueBaseWrapper::processStep() noexcept { return kit_ ? kit_->processStep() : -1; }

int32_t BTM3ElastiqueBaseWrapper::processInput(const float* const* inputs, int32_t frames) noexcept
{
    return kit_ ? kit_->processInput(inputs, frames) : -1;
}

int32_t BTM3ElastiqueBaseWrapper::getOutput(float* const* outputs, int32_t capacity) noexcept
{
    return kit_ ? kit_->getOutput(outputs, capacity) : -1;
}

int32_t BTM3ElastiqueBaseWrapper::stepCount() const noexcept { return kit_ ? kit_->stepCount() : 0; }
int32_t BTM3ElastiqueBaseWrapper::preProcessFrames() const noexcept { return kit_ ? kit_->preProcessFrames() : 0; }
int32_t BTM3ElastiqueBaseWrapper::inputFramesNeeded() const noexcept { return kit_ ? kit_->inputFramesNeeded() : 0; }

int32_t BTM3ElastiqueBaseWrapper::maxFramesNeeded(float stretch, float pitch) const noexcept
{
    return kit_ ? kit_->maxFramesNeeded(stretch, pitch) : 0;
}

// The stretch is passed by reference, so the kit can change the caller's value; without a kit it
// stays as it was.
int32_t BTM3ElastiqueBaseWrapper::setStretchPitch(float& stretch, float pitch) noexcept
{
    return kit_ ? kit_->setStretchPitch(stretch, pitch) : 0;
}

void BTM3ElastiqueBaseWrapper::reset() noexcept
{
    if (kit_)
        kit_->reset();
}

double BTM3ElastiqueBaseWrapper::inputPosition() const noexcept { return kit_ ? kit_->inputPosition() : 0.0; }

int32_t BTM3ElastiqueBaseWrapper::flush(float* const* outputs, int32_t capacity) noexcept
{
    return kit_ ? kit_->flush(outputs, capacity) : -1;
}

int32_t BTM3ElastiqueBaseWrapper::setFormant(float factor, float shift) noexcept
{
    return kit_ ? kit_->setFormant(factor, shift) : 0;
}

int32_t BTM3ElastiqueBaseWrapper::setEnvelopeOrder(int32_t order) noexcept
{
    return kit_ ? kit_->setEnvelopeOrder(order) : 0;
}

// --- Slots --------------------------------------------------------------------------

TM3VoiceData::TM3VoiceData(TM3VoiceData&& other) noexcept
    : owner(std::exchange(other.owner, nullptr)),
      state(other.state.exchange(kEmpty, std::memory_order_acq_rel)), sampleRate(other.sampleRate),
      bufferFrames(other.bufferFrames), kind(other.kind), quality(std::exchange(other.quality, nullptr)),
      efficient(std::exchange(other.efficient, nullptr)), channelCapacity(other.channelCapacity),
      wrapperBytes(std::exchange(other.wrapperBytes, 0)), kitBytes(std::exchange(other.kitBytes, 0))
{
    // The channel pointers point into the output block, so both change hands together. The source
    // is left empty, without wrappers, and its destroy then has nothing to free.
    outputBlock.swapBlocks(other.outputBlock);
    for (int32_t c = 0; c < kMaxChannels; ++c)
        channels[c] = std::exchange(other.channels[c], nullptr);
}

// Clears the slot first and publishes it as ready last; every failure between goes through
// destroy, so a slot is either complete or empty. Buffer length, channel capacity and sample rate
// must be set beforehand, and any kind other than 1 counts as 0.
bool TM3VoiceData::create(int32_t newKind, TM3KitFactory factory) noexcept
{
    destroy();
    kind = newKind == 1 ? 1 : 0;
    BPoolMem* pool = globalObjectPool();
    BTM3ElastiqueBaseWrapper* made = nullptr;
    if (kind == 1) {
        quality = BPoolMem::allocateArray<BTM3ElastiqueProWrapper>(pool, 1);
        made = quality;
        wrapperBytes = int64_t(sizeof(BTM3ElastiqueProWrapper));
    } else {
        efficient = BPoolMem::allocateArray<BTM3ElastiqueEfficientWrapper>(pool, 1);
        made = efficient;
        wrapperBytes = int64_t(sizeof(BTM3ElastiqueEfficientWrapper));
    }
    kitBytes = 0;
    const int32_t capacity = std::clamp(channelCapacity, 1, kMaxChannels);
    if (!made || made->create(capacity, sampleRate, factory) != 0) {
        destroy();
        return false;
    }
    // A buffer length of zero or less gives 0 bytes and is refused below, as is a size near the
    // 32-bit limit of the allocation. Two channels of 1,000 frames take 8,000 bytes.
    const uint64_t bytes = uint64_t(capacity) * uint64_t(std::max(bufferFrames, 0)) * sizeof(float);
    if (bytes == 0 || bytes > 0xFFFFFFF0ull || outputBlock.alloc(uint32_t(bytes), true) != kHeapOk) {
        destroy();
        return false;
    }
    auto* samples = static_cast<float*>(outputBlock.data());
    // Channels lie one after another: with 1,000 frames, channel 1 starts at sample 1,000.
    // Channels beyond the capacity are null.
    for (int32_t c = 0; c < kMaxChannels; ++c)
        channels[c] = c < capacity ? samples + int64_t(c) * bufferFrames : nullptr;
    // The release store pairs with the exchange in acquire: whoever takes the slot also sees the
    // wrapper and channel pointers written above.
    state.store(kReady, std::memory_order_release);
    return true;
}

void TM3VoiceData::destroy() noexcept
{
    // Marked empty before anything is freed, so that acquire cannot take the slot while it is
    // being taken apart.
    state.store(kEmpty, std::memory_order_release);
    owner = nullptr;
    BPoolMem* pool = globalObjectPool();
    if (quality) {
        quality->destroy();
        BPoolMem::deleteObject(pool, quality);
        quality = nullptr;
    }
    if (efficient) {
        efficient->destroy();
        BPoolMem::deleteObject(pool, efficient);
        efficient = nullptr;
    }
    outputBlock.free();
    for (float*& c : channels)
        c = nullptr;
    wrapperBytes = 0;
    kitBytes = 0;
}

// --- Manager ------------------------------------------------------------------------

TM3ResourceManager::TM3ResourceManager(double sampleRate) noexcept
    : sampleRate_(sampleRate), factory_(createKitInstance)
{
}

TM3ResourceManager::~TM3ResourceManager()
{
    std::lock_guard lock(mutex_);
    releaseAllLocked();
}

TM3VoiceData* TM3ResourceManager::slot(int32_t index) const noexcept
{
    return index >= 0 && index < slots_.elementCount() ? slots_.element(index) : nullptr;
}

// Takes the first ready slot of the kind, or answers null when none is left. No mutex is held: the
// exchange lets just one of several callers win a slot, and the losers go on to the next.
TM3VoiceData* TM3ResourceManager::acquire(int32_t kind) noexcept
{
    if (!isActive())
        return nullptr;
    for (int32_t i = 0, n = slots_.elementCount(); i < n; ++i) {
        TM3VoiceData& s = *slots_.element(i);
        if (s.kind != kind)
            continue;
        // Set anew for each slot, because a failed exchange overwrites it with the state it found.
        int32_t expected = TM3VoiceData::kReady;
        if (s.state.compare_exchange_strong(expected, TM3VoiceData::kInUse, std::memory_order_acq_rel))
            return &s;
    }
    return nullptr;
}

void TM3ResourceManager::detach(TM3VoiceData& slot) noexcept
{
    // Cleared while the slot is still in use; once it is ready another caller may take it and
    // enter its own owner.
    slot.owner = nullptr;
    int32_t expected = TM3VoiceData::kInUse;
    // Only a slot in use becomes ready again, so one that has been emptied meanwhile is not
    // revived.
    slot.state.compare_exchange_strong(expected, TM3VoiceData::kReady, std::memory_order_acq_rel);
}

int32_t TM3ResourceManager::freeCount(int32_t kind, bool exact) const noexcept
{
    if (!isActive())
        return 0;
    int32_t ready = 0;
    for (int32_t i = 0, n = slots_.elementCount(); i < n; ++i) {
        const TM3VoiceData& s = *slots_.element(i);
        if (s.kind == kind && s.state.load(std::memory_order_acquire) == TM3VoiceData::kReady)
            ++ready;
    }
    // The inexact answer keeps the spares back and can be negative: with no ready slot it is
    // -kSpareSlots. Both answers are a snapshot that may be outdated at once.
    return exact ? ready : ready - kSpareSlots;
}

int32_t TM3ResourceManager::voiceCountLocked(int32_t kind) const noexcept
{
    int32_t held = 0;
    for (int32_t i = 0, n = slots_.elementCount(); i < n; ++i) {
        const TM3VoiceData& s = *slots_.element(i);
        // The state has to be tested as well as the kind, since a destroyed slot keeps its last
        // kind.
        if (s.kind == kind && s.state.load(std::memory_order_acquire) != TM3VoiceData::kEmpty)
            ++held;
    }
    return held;
}

int32_t TM3ResourceManager::voiceCount(int32_t kind) const noexcept
{
    if (!isActive())
        return 0;
    std::lock_guard lock(mutex_);
    // Spares are hidden from callers. Code that already holds the mutex uses voiceCountLocked,
    // which includes them.
    return std::max(voiceCountLocked(kind) - kSpareSlots, 0);
}

int32_t TM3ResourceManager::maxVoices(int32_t kind) const noexcept
{
    return kind >= 0 && kind < kKinds ? maxVoices_[kind] : 0;
}

void TM3ResourceManager::setMaxVoices(int32_t kind, int32_t count) noexcept
{
    if (kind >= 0 && kind < kKinds)
        maxVoices_[kind] = count;
}

bool TM3ResourceManager::setVoiceMaximum(int32_t kind, int32_t n)
{
    if (kind < 0 || kind >= kKinds)
        return false;
    n = std::clamp(n, 1, 128);
    // The limit is recorded even while the manager is inactive, though the answer is then false; a
    // later setVoiceCount can be given it.
    setMaxVoices(kind, n);
    if (!isActive())
        return false;
    // setVoiceCount answers with the spares included. The result is false when creation stopped
    // early or when slots in use kept the count above n.
    return setVoiceCount(kind, n) - kSpareSlots == n;
}

int32_t TM3ResourceManager::voiceMaximum(int32_t kind) const noexcept
{
    return isActive() ? voiceCount(kind) : maxVoices(kind);
}

bool TM3ResourceManager::allocateBuffers(int32_t channels)
{
    std::lock_guard lock(mutex_);
    return allocateBuffersLocked(channels);
}

bool TM3ResourceManager::allocateBuffersLocked(int32_t channels)
{
    channels = std::clamp(channels, 1, TM3VoiceData::kMaxChannels);
    // 1. Measure both kinds at the smallest stretch and largest pitch.
    int32_t largest = 0;
    bool unknown = false;
    for (int32_t kind = 1; kind >= 0; --kind) {
        BTM3ElastiqueProWrapper quality;
        BTM3ElastiqueEfficientWrapper efficient;
        BTM3ElastiqueBaseWrapper& probe = kind == 1 ? static_cast<BTM3ElastiqueBaseWrapper&>(quality) : efficient;
        // A kind that cannot be made is left out of the measurement; if both fail, the largest
        // stays 0 and the fallback length is used.
        if (probe.create(kindChannels_[kind], float(sampleRate_), factory_) != 0)
            continue;
        const int32_t needed = probe.maxFramesNeeded(kMinimumStretch, kMaximumPitch);
        // One negative answer is enough for the fallback, even if the other kind gave a usable
        // number.
        unknown = unknown || needed < 0;
        largest = std::max(largest, needed);
    }
    // Three times the larger need: 1,000 frames give a buffer of 3,000.
    const int64_t frames = unknown || largest <= 0 ? kFallbackFrames : 3 * int64_t(largest);
    // 2. The staging block: a region per render context.
    const uint64_t bytes = uint64_t(channels) * uint64_t(kRenderContexts) * uint64_t(frames) * sizeof(float);
    // The allocation takes a 32-bit size, so a larger product would be cut short by the cast
    // below.
    if (bytes > 0xFFFFFFF0ull) {
        releaseAllLocked();
        return false;
    }
    // A block of the right size is kept, which makes a repeated call with the same channels cheap.
    if (staging_.size() != bytes) {
        staging_.free();
        if (staging_.alloc(uint32_t(bytes), true) != kHeapOk) {
            releaseAllLocked();
            return false;
        }
    }
    bufferFrames_ = int32_t(frames);
    channels_ = channels;
    // 3. The slot records.
    if (slots_.elementCount() != kSlots) {
        slots_.clear();
        if (slots_.create(kSlots) != kHeapOk) {
            releaseAllLocked();
            return false;
        }
    }
    for (int32_t i = 0; i < kSlots; ++i) {
        TM3VoiceData& s = *slots_.element(i);
        s.bufferFrames = bufferFrames_;
        s.channelCapacity = channels;
        s.sampleRate = float(sampleRate_);
    }
    memory_ = int64_t(staging_.size());
    // Set last, after staging block and slot records exist, because acquire and setVoiceCount do
    // nothing until it is true.
    active_.store(true, std::memory_order_release);
    return true;
}

int32_t TM3ResourceManager::setVoiceCount(int32_t kind, int32_t count)
{
    std::lock_guard lock(mutex_);
    return setVoiceCountLocked(kind, count);
}

int32_t TM3ResourceManager::setVoiceCountLocked(int32_t kind, int32_t count)
{
    if (!isActive() || kind < 0 || kind >= kKinds)
        return 0;
    // Spares are added to a positive count only; a count of 0 means no slots at all, so the kind
    // can be emptied completely.
    const int32_t target = count > 0 ? std::min(count, kSlots) + kSpareSlots : 0;
    int32_t held = voiceCountLocked(kind);
    // One pass each way: slots in use are never touched, so a target below
    // them is not reached and the count held is answered.
    for (int32_t i = 0; i < kSlots && held < target; ++i) {
        TM3VoiceData& s = *slots_.element(i);
        if (s.state.load(std::memory_order_acquire) != TM3VoiceData::kEmpty)
            continue;
        s.bufferFrames = bufferFrames_;
        s.channelCapacity = channels_;
        s.sampleRate = float(sampleRate_);
        // A failed creation ends the growth instead of trying further slots; the caller sees it in
        // the lower count.
        if (!s.create(kind, factory_))
            break;
        memory_ += s.bytes();
        ++held;
    }
    // Runs from the end, since acquire hands out slots from the front and idle ones are more
    // likely to be found here.
    for (int32_t i = kSlots - 1; i >= 0 && held > target; --i) {
        TM3VoiceData& s = *slots_.element(i);
        if (s.kind != kind)
            continue;
        int32_t expected = TM3VoiceData::kReady;
        // Claims the slot before it is destroyed. If acquire was faster, the exchange fails and
        // the slot stays with its new user.
        if (!s.state.compare_exchange_strong(expected, TM3VoiceData::kEmpty, std::memory_order_acq_rel))
            continue;
        // Subtracted before destroy, which sets the slot's byte counts to zero.
        memory_ -= s.bytes();
        s.destroy();
        --held;
    }
    return held;
}

void TM3ResourceManager::releaseAll()
{
    std::lock_guard lock(mutex_);
    releaseAllLocked();
}

void TM3ResourceManager::releaseAllLocked() noexcept
{
    // Switched off first, so that acquire turns new callers away before the slots go. Unlike the
    // shrinking pass of setVoiceCountLocked, this ends slots in use as well.
    active_.store(false, std::memory_order_release);
    for (int32_t i = 0, n = slots_.elementCount(); i < n; ++i) {
        TM3VoiceData& s = *slots_.element(i);
        if (s.state.load(std::memory_order_acquire) != TM3VoiceData::kEmpty || s.wrapper())
            s.destroy();
    }
    slots_.clear();
    staging_.free();
    bufferFrames_ = 0;
    channels_ = 0;
    memory_ = 0;
}

bool TM3ResourceManager::setSampleRate(double rate)
{
    std::lock_guard lock(mutex_);
    // Differences up to 0.01 count as the same rate and leave the pool alone. True means that the
    // rate changed, not that the pool could be rebuilt.
    if (std::fabs(rate - sampleRate_) <= 0.01)
        return false;
    sampleRate_ = rate;
    if (!isActive())
        return true;
    // Read before the release empties the slots, and without the spares, because
    // setVoiceCountLocked adds them again; otherwise the pool would grow with each change of rate.
    const int32_t counts[kKinds] = {std::max(voiceCountLocked(0) - kSpareSlots, 0),
                                    std::max(voiceCountLocked(1) - kSpareSlots, 0)};
    const int32_t channels = std::max(kindChannels_[0], kindChannels_[1]);
    // Saved because releaseAllLocked sets channels_ to 0. A pool that was mono stays mono even if
    // a kind allows two channels.
    const int32_t poolChannels = channels_;
    releaseAllLocked();
    if (allocateBuffersLocked(std::min(channels, poolChannels > 0 ? poolChannels : channels)))
        for (int32_t kind = 0; kind < kKinds; ++kind)
            setVoiceCountLocked(kind, counts[kind]);
    return true;
}

int64_t TM3ResourceManager::memoryUsed() const noexcept
{
    std::lock_guard lock(mutex_);
    return memory_;
}

float* TM3ResourceManager::stagingInput(int32_t context, int32_t channel) const noexcept
{
    if (!isActive() || context < 0 || context >= kRenderContexts || channel < 0 || channel >= channels_)
        return nullptr;
    auto* base = static_cast<float*>(staging_.data());
    // Contexts lie one after another, each with its channels in sequence. With 2 channels of 1,000
    // frames, context 1, channel 1 starts at (1 * 2 + 1) * 1,000 = 3,000.
    return base + (int64_t(context) * channels_ + channel) * int64_t(bufferFrames_);
}
