/*
 * Runs an attached instrument block by block and bridges its sample rate and the device's. A rate
 * change passes through chooseRates, the converters and updateLists in that order: the first sets
 * instrumentRate, ratesDiffer and rateRatio, the last turns them into the active list pointers
 * that processBlock works on. Channel switches and silent flags take another path: they change
 * atomic mask words and raise a counter, and the next block copies the words into the block lists.
 * The lock keeps stop and rate changes apart from a block in progress, while running is the gate
 * that is closed first and opened last.
 */
#include "varave/abcore/interface_base.h"

#include "varave/abcore/instrument.h"
#include "varave/abcore/performance_counter.h"

#include "varave/gp/system_facts.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace QV::AB {

namespace {

// A channel group never has more groups than this; an instrument that keeps
// answering without reaching the channel count is refused.
constexpr uint32_t kMaxChannelGroups = 512;

// The converters' Polyphase kernel.
constexpr int32_t kConverterKernel = 2;

// A null list counts as no channels, so the instrument's side may be absent when the converters
// are sized.
uint32_t summedChannels(const AudioBlockList* list) noexcept
{
    uint32_t total = 0;
    if (list != nullptr) {
        for (const auto& block : list->blocks)
            total += block->channelCount;
    }
    return total;
}

// A block without a mask word reads as 0, that is, nothing masked.
uint32_t maskWord(const std::vector<std::atomic<uint32_t>>& masks, size_t index) noexcept
{
    return index < masks.size() ? masks[index].load(std::memory_order_relaxed) : 0;
}

// Block i skips the channels it lacks and those set in either word; a block
// left with no channel is silent as a whole.
void applyMasks(AudioBlockList* list, const std::vector<std::atomic<uint32_t>>& disabled,
    const std::vector<std::atomic<uint32_t>>& silent) noexcept
{
    // The instrument's lists are null before start and after stop, and the refresh methods may be
    // called then.
    if (list == nullptr)
        return;
    for (size_t i = 0; i < list->blocks.size(); ++i) {
        AudioBlock& block = *list->blocks[i];
        // Shifted in 64 bits: a 32-bit shift by 32 would be undefined.
        const uint32_t missing = block.channelCount >= 64 ? 0u : uint32_t(~uint64_t(0) << block.channelCount);
        // Bits for channels the block lacks are set as well, so a full word means that nothing is
        // left to play. With 2 channels missing is 0xFFFFFFFC; disabling channel 0 gives
        // 0xFFFFFFFD, and channel 1 being silent too gives 0xFFFFFFFF, so the whole block is
        // skipped.
        const uint32_t mask = missing | maskWord(disabled, i) | maskWord(silent, i);
        if (mask == 0xFFFFFFFFu) {
            block.allSilent = true;
        } else {
            // An earlier pass may have marked the block silent, so the flag has to be taken back
            // as soon as one channel is usable again.
            block.allSilent = false;
            block.clearSilentMask();
            block.silentMask[0] = mask;
        }
    }
}

// Changes bit `channel` of word `group` (a negative channel: the whole
// word); true when the word changed.
bool changeMask(std::vector<std::atomic<uint32_t>>& masks, int group, int channel, bool set) noexcept
{
    // Channels from 32 up are refused because shifting a 32-bit value that far is undefined. The
    // masks are empty until start sizes them, so a switch before that ends here.
    if (group < 0 || size_t(group) >= masks.size() || channel >= 32)
        return false;
    std::atomic<uint32_t>& word = masks[size_t(group)];
    const uint32_t old = word.load(std::memory_order_relaxed);
    uint32_t now;
    if (channel < 0)
        now = set ? 0xFFFFFFFFu : 0u;
    else
        now = set ? old | (1u << channel) : old & ~(1u << channel);
    if (now == old)
        return false;
    // The load and the store are separate steps, so a word must have one writing thread at a time.
    // Disabled and silent flags have words of their own, which lets the GUI and audio threads
    // write without overwriting each other's bits.
    word.store(now, std::memory_order_relaxed);
    return true;
}

// Writes at most the block's capacity, whatever frame count is asked for, and passes over channels
// without a buffer.
void clearOutputs(AudioBlockList& list, uint32_t frames) noexcept
{
    for (const auto& block : list.blocks) {
        if (block->channels == nullptr)
            continue;
        for (uint32_t c = 0; c < block->channelCount; ++c) {
            if (block->channels[c] != nullptr)
                std::fill_n(block->channels[c], std::min(frames, block->capacity), 0.0f);
        }
    }
}

// The count is held by the list and by its blocks; both are set together so that they agree.
void setFrames(AudioBlockList& list, uint32_t frames) noexcept
{
    for (const auto& block : list.blocks)
        block->frames = frames;
    list.frames = frames;
}

// The challenge answer: every whole group of eight bytes is changed in
// place, each byte position by its own operation, three of them mixing in
// key bytes chosen by the group's number.
void answerChallenge(uint8_t* data, uint32_t length, const uint8_t* key) noexcept
{
    // Bytes after the last whole group stay as they are: a length of 20 changes 16 bytes and
    // leaves 4.
    for (uint32_t group = 0; group < length / 8; ++group) {
        uint8_t* b = data + size_t(group) * 8;
        b[0] = uint8_t(b[0] + key[group % kChallengeKeyBytes]);
        b[1] = uint8_t(b[1] ^ 0xA5);
        // The order of the steps matters: this one uses b[0] as already changed above, and the
        // last one uses the changed b[6].
        b[2] = uint8_t(b[2] + b[0]);
        b[3] = uint8_t(b[3] ^ key[(group + 3) % kChallengeKeyBytes]);
        b[4] = uint8_t(b[4] | 0x10);
        b[5] = uint8_t(b[5] * 0x1D);
        b[6] = uint8_t(b[6] + 0x3C);
        b[7] = uint8_t(b[7] ^ b[6] ^ key[(group + 5) % kChallengeKeyBytes]);
    }
}

bool challenge(void* data) noexcept
{
    auto& request = *static_cast<ChallengeRequest*>(data);
    if (request.kind != 1)
        return false;
    // Tested before the pointers, so a request too short for one group succeeds even with null
    // data or key.
    if (request.length < 8)
        return true;
    if (request.data == nullptr || request.key == nullptr)
        return false;
    answerChallenge(request.data, request.length, request.key);
    return true;
}

} // namespace

