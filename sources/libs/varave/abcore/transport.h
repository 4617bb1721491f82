#pragma once
// Musical time as the instrument sees it: positions in beats and ticks, the
// clock state the master clock updates once per block (SyncedClock), and the
// interface every master clock implements (MasterClock).
//
// Threads: the update operations, readBlockTiming and processBlock run on
// the audio thread. A master clock's requesting operations (tempo, position,
// play, loop, sync mode, latency) may come from other threads; each concrete
// clock keeps them pending and applies them in its next processBlock.

#include <compare>
#include <cstdint>

namespace QV::AB {

class EventList;
class InterfaceBase;

// A musical position: whole beats, ticks at 240,000 per beat, and the same
// position as one real number. Two positions are equal when beats and ticks
// are; beatsReal only follows them.
struct BeatTickTime {
    static constexpr uint32_t kTicksPerBeat = 240000;

    int32_t beats = 0;
    uint32_t ticks = 0; // 0 .. 239,999
    double beatsReal = 0.0;

    BeatTickTime() noexcept = default;
    // Any tick count: ticks outside 0 .. 239,999 carry into the beats, a
    // negative count borrows (beats 0 with -10 ticks is beat -1, 239,990).
    BeatTickTime(int32_t beats, int64_t ticks) noexcept;

    void addTicks(int64_t ticks) noexcept { *this = BeatTickTime(beats, int64_t(this->ticks) + ticks); }
    // beats × 240,000 + ticks.
    int64_t totalTicks() const noexcept { return int64_t(beats) * kTicksPerBeat + ticks; }
    // The distance to `to` in beats: the beat difference plus the tick
    // difference / 240,000 (negative when `to` lies before this position).
    double beatsTo(const BeatTickTime& to) const noexcept;

    friend bool operator==(const BeatTickTime& a, const BeatTickTime& b) noexcept
    {
        return a.beats == b.beats && a.ticks == b.ticks;
    }
    friend std::strong_ordering operator<=>(const BeatTickTime& a, const BeatTickTime& b) noexcept
    {
        if (a.beats != b.beats)
            return a.beats <=> b.beats;
        return a.ticks <=> b.ticks;
    }
    // Differences and sums carry and borrow like the constructor.
    friend BeatTickTime operator-(const BeatTickTime& a, const BeatTickTime& b) noexcept
    {
        return BeatTickTime(a.beats - b.beats, int64_t(a.ticks) - int64_t(b.ticks));
    }
    friend BeatTickTime operator+(const BeatTickTime& a, const BeatTickTime& b) noexcept
    {
        return BeatTickTime(a.beats + b.beats, int64_t(a.ticks) + int64_t(b.ticks));
    }
};

// One block as the instrument reads it from the clock: where it starts and
// ends, its frames and the frames per beat (0, not above 0, means no tempo).
struct ClockInfo {
    BeatTickTime start;
    BeatTickTime end;
    uint32_t frames = 0;
    double framesPerBeat = 0.0;
};

// The time information a host gives from its clock (the host interface's
// getTimeInfo): where the current block starts, tempo, loop and metre.
struct TransportInfo {
    static constexpr uint32_t kValidFlags = 0x3000; // always set
    static constexpr uint32_t kPlaying = 0x2;
    static constexpr uint32_t kLoopEnabled = 0x4;

    uint32_t flags = 0;
    BeatTickTime position; // at the start of the current block
    float tempo = 0.0f; // beats per minute
    BeatTickTime loopStart;
    BeatTickTime loopEnd;
    int32_t numerator = 4;
    int32_t denominator = 4;
};

// The root of the clock classes.
class Transport {
public:
    Transport() noexcept = default;
    virtual ~Transport();
    // Does nothing; never called.
    virtual void transportReserved1();
};

// What changed in the current block, in SyncedClock::changes.
enum ClockChange : uint32_t {
    kClockTempoChanged = 0x1,
    kClockMetreChanged = 0x2,
    kClockPlayStateChanged = 0x4,
    kClockLoopChanged = 0x8,
    kClockPositionChanged = 0x10,
};

// The clock's state as the instrument reads it once per block. The master
// clock changes it only through the update operations, each of which stores
// a value only when it differs and notes the change in `changes`; the clock
// clears `changes` when it starts a block.
class SyncedClock : public Transport {
public:
    // Tempo in beats per minute; 4/4, stopped, at position 0, no loop.
    SyncedClock(InterfaceBase* host, float tempo) noexcept;

