#pragma once
// StreamPlayer: the part of a stream output that both back ends share. It
// takes queued blocks from any thread without a lock, reads their events in
// order, and hands each one to a sink once the stream position reaches its
// stream time (the sum of the deltas so far); a block whose events have all
// been played goes to the handler's done.
//
// Threads: queue from any thread (lock-free, no heap); everything else on the
// one thread that plays the stream.

#include "platform/midi/midi_backend.h"

#include <atomic>
#include <cstdint>

namespace platform::midi {

// Receives the played events: the stream time in ms and the message bytes
// (a short message without padding, or a whole long message).
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void play(uint32_t streamTimeMs, const uint8_t* bytes, uint32_t length) = 0;
};

class StreamPlayer {
public:
    explicit StreamPlayer(StreamHandler& handler) noexcept
        : handler(handler)
    {
    }
    // Discards what is still queued (done for each).
    ~StreamPlayer() { discard(); }
    StreamPlayer(const StreamPlayer&) = delete;
    StreamPlayer& operator=(const StreamPlayer&) = delete;

    void queue(StreamHeader& header) noexcept;

    // Plays every event whose stream time is at or before `positionMs`. A
    // malformed event (a length past the block) ends its block.
    void play(uint32_t positionMs, EventSink& sink);
    // The stream time of the next event, false when nothing is queued.
    bool nextEventTime(uint32_t& streamTimeMs);
    // Hands every queued block to done unplayed and starts stream time at 0.
    void discard() noexcept;

    // The bytes a short message word stands for by its status.
    static uint32_t shortMessageLength(uint8_t status) noexcept;

private:
    void takeQueued() noexcept;
    // One event of a block: its delta, its message bytes (a short message
    // is unpacked into `scratch`) and the bytes it takes in the block.
    struct Event {
        uint32_t delta = 0;
        const uint8_t* bytes = nullptr;
        uint32_t length = 0;
        uint32_t size = 0;
        uint8_t scratch[4] = {};
    };
    // Reads the event at the read offset; false when the block has no whole
    // event left.
    bool peek(Event& event) const noexcept;
    // The next event to play, handing back blocks with no whole event left;
    // false when nothing is queued.
    bool nextEvent(Event& event) noexcept;
    void finishBlock() noexcept;

    StreamHandler& handler;
    std::atomic<StreamHeader*> incoming { nullptr }; // newest first
    StreamHeader* first = nullptr; // oldest first, the player's own
    StreamHeader* last = nullptr;
    uint32_t readOffset = 0; // in `first`
    uint32_t cursorMs = 0; // stream time of the last event read
};

} // namespace platform::midi