InterfaceBase::InterfaceBase(uint32_t inputs, uint32_t outputs)
    : outputChannels(outputs)
    , inputChannels(inputs)
    , events(1000, 1000)
    , returnEvents(10, 10)
    , counter_(&systemPerformanceCounter())
{
    if (!lock.create())
        throw std::bad_alloc();
    const uint32_t frequency = counter_->frequency();
    // 44,100 matches the initial deviceRate. A counter frequency of 0 gives a scale of 0, so the
    // load then reads 0 instead of dividing by zero.
    loadScale = frequency != 0 ? float(44100.0 * 110.0 / double(frequency)) : 0.0f;
}

InterfaceBase::~InterfaceBase()
{
    // Cleared before the lock is taken, so that a host that checks isProcessing starts no further
    // block while this waits.
    running = false;
    // A block in progress ends before anything goes.
    lock.enter();
    lock.leave();
    inputSilentMasks.clear();
    outputSilentMasks.clear();
    inputDisabledMasks.clear();
    outputDisabledMasks.clear();
    deviceOutputs.clear();
    deviceInputs.clear();
}

void InterfaceBase::reserved1()
{
}

bool InterfaceBase::start()
{
    // The order of the tests matters: open is not called on an instrument that is already started.
    if (started || instrument == nullptr || !instrument->open())
        return false;
    // The rate is chosen with the opened instrument, for the device rate
    // known now; a rate chosen before (or the initial 44,100) may be one it
    // does not take.
    chooseRates();
    // These point at members of the instrument and are valid until stop deletes it.
    instrumentInputs = &instrument->inputs;
    instrumentOutputs = &instrument->outputs;
    if (!buildInputBlocks(deviceInputs) || !buildOutputBlocks(deviceOutputs)
        || !buildInputBlocks(*instrumentInputs) || !buildOutputBlocks(*instrumentOutputs)) {
        // The build stops at the first list that fails, so lists built before it may already hold
        // blocks; clearing all four leaves no half-built side.
        for (AudioBlockList* list : { &deviceInputs, &deviceOutputs, instrumentInputs, instrumentOutputs })
            list->clear();
        return false;
    }
    // The mask words are counted from the device lists, so those must exist by now, and
    // updateLists reads the words to mask the new blocks.
    resizeChannelMasks();
    updateLists();
    if (ratesDiffer)
        configureRateConverters();
    if (clock != nullptr)
        clock->rateChanged();
    // Without a workable rate start still succeeds: the instrument is activated without a rate and
    // running stays false. A later setDeviceSampleRate that finds a rate hands it over and sets
    // running.
    if (instrumentRate != 0)
        instrument->setSampleRate(instrumentRate);
    instrument->activate();
    started = true;
    // Set last, so that the gate opens on finished lists, converters and masks.
    running = instrumentRate != 0;
    return true;
}

