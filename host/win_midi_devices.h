#pragma once
// The MIDI ports of the WinMidi driver, over the platform's MIDI back end
// (platform/midi): inputs, and outputs played through a millisecond-timed
// stream. Each port is known by its back-end number (which may change when
// ports come and go), its product name and its occurrence: how many earlier
// ports of the same direction in the same scan had that name. The display
// name adds " #" and occurrence + 1 from the second port on ("Keyboard #2").
//
// Input: open lends the port four 4,096-byte system-exclusive buffers; every
// filled buffer goes through the parser (its short and real-time messages
// reach the engine stamped with the buffer's arrival time) and is lent
// again; an empty one (handed back by stop's reset) is not. A short message
// reaches the engine while the device runs, active sensing (0xFE) excepted,
// stamped with its arrival time from the driver's clock.
//
// Stream output: start sets 1 tick = 1 ms and restarts the stream. Each
// sendEvents call writes its short messages as 12-byte stream events into
// blocks of a fixed pool of four (128 events each), timing each event from
// the stream position and its time stamp; it never allocates. A list longer
// than a block continues in the next free block; when none is free the rest
// is dropped and counted. Blocks are claimed by compare-and-set of their
// in-use bit and released by exchange when the stream reports them played.
// System-exclusive messages go out at once in a heap block of their own.
//
// Threads: as MidiDevice says. The back end calls the input and stream
// handlers on its own thread. `lock` orders sendEvents against sendSysEx;
// the audio thread only try-enters it (a busy lock drops that list, counted).

#include "host/midi_device.h"
#include "platform/midi/midi_backend.h"
#include "varave/gp/critical_section.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace QV::QSA {

class WinMidiDriver;

// What every port of the driver shares: its back-end number, its product
// name and occurrence, and its open and running flags.
class WinMidiPortDevice : public MidiDeviceOS<unsigned> {
public:
    WinMidiPortDevice(
        WinMidiDriver* driver, int32_t direction, unsigned deviceId, std::string name, int32_t occurrence);
    ~WinMidiPortDevice() override;

    // The name, with " #" and occurrence + 1 from the second port on.
    std::string getName() override;
    bool isOpen() noexcept override { return opened.load(std::memory_order_acquire); }
    bool isRunning() noexcept override { return running.load(std::memory_order_acquire); }
    bool matchesId(const unsigned& id) override { return id == deviceId; }

    unsigned getDeviceId() const noexcept { return deviceId; }
    void setDeviceId(unsigned id) noexcept { deviceId = id; }
    const std::string& getPortName() const noexcept { return name; }
    int32_t getOccurrence() const noexcept { return occurrence; }

protected:
    WinMidiDriver* owner;
    std::atomic<bool> opened { false };
    std::atomic<bool> running { false };
    unsigned deviceId;
    std::string name;
    int32_t occurrence;
};

class WinMidiInputDevice : public WinMidiPortDevice, private platform::midi::InputHandler {
public:
    static constexpr int kSysExBuffers = 4;
    static constexpr uint32_t kSysExBufferSize = 4096;

    WinMidiInputDevice(WinMidiDriver* driver, unsigned deviceId, std::string name, int32_t occurrence);
    // Frees the name; neither stops nor closes (the driver's removal does).
    ~WinMidiInputDevice() override;

    // False when open or the port cannot be opened. Buffers that cannot be
    // allocated are left out; the port still opens.
    bool open() override;
    // Nothing when closed or running.
    void close() override;
    bool start() override;
    // Resets the port (every buffer comes back empty) and stops it.
    void stop() override;
    // Buffers lent to the port while open (fewer than four when memory ran out).
    int sysExBufferCount() const noexcept;

private:
    void shortMessage(uint32_t message) noexcept override;
    void longData(platform::midi::SysExBuffer& buffer) noexcept override;
    void freeBuffers() noexcept;

    std::unique_ptr<platform::midi::InputPort> handle;
    std::array<platform::midi::SysExBuffer*, kSysExBuffers> sysExHeaders {};
};

// The base of the output devices.
class WinMidiOutputDevice : public WinMidiPortDevice {
public:
    WinMidiOutputDevice(WinMidiDriver* driver, unsigned deviceId, std::string name, int32_t occurrence);
    ~WinMidiOutputDevice() override;
};

class WinMidiStreamOutputDevice : public WinMidiOutputDevice, private platform::midi::StreamHandler {
public:
    static constexpr int kPoolBlocks = 4;
    static constexpr uint32_t kEventsPerBlock = 128;
    static constexpr uint32_t kShortEventSize = 12;
    static constexpr uint32_t kInUse = 0x100;
    static constexpr uint32_t kHeapBlock = 0x100100;

    WinMidiStreamOutputDevice(WinMidiDriver* driver, unsigned deviceId, std::string name, int32_t occurrence);
    // Neither stops nor closes the stream (the driver's removal does).
    ~WinMidiStreamOutputDevice() override;

    bool open() override;
    void close() override;
    // Time base 1 ms per tick, pool cleared, stream restarted.
    bool start() override;
    // Stops the stream; every queued block comes back.
    void stop() override;
    // False when not running; otherwise true, whatever was dropped.
    bool sendEvents(const QV::AB::EventList& events) noexcept override;
    // False when not running, without a message, when memory runs out or
    // the stream refuses it. The message's time stamp is not used.
    bool sendSysEx(const std::shared_ptr<QV::AB::MidiSysExEvent>& message) override;

    // Pool blocks in flight now, and short events dropped since construction
    // (no free block, or the lock was busy).
    int poolBlocksInUse() const noexcept;
    uint64_t droppedEventCount() const noexcept { return dropped.load(std::memory_order_relaxed); }
    // Stream time of the latest event queued, ms.
    uint32_t getLastQueuedMs() const noexcept { return lastQueuedMs; }

    // One block of stream data: its state word, the header the stream gets
    // and the event bytes.
    struct StreamBlock {
        std::atomic<uint32_t> state { 0 };
        platform::midi::StreamHeader header;
        uint8_t* data = nullptr;
    };

private:
    struct PoolBlock : StreamBlock {
        uint8_t storage[kEventsPerBlock * kShortEventSize];
    };

    void done(platform::midi::StreamHeader& header) noexcept override;
    StreamBlock* claimPoolBlock() noexcept;
    void releaseBlock(StreamBlock* block) noexcept;
    // Queues `bytes` of the block's data; a block the stream refuses is
    // released. True when queued.
    bool queueBlock(StreamBlock* block, uint32_t bytes) noexcept;
    // The stream position in ms, or `fallback` when it cannot be read.
    uint32_t streamPosition(uint32_t fallback) noexcept;

    std::unique_ptr<platform::midi::StreamOutput> stream;
    uint32_t lastQueuedMs = 0;
    QV::GP::CriticalSection lock;
    std::array<PoolBlock, kPoolBlocks> pool;
    std::atomic<uint64_t> dropped { 0 };
};

} // namespace QV::QSA
