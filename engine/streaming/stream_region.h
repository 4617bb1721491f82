#pragma once
// StreamRegion: one element of a streamed sample's region table, and at the
// same time the request the "Disk" thread serves for that region. While
// voices claim a region (claimCount > 0) its request reads the region's bytes
// into a buffer and points the sample's block pointers at them; once the
// last claim is given back, the request clears the pointers and frees the
// buffer. The preload region is resident: never claimed, released or freed.
//
// A request is queued at most once (queuedCount goes 0 -> 1 on the push; the
// drain that moves it into the pending list sets it back to 0, so that a
// claim arriving while it waits or runs queues it again). Requests are
// served earliest deadline (timeStamp + allowance, milliseconds) first. A
// queued count of 0 therefore does not mean that no request of the region
// is pending or under way: only the holder of the streaming lock knows
// (stopSampleStreamRequests).
//
// Threads: render threads claim, release and queue without locks; the pending
// list belongs to the holder of the streaming lock (the "Disk" thread, or a
// synchronous drain). The region fields first/count/resident are written when
// the table is built, before any voice can see it.

#include "varave/gp/atomic_stack.h"

#include <atomic>
#include <cstdint>

class BEngine;
class BSample;
struct BVoice;

struct StreamRegion : QV::GP::Atomic::StackItemImpl<StreamRegion> {
    int32_t firstBlock = 0;
    int32_t blockCount = 0;
    uint8_t resident = 0;
    // Voices that need the region now (above 0: read it; else: free it).
    std::atomic<int32_t> claimCount{0};
    // 1 while the region sits on the request stack (see above).
    std::atomic<int32_t> queuedCount{0};
    // When the region was claimed, and how long its read may take (ms). A
    // first claim stamps them while the region may still wait in the
    // pending list that "Disk" sorts by them: atomics, read and written
    // relaxed (the order of one sort may then use the newer stamp).
    std::atomic<double> timeStamp{0.0};
    std::atomic<double> allowance{0.0};
    // The sample whose table holds the region.
    BSample* sample = nullptr;
    // The pending list's links (streaming lock).
    StreamRegion* pendingPrev = nullptr;
    StreamRegion* pendingNext = nullptr;
    // 1 when the region's last claim was given back by a voice's free or
    // while the render switch was on: the drain that finds it pending drops
    // the request unless a claim came back or the region holds data to free
    // (see drainStreamRequests). A first claim clears it.
    std::atomic<uint8_t> cancelled{0};
    // The buffer the executor read the region into (null: nothing in
    // memory; the region's bytes may start inside it) and the bytes it
    // holds.
    void* data = nullptr;
    int32_t dataBytes = 0;
};

// The lock-free stack render threads queue requests on.
using StreamRequestStack = QV::GP::AtomicStack<StreamRegion, QV::GP::StackItemLink<StreamRegion>>;

// A voice's region claims: 16 entries of {region index, count}; an entry
// with a count of 0 or less is free, and a region may appear in several.
struct RegionClaim {
    int16_t region = 0;
    int16_t count = 0;
};
inline constexpr int32_t kRegionClaims = 16;

// --- Request order and the "Disk" queue (built with the "Disk" thread) -----
// True when a's deadline (timeStamp + allowance) lies strictly before b's;
// false for equal deadlines and when either sum is not a number.
bool StreamRequestEarlierDeadline(const StreamRegion& a, const StreamRegion& b) noexcept;
// Pushes the region on the request stack and wakes "Disk" when its queued
// count goes 0 -> 1; with `synchronous` then runs the pending requests of
// the region's sample on the calling thread.
void queueStreamRegion(StreamRegion& region, bool synchronous) noexcept;
// Moves the whole request stack onto the end of the pending list (queued
// counts back to 0), drops from the list every cancelled request of a
// region that no voice claims and that holds no data (it is never carried
// out: there is nothing to read for nobody, nothing to free), and sorts the
// rest by deadline (stable). Streaming lock held.
void drainStreamRequests() noexcept;
// Under the streaming lock: drains, then carries out and removes every
// pending request (or only those of `sample`) in list order.
void runPendingStreamRequests(BSample* sample) noexcept;
// The end of a sample's streaming, once its claims are given back: under
// the streaming lock (so that no request of it is under way), drains,
// carries out the sample's pending requests, then the unload of each of
// its regions still holding data. Afterwards no request of the sample is
// queued, pending or executing, and none holds data, until a claim queues
// one again. Nothing while the lock does not exist.
void stopSampleStreamRequests(BSample& sample) noexcept;

// Carries out one request (reads or frees the region's data and fills or
// clears the sample's block pointers). The engine's is StreamRequestExecute
// (stream_request_execute.h), installed with the streaming services at
// start-up; the "Disk" thread and the synchronous drains call it.
class BStreamRequestExecutor {
public:
    virtual ~BStreamRequestExecutor() = default;
    virtual void execute(StreamRegion& request) noexcept = 0;
};
void setStreamRequestExecutor(BStreamRequestExecutor* executor) noexcept;

// --- Region claims (built with the sample data) -----------------------------
// Lowers the first entry holding `region` (low 16 bits) with a count above 0
// by one: true; false, the table unchanged, when none does.
bool ReleaseRegionClaim(RegionClaim* table, int32_t region) noexcept;
// Counts the voice's claim of region `region` of its sample; the first claim
// of the region stamps it, gives it an allowance from `previous` (-1: none)
// and queues it.
void claimStreamRegion(BEngine& engine, BVoice& voice, int32_t region, int32_t previous) noexcept;
// The voice leaves region `left` for another one: unless it is resident, its
// shared count drops (queued at 0; cancelled too while the engine's render
// switch is on) and the voice's claim is given back.
void releaseRegionOnLeave(BEngine& engine, BVoice& voice, int32_t left) noexcept;
// Gives back every claim of the voice (it ends); a region whose last claim
// goes is cancelled while the render switch is on.
void releaseAllRegionClaims(BEngine& engine, BVoice& voice) noexcept;
// The voice's free: gives back every claim as above and cancels the request
// of each region whose last claim it gave back, whatever the switch.
void cancelVoiceStreamRequests(BEngine& engine, BVoice& voice) noexcept;