void InterfaceBase::stop()
{
    running = false;
    if (instrument == nullptr)
        return;
    // Waits for a block in progress, which may be using the instrument and its lists, before
    // either goes.
    QV::GP::ScopedCriticalSection guard(lock);
    instrument->close();
    // Pending events are first moved into the lists so that clearing the lists returns their nodes
    // too.
    events.mergePendingEvents();
    returnEvents.mergePendingEvents();
    events.list().clear();
    returnEvents.list().clear();
    eventCursor = nullptr;
    delete instrument;
    instrument = nullptr;
    started = false;
    // The instrument's lists went with it.
    instrumentInputs = instrumentOutputs = nullptr;
    // With equal rates the active pointers led into the instrument just deleted, so they go back
    // to the host's own lists.
    activeInputs = &deviceInputs;
    activeOutputs = &deviceOutputs;
}

bool InterfaceBase::isProcessing() const
{
    return running && suspendCount == 0;
}

int InterfaceBase::reserved9()
{
    return 0;
}

void InterfaceBase::setRenderMode(int mode)
{
    // The instrument's answer, whether it took the mode, is dropped here.
    if (instrument != nullptr)
        instrument->setRenderMode(mode);
}

bool InterfaceBase::hasKeyboardUi()
{
    return false;
}

bool InterfaceBase::sendKeyboardUiMessage(int, const uint8_t*, int)
{
    return false;
}

void InterfaceBase::configureRateConverters()
{
    // The histories are indexed by the running channel position over all
    // blocks, and the last group may overshoot the channel count: set up for
    // what the lists hold (channels past the converter's limit stay silent).
    const uint32_t limit = SampleRateConverter::kMaxChannels;
    const uint32_t inputs
        = std::min(std::max(summedChannels(&deviceInputs), summedChannels(instrumentInputs)), limit);
    const uint32_t outputs
        = std::min(std::max(summedChannels(&deviceOutputs), summedChannels(instrumentOutputs)), limit);
    inputConverter.setup(float(deviceRate), float(instrumentRate), inputs, kConverterKernel);
    outputConverter.setup(float(instrumentRate), float(deviceRate), outputs, kConverterKernel);
}

bool InterfaceBase::buildInputBlocks(AudioBlockList& list)
{
    return buildBlocks(list, true);
}

bool InterfaceBase::buildOutputBlocks(AudioBlockList& list)
{
    return buildBlocks(list, false);
}

// Groups are added until the wanted count is reached, so the total can pass it: 3 wanted channels
// from an instrument that answers stereo give two blocks with 4 channels. With 0 wanted the
// instrument is not asked, and the empty list counts as success.
bool InterfaceBase::buildBlocks(AudioBlockList& list, bool inputs)
{
    list.clear();
    if (instrument == nullptr)
        return false;
    const uint32_t wanted = inputs ? inputChannels : outputChannels;
    // One record for every group, as instruments expect: an answer carries
    // over into the next question.
    ChannelInfo info;
    uint32_t total = 0;
    for (uint32_t group = 0; total < wanted; ++group) {
        if (group == kMaxChannelGroups) {
            list.clear();
            return false;
        }
        if (inputs)
            instrument->getInputChannelInfo(group, info);
        else
            instrument->getOutputChannelInfo(group, info);
        const uint32_t channels = channelCountForConfig(info.channelConfig);
        // A group without channels would never bring the total nearer to the wanted count.
        if (channels == 0) {
            list.clear();
            return false;
        }
        auto block = std::make_unique<AudioBlock>();
        // No frames are reserved yet; updateLists gives the instrument's blocks their room when
        // the rates differ.
        block->allocate(channels, 0);
        block->channelConfig = info.channelConfig;
        list.blocks.push_back(std::move(block));
        total += channels;
    }
    return true;
}

