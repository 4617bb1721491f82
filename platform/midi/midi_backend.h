#pragma once
// The system's MIDI ports as the MIDI driver sees them: numbered inputs and
// outputs with product names, inputs that deliver short messages and fill
// queued system-exclusive buffers, and outputs played as a millisecond-timed
// stream of events. Two back ends implement it: the ALSA sequencer
// (alsa_sequencer.h) and an in-process virtual one for tests
// (virtual_midi.h). Nothing above the platform layer includes an ALSA header.
//
// Port numbers run from 0 to count − 1 in the order of the last count
// query; a port that goes away renumbers the ones after it.
//
// Threads: counts, names, open and close on the control (GUI) thread. An
// open port calls its handler on the back end's own thread (the virtual one:
// on the thread that drives it). StreamOutput::queue may run on the audio
// thread: it neither allocates nor locks.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::midi {

// A system-exclusive buffer lent to an input. The port fills `data` and sets
// `recorded`; after reset it comes back with `recorded` 0.
struct SysExBuffer {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t recorded = 0;
    uintptr_t user = 0; // the owner's
    SysExBuffer* next = nullptr; // the port's queue link
};

// Receives what an open input gets. Called on the back end's thread.
class InputHandler {
public:
    virtual ~InputHandler() = default;
    // A channel, system common or real-time message: status in the low byte,
    // then the data bytes.
    virtual void shortMessage(uint32_t message) noexcept = 0;
    // A buffer handed back, filled (`recorded` > 0) or empty (after reset).
    // It is no longer queued; the handler may queue it again.
    virtual void longData(SysExBuffer& buffer) noexcept = 0;
};

class InputPort {
public:
    // Closes the port: stops it and hands every queued buffer back empty.
    virtual ~InputPort() = default;
    // Queues a buffer for system-exclusive data; false when it cannot be
    // taken (no data or no room).
    virtual bool addBuffer(SysExBuffer& buffer) noexcept = 0;
    // Messages are delivered only between start and stop.
    virtual bool start() = 0;
    virtual bool stop() = 0;
    // Hands every queued buffer back empty (`recorded` 0).
    virtual bool reset() = 0;
};

// One block of stream data: 12-byte short events (delta in ms, stream id 0,
// the message with top byte 0) and long events (delta, 0, 0x80000000 |
// length, then the bytes padded to a multiple of 4), little-endian words.
struct StreamHeader {
    const uint8_t* data = nullptr;
    uint32_t length = 0; // bytes of events
    uintptr_t user = 0; // the owner's
    std::atomic<StreamHeader*> next { nullptr }; // the stream's queue link
};

// Hears a played block. Called on the back end's thread once every event of
// the block has been played, or when stop or close discards it.
class StreamHandler {
public:
    virtual ~StreamHandler() = default;
    virtual void done(StreamHeader& header) noexcept = 0;
};

class StreamOutput {
public:
    // Closes the stream; blocks still queued are handed to done first.
    virtual ~StreamOutput() = default;
    // Ticks per quarter note and microseconds per quarter note; the stream
    // time base is their quotient.
    virtual bool setTimeDivision(uint32_t ticksPerQuarter) = 0;
    virtual bool setTempo(uint32_t microsecondsPerQuarter) = 0;
    // Starts (again) at position 0.
    virtual bool restart() = 0;
    // Milliseconds since restart; false when the stream does not run.
    virtual bool positionMs(uint32_t& milliseconds) noexcept = 0;
    // Queues a block after those queued before; its first delta counts
    // from the last event queued. Never allocates or locks.
    virtual bool queue(StreamHeader& header) noexcept = 0;
    // Stops and hands every queued block to done; position 0.
    virtual bool stop() = 0;
};

// Hears that ports came or went (a keyboard plugged in or out). Called on
// the back end's own thread (the virtual one: the thread that adds or
// unplugs the port); the receiver only takes note and rescans later.
class PortWatcher {
public:
    virtual ~PortWatcher() = default;
    virtual void portsChanged() noexcept = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Counts of the ports now present; each query renumbers.
    virtual unsigned inputCount() = 0;
    virtual unsigned outputCount() = 0;
    // The port's product name (UTF-8); false when it cannot be read.
    virtual bool inputName(unsigned id, std::string& name) = 0;
    virtual bool outputName(unsigned id, std::string& name) = 0;
    // Null when the port cannot be opened. The handler must outlive the port.
    virtual std::unique_ptr<InputPort> openInput(unsigned id, InputHandler& handler) = 0;
    virtual std::unique_ptr<StreamOutput> openStream(unsigned id, StreamHandler& handler) = 0;
    // Reports port arrivals and removals to `watcher` from now on, replacing
    // the one before; null stops (and waits for a report in progress). The
    // watcher must stay alive until it is replaced.
    virtual void watchPorts(PortWatcher* watcher) = 0;
};

// The back end the program uses: the one installed with setBackend, else the
// ALSA sequencer (which offers no ports where the sequencer is missing).
Backend& backend();
// Installs a back end (tests); null restores the system one. Only while no
// port is open.
void setBackend(Backend* replacement) noexcept;

} // namespace platform::midi
