/*
 * Carries MIDI between the back end's ports and the engine. Input callbacks pass short messages on
 * directly and run long data through the parser. Output turns event lists and system-exclusive
 * messages into stream blocks with delta times, so both senders share lastQueuedMs and update it
 * under one lock. A block belongs to the stream from queueBlock until done hands it back. The
 * order is open, start, stop, close: start needs an open port, and close does nothing while the
 * port runs.
 */
#include "host/win_midi_devices.h"

#include "host/win_midi_driver.h"
#include "varave/abcore/event_queue.h"
#include "varave/abcore/midi_sysex_event.h"

#include <cstring>
#include <new>

namespace QV::QSA {

namespace {

constexpr uint8_t kActiveSensing = 0xFE;
constexpr uint32_t kLongEvent = 0x80000000u;
constexpr uint32_t kTicksPerQuarter = 1;
constexpr uint32_t kMicrosecondsPerQuarter = 1000; // so one tick is one millisecond

// Lowest byte first whatever the machine's own order, and with no demand on the alignment of p.
void writeWord(uint8_t* p, uint32_t value) noexcept
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

// The three words are delta time, stream number 0 and the message. Clearing the message's top byte
// keeps it a short event: 0x007F3C90 is stored as the bytes 90 3C 7F 00.
void writeShortEvent(uint8_t* p, uint32_t delta, uint32_t message) noexcept
{
    writeWord(p, delta);
    writeWord(p + 4, 0);
    writeWord(p + 8, message & 0x00FFFFFFu);
}

} // namespace

// ---------------------------------------------------------------------------
// Every port

WinMidiPortDevice::WinMidiPortDevice(
    WinMidiDriver* driver, int32_t direction, unsigned deviceId, std::string name, int32_t occurrence)
    : MidiDeviceOS<unsigned>(driver, direction)
    , owner(driver)
    , deviceId(deviceId)
    , name(std::move(name))
    , occurrence(occurrence)
{
}

WinMidiPortDevice::~WinMidiPortDevice() = default;

std::string WinMidiPortDevice::getName()
{
    return occurrence > 0 ? name + " #" + std::to_string(occurrence + 1) : name;
}

// ---------------------------------------------------------------------------
// Input

WinMidiInputDevice::WinMidiInputDevice(
    WinMidiDriver* driver, unsigned deviceId, std::string name, int32_t occurrence)
    : WinMidiPortDevice(driver, kInput, deviceId, std::move(name), occurrence)
{
}

WinMidiInputDevice::~WinMidiInputDevice()
{
    // The port hands its buffers back when it closes; only then may they go.
    handle.reset();
    freeBuffers();
}

int WinMidiInputDevice::sysExBufferCount() const noexcept
{
    int count = 0;
    for (const auto* header : sysExHeaders)
        count += header != nullptr;
    return count;
}

bool WinMidiInputDevice::open()
{
    if (opened)
        return false;
    handle = owner->getBackend().openInput(deviceId, *this);
    if (!handle)
        return false;
    // The first failed allocation ends the loop and leaves the remaining entries null, which
    // freeBuffers and sysExBufferCount allow for.
    for (auto& header : sysExHeaders) {
        header = new (std::nothrow) platform::midi::SysExBuffer;
        if (header == nullptr)
            break;
        header->data = new (std::nothrow) uint8_t[kSysExBufferSize];
        if (header->data == nullptr) {
            delete header;
            header = nullptr;
            break;
        }
        header->capacity = kSysExBufferSize;
        handle->addBuffer(*header);
    }
    opened = true;
    return true;
}

void WinMidiInputDevice::freeBuffers() noexcept
{
    for (auto& header : sysExHeaders) {
        if (header != nullptr)
            delete[] header->data;
        delete header;
        header = nullptr;
    }
}

void WinMidiInputDevice::close()
{
    if (!opened || running)
        return;
    handle.reset();
    freeBuffers();
    opened = false;
}

bool WinMidiInputDevice::start()
{
    if (!opened || running || !handle->start())
        return false;
    running = true;
    return true;
}

void WinMidiInputDevice::stop()
{
    if (!running)
        return;
    // Cleared before the reset, so short messages that still arrive are discarded.
    running = false;
    handle->reset();
    handle->stop();
}

void WinMidiInputDevice::shortMessage(uint32_t message) noexcept
{
    if (!running || uint8_t(message) == kActiveSensing)
        return;
    deliverShortMessage(message, uint64_t(owner->now()));
}

void WinMidiInputDevice::longData(platform::midi::SysExBuffer& buffer) noexcept
{
    // An empty buffer is one that reset handed back: it stays with us.
    if (buffer.recorded == 0)
        return;
    // Parsed before the buffer is lent again, since the port may then overwrite it; the zeroed
    // count makes it read as empty if reset returns it unfilled.
    parseInput(buffer.data, buffer.recorded, uint64_t(owner->now()));
    buffer.recorded = 0;
    // Null while handle.reset() is destroying the port, because unique_ptr clears its pointer
    // first; a buffer returned then is not lent again.
    if (handle)
        handle->addBuffer(buffer);
}

// ---------------------------------------------------------------------------
// Output

WinMidiOutputDevice::WinMidiOutputDevice(
    WinMidiDriver* driver, unsigned deviceId, std::string name, int32_t occurrence)
    : WinMidiPortDevice(driver, kOutput, deviceId, std::move(name), occurrence)
{
}

WinMidiOutputDevice::~WinMidiOutputDevice() = default;

// ---------------------------------------------------------------------------
// Stream output

WinMidiStreamOutputDevice::WinMidiStreamOutputDevice(
    WinMidiDriver* driver, unsigned deviceId, std::string name, int32_t occurrence)
    : WinMidiOutputDevice(driver, deviceId, std::move(name), occurrence)
{
    lock.create();
    for (auto& block : pool)
        block.data = block.storage;
}

WinMidiStreamOutputDevice::~WinMidiStreamOutputDevice()
{
    // Closing the stream hands back what is queued: heap blocks are freed.
    stream.reset();
    lock.destroy();
}

bool WinMidiStreamOutputDevice::open()
{
    if (opened)
        return false;
    stream = owner->getBackend().openStream(deviceId, *this);
    if (!stream)
        return false;
    opened = true;
    return true;
}

void WinMidiStreamOutputDevice::close()
{
    if (!opened || running)
        return;
    stream.reset();
    opened = false;
}

bool WinMidiStreamOutputDevice::start()
{
    if (!opened || running)
        return false;
    stream->setTimeDivision(kTicksPerQuarter);
    stream->setTempo(kMicrosecondsPerQuarter);
    lastQueuedMs = 0;
    for (auto& block : pool)
        block.state.store(0, std::memory_order_release);
    if (!stream->restart())
        return false;
    running = true;
    return true;
}

void WinMidiStreamOutputDevice::stop()
{
    if (!running)
        return;
    running = false;
    stream->stop();
}

int WinMidiStreamOutputDevice::poolBlocksInUse() const noexcept
{
    int count = 0;
    for (const auto& block : pool)
        count += (block.state.load(std::memory_order_acquire) & kInUse) != 0;
    return count;
}

WinMidiStreamOutputDevice::StreamBlock* WinMidiStreamOutputDevice::claimPoolBlock() noexcept
{
    for (auto& block : pool) {
        // The in-use bit is masked out of the expected value, so the exchange turns 0 into 0x100
        // but fails on a block already at 0x100, and the search moves on. Its acquire pairs with
        // the release in releaseBlock: a block is reused only after its last user is done with it.
        uint32_t expected = block.state.load(std::memory_order_relaxed) & ~kInUse;
        if (block.state.compare_exchange_strong(expected, expected | kInUse, std::memory_order_acquire)) {
            block.header.next.store(nullptr, std::memory_order_relaxed);
            block.header.data = nullptr;
            block.header.length = 0;
            block.header.user = 0;
            return &block;
        }
    }
    return nullptr;
}

void WinMidiStreamOutputDevice::releaseBlock(StreamBlock* block) noexcept
{
    // The address alone tells a pool block from a heap block. A heap block was built by placement
    // new at the head of a larger allocation, so it is destroyed and its memory freed in two
    // steps.
    const bool inPool = block >= static_cast<StreamBlock*>(&pool.front())
        && block <= static_cast<StreamBlock*>(&pool.back());
    if (inPool) {
        block->state.exchange(0, std::memory_order_release);
        return;
    }
    block->~StreamBlock();
    ::operator delete(block);
}

// Runs on the back end's thread and takes no lock; header.user is the block address that
// queueBlock stored.
void WinMidiStreamOutputDevice::done(platform::midi::StreamHeader& header) noexcept
{
    releaseBlock(reinterpret_cast<StreamBlock*>(header.user));
}

// The user field is set before queueing, because done may run at once. After a successful call the
// block may already be free or claimed again, so callers must not touch it; a refused block is
// released here.
bool WinMidiStreamOutputDevice::queueBlock(StreamBlock* block, uint32_t bytes) noexcept
{
    block->header.data = block->data;
    block->header.length = bytes;
    block->header.user = reinterpret_cast<uintptr_t>(block);
    if (stream->queue(block->header))
        return true;
    releaseBlock(block);
    return false;
}

uint32_t WinMidiStreamOutputDevice::streamPosition(uint32_t fallback) noexcept
{
    uint32_t position = 0;
    return stream->positionMs(position) ? position : fallback;
}

bool WinMidiStreamOutputDevice::sendEvents(const QV::AB::EventList& events) noexcept
{
    if (!running)
        return false;
    if (!lock.tryEnter()) {
        // A system-exclusive send holds the lock: the audio thread does not
        // wait for it.
        uint64_t shortEvents = 0;
        for (const QV::AB::EventNode* node = events.first(); node != nullptr; node = node->next)
            shortEvents += node->event.kind == QV::AB::MidiEvent::kMidiMessage;
        dropped.fetch_add(shortEvents, std::memory_order_relaxed);
        return true;
    }
    const uint32_t position = streamPosition(0);
    const int64_t now = owner->now();
    StreamBlock* block = nullptr;
    uint32_t written = 0;
    bool exhausted = false;
    for (const QV::AB::EventNode* node = events.first(); node != nullptr; node = node->next) {
        const QV::AB::MidiEvent& event = node->event;
        if (event.kind != QV::AB::MidiEvent::kMidiMessage)
            continue;
        // Once no block is free, exhausted stops further claims for this list: the rest is dropped
        // as a whole, even if a block comes back meanwhile.
        if (block == nullptr && !exhausted) {
            block = claimPoolBlock();
            exhausted = block == nullptr;
            written = 0;
        }
        if (block == nullptr) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        const int64_t stamp = static_cast<int64_t>(event.timestamp);
        // Microseconds are rounded to the nearest millisecond: at position 1000, a stamp 2600
        // ahead gives (2600 + 500) / 1000 = 3, so 1003. A past stamp plays at the current
        // position.
        const uint32_t time = stamp < now ? position : position + uint32_t((stamp - now + 500) / 1000);
        uint32_t delta = 0;
        // An event earlier than the last queued one gets delta 0 and sounds with it: after 1003, a
        // time of 1001 gives 0 and leaves lastQueuedMs alone, then 1005 gives 2.
        if (time >= lastQueuedMs) {
            delta = time - lastQueuedMs;
            lastQueuedMs = time;
        }
        writeShortEvent(block->data + written * kShortEventSize, delta, event.message());
        // A full block is 128 x 12 = 1,536 bytes; 130 events make one full block and one of 24
        // bytes, queued after the loop.
        if (++written == kEventsPerBlock) {
            queueBlock(block, written * kShortEventSize);
            block = nullptr;
        }
    }
    if (block != nullptr)
        queueBlock(block, written * kShortEventSize);
    lock.leave();
    return true;
}

bool WinMidiStreamOutputDevice::sendSysEx(const std::shared_ptr<QV::AB::MidiSysExEvent>& message)
{
    if (!running || !message)
        return false;
    const uint32_t identifier = message->identifierLength();
    // Start byte, identifier, payload and end byte, then padding to whole words. An identifier of
    // 3 and a payload of 5 give 10, padded to 12, so 24 bytes with the event's own 12.
    const uint64_t length = 1 + uint64_t(identifier) + message->length + 1;
    const uint64_t padded = (length + 3) & ~uint64_t(3);
    void* memory = ::operator new(sizeof(StreamBlock) + kShortEventSize + padded, std::nothrow);
    if (memory == nullptr)
        return false;
    auto* block = new (memory) StreamBlock;
    block->state.store(kHeapBlock, std::memory_order_relaxed);
    block->data = static_cast<uint8_t*>(memory) + sizeof(StreamBlock);
    uint8_t* event = block->data;
    std::memset(event, 0, kShortEventSize + padded);
    writeWord(event + 8, kLongEvent | uint32_t(length));
    uint8_t* bytes = event + kShortEventSize;
    *bytes++ = 0xF0;
    std::memcpy(bytes, message->header + 1, identifier);
    bytes += identifier;
    std::memcpy(bytes, message->payload(), message->length);
    bytes[message->length] = 0xF7;

    // Entered only once the message is built, as sendEvents drops its list when the lock is busy.
    // Queueing stays inside it: a delta is right only if blocks are queued in the order their
    // deltas were worked out.
    QV::GP::ScopedCriticalSection guard(lock);
    // With lastQueuedMs as the fallback, an unreadable position gives delta 0.
    const uint32_t position = streamPosition(lastQueuedMs);
    uint32_t delta = 0;
    // A later event already queued keeps its place: the stream time never
    // runs backwards, so what follows is not timed late.
    if (position >= lastQueuedMs) {
        delta = position - lastQueuedMs;
        lastQueuedMs = position;
    }
    writeWord(event, delta);
    return queueBlock(block, uint32_t(kShortEventSize + padded));
}

} // namespace QV::QSA