void InterfaceBase::resizeChannelMasks()
{
    const size_t inputs = deviceInputs.blocks.size();
    const size_t outputs = deviceOutputs.blocks.size();
    // Atomics can be neither copied nor moved, so new vectors replace the old ones instead of
    // being resized. The new words are zero, so start begins with every channel on and no silent
    // flag set.
    inputSilentMasks = std::vector<std::atomic<uint32_t>>(inputs);
    inputDisabledMasks = std::vector<std::atomic<uint32_t>>(inputs);
    outputSilentMasks = std::vector<std::atomic<uint32_t>>(outputs);
    outputDisabledMasks = std::vector<std::atomic<uint32_t>>(outputs);
}

bool InterfaceBase::getRequestSize(int type, uint64_t& size, bool& flag)
{
    switch (type) {
    case 0:
        size = 0;
        break;
    case 1:
        size = sizeof(ChallengeRequest);
        break;
    case 5:
        // Larger than ParameterTextRequest, which takes 24 bytes; handleRequest reads just that
        // record at the start of the data.
        size = 280;
        break;
    default:
        return false;
    }
    flag = false;
    return true;
}

bool InterfaceBase::handleRequest(int type, void* data)
{
    // Answered before the null test because this type carries no data.
    if (type == 0)
        return true;
    if (data == nullptr)
        return false;
    if (type == 1)
        return challenge(data);
    if (type != 5)
        return false;
    auto& request = *static_cast<ParameterTextRequest*>(data);
    if (request.capacity == 0 || request.text == nullptr || instrument == nullptr)
        return false;
    std::string text;
    if (!instrument->parameterValueToText(request.index, double(request.value), text))
        return false;
    // With a capacity of 8 the text "0.5" is copied as 3 bytes and followed by 5 zeros; a text of
    // 8 bytes or more fills the buffer and leaves no zero at the end.
    const size_t copied = size_t(std::min<uint64_t>(text.size(), request.capacity));
    std::memcpy(request.text, text.data(), copied);
    std::memset(request.text + copied, 0, size_t(request.capacity) - copied);
    return true;
}

bool InterfaceBase::handleChallenge(int type, void* data, uint64_t flag)
{
    return type == 1 && flag == 0 && data != nullptr && challenge(data);
}

void InterfaceBase::setStandalone(bool)
{
}

void InterfaceBase::reportUsedOutputs(const std::bitset<128>&)
{
}

void InterfaceBase::setMidiClockInput(bool)
{
}

uint16_t InterfaceBase::hostStateWord()
{
    return 0;
}

float InterfaceBase::hostValue()
{
    return 0.0f;
}

void InterfaceBase::setMonitoring(bool, float)
{
}

MasterClock* InterfaceBase::midiClock()
{
    return clock;
}

bool InterfaceBase::queueEvent(const MidiEvent& event) noexcept
{
    return events.queueEvent(event);
}

void InterfaceBase::mergePendingEvents() noexcept
{
    // Offsets are queued in device frames, but the instrument counts its own. With the device at
    // 96,000 and the instrument at 48,000 rateRatio is 0.5, so an event at frame 256 moves to 128.
    if (conversionActive)
        events.mergePendingEvents(rateRatio);
    else
        events.mergePendingEvents();
}

void InterfaceBase::processBlock() noexcept
{
    if (instrument == nullptr)
        return;
    QV::GP::RealtimeFloatingPointScope floatMode;
    const int64_t begin = counter_->now();
    const uint32_t frames = activeOutputs->frames;

    // The acquire load pairs with the counter's increment, which follows the mask write, so the
    // relaxed mask words read next include the change that was counted.
    if (inputMasksChanged.load(std::memory_order_acquire) != 0)
        applyInputMasks();
    if (outputMasksChanged.load(std::memory_order_acquire) != 0)
        applyOutputMasks();

    if (ratesDiffer)
        processConverting(frames);
    else
        instrument->process();

    // Events last for one block. The cursor may point at a node of the list just emptied, so it is
    // reset with it.
    events.list().clear();
    eventCursor = nullptr;
    // Comes after the conversion back to the device rate, so overshoot from the resampling is
    // bounded too.
    if (clipOutput)
        activeOutputs->clipAll(1.0f);

    const int64_t elapsed = counter_->now() - begin;
    // A block with no measurable time or no frames leaves the figures as they were; the second
    // test also prevents a division by zero.
    if (elapsed >= 1 && frames != 0) {
        // At 44,100 Hz with a 10 MHz counter loadScale is 0.4851. A block of 441 frames lasts 10
        // ms; if it takes 5 ms, that is 50,000 ticks, and 50,000 / 441 × 0.4851 gives about 55,
        // half of real time times 1.1.
        const float load = float(elapsed) / float(frames) * loadScale;
        blockLoad.store(load, std::memory_order_relaxed);
        // A steady load of 50 starting from 0 reads 15, 25.5, then 32.85, so one slow block moves
        // the figure by less than a third of the jump.
        const float smoothed = 0.3f * load + 0.7f * smoothedLoad.load(std::memory_order_relaxed);
        smoothedLoad.store(smoothed > 100.0f ? 100.0f : smoothed, std::memory_order_relaxed);
    }
}