    // Stores a tempo that differs (kClockTempoChanged). A NaN tempo is never
    // stored, and a stored one is never replaced by it.
    void updateTempo(float bpm) noexcept;
    // Stores each part that differs (kClockMetreChanged).
    void updateTimeSignature(int32_t numerator, int32_t denominator) noexcept;
    // Sets playing (kClockPlayStateChanged).
    void markPlaying() noexcept;
    // Clears playing (kClockPlayStateChanged). Without rewind a playing clock
    // stops there; a clock that was already stopped, or asked to rewind,
    // returns to position 0 (kClockPositionChanged when it was elsewhere).
    void markStopped(bool rewind) noexcept;
    // Takes all three fields when beats or ticks differ
    // (kClockPositionChanged); an equal position keeps the old real value.
    void updatePosition(const BeatTickTime& to) noexcept;
    // Stores the loop switch when it differs (kClockLoopChanged).
    void updateLoopEnabled(bool enabled) noexcept;
    // Copy the loop bounds; the clock calls them with updateLoopEnabled
    // whenever the loop changes.
    void storeLoopStart(const BeatTickTime& at) noexcept { loopStart = at; }
    void storeLoopEnd(const BeatTickTime& at) noexcept { loopEnd = at; }

    // False, leaving `info` as it was, while not playing. Otherwise fills the
    // block's start (position), end (blockEnd) and frames, and the frames per
    // beat when the block has frames and ends after its start (else 0).
    bool readBlockTiming(ClockInfo& info) const noexcept;

    float tempo; // beats per minute
    int32_t numerator = 4;
    int32_t denominator = 4;
    bool playing = false;
    bool loopEnabled = false;
    BeatTickTime position; // at the start of the current block
    BeatTickTime loopStart;
    BeatTickTime loopEnd;
    BeatTickTime blockEnd; // at the end of the current block
    uint32_t blockFrames = 0;
    InterfaceBase* host; // the host the clock serves; not owned
    uint32_t mode = 0; // sync mode of the concrete clock
    uint32_t changes = 0; // ClockChange bits of the current block
};

// The interface of every master clock. Requests (setTempo to setSyncMode,
// setLatencyMs) take effect in the clock's next processBlock, which applies
// them through the update operations of SyncedClock.
class MasterClock : public SyncedClock {
public:
    MasterClock(InterfaceBase* host, float tempo) noexcept
        : SyncedClock(host, tempo)
    {
    }
    ~MasterClock() override;

    // The host's instrument rate changed; recompute what depends on it.
    virtual void rateChanged() = 0;
    virtual void setTempo(float bpm) = 0;
    virtual void setTimeSignature(int numerator, int denominator) = 0;
    // The requested values while a request is pending, else the current ones.
    virtual float getTempo() const = 0;
    virtual int getNumerator() const = 0;
    virtual int getDenominator() const = 0;
    virtual void play() = 0;
    virtual void stop(bool rewind) = 0;
    virtual void setPosition(const BeatTickTime& position) = 0;
    virtual void setLoopEnabled(bool enabled) = 0;
    virtual void setLoopStart(const BeatTickTime& position) = 0;
    virtual void setLoopEnd(const BeatTickTime& position) = 0;
    virtual void setSyncMode(int mode) = 0;
    // Audio thread, once per block: advance by `frames`, update the
    // SyncedClock fields and write the block's clock events. `flags` is the
    // host's clock event word; the block time is in microseconds.
    virtual void processBlock(EventList& clockInput, EventList& midiOutput, EventList& events, int32_t flags,
        uint32_t frames, uint64_t blockTimeMicroseconds)
        = 0;
    virtual uint32_t getLatencyMs() const = 0;
    virtual void setLatencyMs(uint32_t milliseconds) = 0;
    virtual double getLatencyFrames() const = 0;
    virtual double getTicksPerFrame() const = 0;
    // Takes over another clock's state through this clock's own requests:
    // tempo, time signature, position (the other's block start), loop start,
    // loop end, loop switch, sync mode and latency; then plays when the other
    // plays, otherwise stops without rewinding.
    virtual void copyFrom(const MasterClock& other);
};

} // namespace QV::AB