void InterfaceBase::processConverting(uint32_t frames) noexcept
{
    // Asked anew for each block because the ratio seldom gives whole frames: 512 device frames at
    // 48,000 are 470.4 frames at 44,100.
    const uint32_t made = inputConverter.outputCount(frames);
    const bool inputs = inputChannels != 0;
    // The instrument lists hold one second; a longer device block cannot be
    // converted without allocating here.
    if (made > instrumentOutputs->capacity || (inputs && made > instrumentInputs->capacity)) {
        // Without this the device would play whatever its buffers held before.
        clearOutputs(*activeOutputs, frames);
        return;
    }
    if (instrumentOutputs->frames != made)
        setFrames(*instrumentOutputs, made);
    if (inputs) {
        if (instrumentInputs->frames != made)
            setFrames(*instrumentInputs, made);
        inputConverter.processBlocks(*activeInputs, *instrumentInputs, int32_t(activeInputs->frames));
    } else {
        // Keeps the input side's phase running, so that the next block's
        // instrument frame count follows the device's frames.
        inputConverter.skip(frames, made);
    }
    // Set before the call so that the instrument finds the current block's count while it renders.
    instrumentFrames = made;
    instrument->process();
    outputConverter.processBlocks(*instrumentOutputs, *activeOutputs, int32_t(made));
}

void InterfaceBase::setDeviceSampleRate(uint32_t rate)
{
    QV::GP::ScopedCriticalSection guard(lock);
    // Stays false on both early returns below, so no block runs until a rate has been adopted
    // completely.
    running = false;
    deviceRate = rate;
    const uint32_t frequency = counter_->frequency();
    loadScale = frequency != 0 ? float(double(rate) * 110.0 / double(frequency)) : 0.0f;
    // Before start only the device rate is kept: start chooses with it.
    if (instrument == nullptr || !started)
        return;
    if (!chooseRates())
        return;
    if (ratesDiffer)
        configureRateConverters();
    // The instrument's lists are sized by instrumentRate and the active pointers depend on
    // ratesDiffer, so both have to be refreshed before blocks run again.
    updateLists();
    if (clock != nullptr)
        clock->rateChanged();
    instrument->setSampleRate(instrumentRate);
    running = true;
}

// Needs an instrument, which both callers check first. A device at 96,000 with an instrument that
// takes 48,000 but not 96,000 gives instrumentRate 48,000, ratesDiffer true and rateRatio 0.5.
bool InterfaceBase::chooseRates()
{
    instrumentRate = chooseInstrumentRate(deviceRate);
    ratesDiffer = instrumentRate != 0 && instrumentRate != deviceRate;
    rateRatio = instrumentRate != 0 ? double(instrumentRate) / double(deviceRate) : 1.0;
    return instrumentRate != 0;
}

// Goes from the closest match to the loosest. For a device at 88,200 and an instrument that takes
// nothing but 48,000, no partner of 88,200 fits, nor does 44,100 or a partner of it, so the second
// fallback answers 48,000.
uint32_t InterfaceBase::chooseInstrumentRate(uint32_t rate)
{
    uint32_t numerator = 0;
    uint32_t denominator = 0;
    if (rate != 0 && instrument->isSampleRateSupported(rate))
        return rate;
    if (const uint32_t partner = findRateRatio(rate, numerator, denominator))
        return partner;
    // The fallbacks are handed to the instrument, so each must be one it
    // takes: the rate itself or a partner of it.
    for (const uint32_t fallback : { 44100u, 48000u }) {
        if (instrument->isSampleRateSupported(fallback))
            return fallback;
        if (const uint32_t partner = findRateRatio(fallback, numerator, denominator))
            return partner;
    }
    return 0;
}

bool InterfaceBase::isSampleRateUsable(uint32_t rate)
{
    if (instrument == nullptr)
        return false;
    const auto usable = [this](uint32_t candidate) {
        uint32_t numerator = 0;
        uint32_t denominator = 0;
        return (candidate != 0 && instrument->isSampleRateSupported(candidate))
            || findRateRatio(candidate, numerator, denominator) != 0;
    };
    // Stricter than chooseInstrumentRate, which tries the fallbacks for any rate. With an
    // instrument that takes only 48,000, the rate 88,200 is answered false here, although
    // setDeviceSampleRate would still run the instrument at 48,000.
    return usable(rate) || (rate == 48000 && usable(44100)) || (rate == 44100 && usable(48000));
}

uint32_t InterfaceBase::findRateRatio(uint32_t rate, uint32_t& numerator, uint32_t& denominator)
{
    // Cleared first, so every failing return leaves both at 0.
    numerator = denominator = 0;
    if (instrument == nullptr)
        return 0;
    struct Ratio {
        uint32_t n, d;
    };
    static constexpr Ratio kRatios[] = { { 1, 1 }, { 1, 2 }, { 2, 3 }, { 3, 4 }, { 1, 3 }, { 1, 4 } };
    for (const Ratio& r : kRatios) {
        // Multiplied before dividing, so that no more than the last step truncates: 48,000 with
        // 2/3 gives 32,000, while 22,050 with 1/4 gives 5,512.
        const uint32_t candidate = uint32_t(rate * r.n) / r.d;
        if (candidate != 0 && instrument->isSampleRateSupported(candidate)) {
            numerator = r.n;
            denominator = r.d;
            return candidate;
        }
    }
    // The second pass turns the ratios round and so offers higher rates, after the lower ones have
    // failed. At 48,000 an instrument that takes both 24,000 and 96,000 gets 24,000. The pair 1/1
    // is skipped as already tried.
    for (const Ratio& r : kRatios) {
        if (r.n == r.d)
            continue;
        const uint32_t candidate = uint32_t(rate * r.d) / r.n;
        if (candidate != 0 && instrument->isSampleRateSupported(candidate)) {
            numerator = r.d;
            denominator = r.n;
            return candidate;
        }
    }
    return 0;
}

void InterfaceBase::setSuspended(bool on)
{
    QV::GP::ScopedCriticalSection guard(lock);
    // Suspensions are counted, so nested ones need as many releases. The watchdog's own suspension
    // is one more count, and a call with false lifts it.
    if (on)
        ++suspendCount;
    else if (suspendCount != 0)
        --suspendCount;
}

void InterfaceBase::setOverloadProtection(bool enabled, float threshold) noexcept
{
    overloadThreshold = threshold;
    if (enabled != overloadProtection) {
        overloadProtection = enabled;
        overloadCount = 0;
    }
}

bool InterfaceBase::applyOverloadWatchdog(uint32_t frames) noexcept
{
    if (!overloadProtection)
        return true;
    if (overloadThreshold > smoothedLoad.load(std::memory_order_relaxed)) {
        overloadCount = 0;
        return true;
    }
    ++overloadCount;
    // A single overloaded block is let pass; the count goes back to 0 as soon as the load falls
    // below the threshold.
    if (overloadCount < 2)
        return true;
    // Computed in 64 bits and held at INT32_MIN, so the subtraction cannot overflow. The countdown
    // starts at 0, so the second overloaded block in a row already asks the instrument. After a
    // refusal at 48,000 Hz with 512 frames, the 94th further overloaded block asks again.
    overloadCountdown = int32_t(std::max<int64_t>(int64_t(overloadCountdown) - frames, INT32_MIN));
    if (overloadCountdown > 0)
        return true;
    overloadCountdown = int32_t(std::min<uint32_t>(deviceRate, INT32_MAX));
    if (instrument != nullptr && instrument->handleOverload()) {
        ++suspendCount;
        // No block is measured while suspended, so the old high figure would otherwise remain and
        // count as overload right after resuming.
        smoothedLoad.store(0.0f, std::memory_order_relaxed);
        overloadCountdown = 0;
        return false;
    }
    // Brings the figure down to the threshold, so that one lighter block can end the overload:
    // with a threshold of 90, a block at 80 gives 0.3 × 80 + 0.7 × 90 = 87.
    smoothedLoad.store(overloadThreshold, std::memory_order_relaxed);
    return true;
}

void InterfaceBase::setInputChannelEnabled(int group, int channel, bool enabled)
{
    // The mask holds disabled channels, hence the inverted flag.
    if (changeMask(inputDisabledMasks, group, channel, !enabled))
        inputMasksChanged.fetch_add(1, std::memory_order_acq_rel);
    // The counter is tested, not the result of changeMask, so a change still waiting from an
    // earlier call also leads to a notification.
    if (started && instrument != nullptr && inputMasksChanged.load(std::memory_order_acquire) != 0)
        instrument->channelsChanged();
}

void InterfaceBase::setOutputChannelEnabled(int group, int channel, bool enabled)
{
    if (changeMask(outputDisabledMasks, group, channel, !enabled))
        outputMasksChanged.fetch_add(1, std::memory_order_acq_rel);
    if (started && instrument != nullptr && outputMasksChanged.load(std::memory_order_acquire) != 0)
        instrument->channelsChanged();
}

void InterfaceBase::setOutputChannelSilent(int group, int channel, bool silent) noexcept
{
    // Unlike the enable switches this does not call channelsChanged; raising the counter is enough
    // for the next processBlock to apply it.
    if (changeMask(outputSilentMasks, group, channel, silent))
        outputMasksChanged.fetch_add(1, std::memory_order_acq_rel);
}

void InterfaceBase::applyInputMasks() noexcept
{
    // Reset before the words are read: a change arriving meanwhile raises the counter again and is
    // applied at the next block. Resetting afterwards could lose it.
    inputMasksChanged.exchange(0, std::memory_order_acq_rel);
    applyMasks(instrumentInputs, inputDisabledMasks, inputSilentMasks);
    applyMasks(&deviceInputs, inputDisabledMasks, inputSilentMasks);
}

void InterfaceBase::applyOutputMasks() noexcept
{
    // Reset first for the same reason as on the input side. Both lists are masked, so the switches
    // hold whichever of them is active.
    outputMasksChanged.exchange(0, std::memory_order_acq_rel);
    applyMasks(instrumentOutputs, outputDisabledMasks, outputSilentMasks);
    applyMasks(&deviceOutputs, outputDisabledMasks, outputSilentMasks);
}

void InterfaceBase::refreshInputMasks() noexcept
{
    applyInputMasks();
}

void InterfaceBase::refreshOutputMasks() noexcept
{
    applyOutputMasks();
}

void InterfaceBase::sendKeyboardUiRefresh()
{
    sendKeyboardUiMessage(6, nullptr, 0);
}

void InterfaceBase::setPerformanceCounter(PerformanceCounter* counter) noexcept
{
    // Only the pointer is kept, so the counter must outlive its use here. The scale depends on the
    // counter's frequency and is worked out again below.
    counter_ = counter != nullptr ? counter : &systemPerformanceCounter();
    const uint32_t frequency = counter_->frequency();
    loadScale = frequency != 0 ? float(double(deviceRate) * 110.0 / double(frequency)) : 0.0f;
}

// Changes buffers, pointers and block masks that processBlock uses, so no block may run meanwhile:
// start calls it while running is still false, setDeviceSampleRate under the lock.
void InterfaceBase::updateLists()
{
    conversionActive = false;
    if (ratesDiffer && instrumentInputs != nullptr && instrumentOutputs != nullptr) {
        activeInputs = &deviceInputs;
        activeOutputs = &deviceOutputs;
        // One second on the instrument's side: no device block needs more.
        instrumentInputs->resize(instrumentRate);
        instrumentOutputs->resize(instrumentRate);
        instrumentInputs->moveStart(0, 0, true);
        instrumentOutputs->moveStart(0, false);
        conversionActive = true;
    } else if (instrumentInputs != nullptr && instrumentOutputs != nullptr) {
        // With equal rates the device side works directly on the instrument's lists, and nothing
        // is converted.
        activeInputs = instrumentInputs;
        activeOutputs = instrumentOutputs;
    }
    // Applied at once, without waiting for a counted change, so the lists now in use carry the
    // current switches from their first block.
    applyInputMasks();
    applyOutputMasks();
}

} // namespace QV::AB
