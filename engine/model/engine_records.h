#pragma once
// The records of the engine's record pools as the engine creates them. Only
// the fresh contents are fixed here; the fields belong to the block render,
// the MIDI event generator, the script built-ins and the instrument
// interface, which name them as they take them into use.

#include "engine/model/record_pool.h"

#include <cstdint>

class BGroup;
struct BVoice;

// The head most event records begin with.
struct BEventHead {
    int32_t first = 0;
    int32_t second[3] = {};
    int32_t fields[6] = {0, -1, -1, 0, -1, -1};
    uint8_t flag = 0;
    int32_t last = 0;
};

// Pool A: 4,096 records, no event head.
struct BEventRecordA {
    int32_t i0 = 0;
    int64_t l0 = 0;
    int64_t l1 = -1;
    int32_t i1 = -1;
    uint8_t b0 = 0;
    int64_t l2 = 0;
    double d0 = -1.0;
    uint8_t b1 = 1;
    BRecordTail<BEventRecordA> tail;
};

// Pool B: the note records of started notes (8,192).
struct BNoteRecord {
    // Reuse of a record: the top two bits of the head's flag byte stay, the
    // rest of the flag, the identifiers, indices and links, both gains, the
    // marks and counters and the trailing word take their fresh values. The
    // pool's tail is left alone. Audio thread.
    void reset() noexcept
    {
        const uint8_t kept = uint8_t(head.flag & 0xC0);
        head = BEventHead();
        head.flag = kept;
        for (int32_t& p : pairs)
            p = -1;
        gains[0] = gains[1] = 1.0f;
        one = 1;
        resetNote();
    }
    // The note's own values back to those of a fresh record.
    void resetNote() noexcept
    {
        address = -1;
        startPosition = 0;
        key = -1;
        velocity = -1;
        flags = 0;
        fadeTime = 0.0f;
        sampleStartOffset = 0;
        volumeFactor = 1.0f;
        pitchFactor = 1.0f;
        panOffset = 0.0f;
        outputOverride = -1;
        voices = nullptr;
    }

    BEventHead head;
    int32_t pairs[4] = {-1, -1, -1, -1};
    float gains[2] = {1.0f, 1.0f};
    int32_t one = 1;

    // What a note hands the voices it starts.
    static constexpr uint32_t kKillAtFadeEnd = 0x08;  // the fade's end finishes the voice
    static constexpr uint32_t kPlainReading = 0x10;   // play the sample whatever the source mode
    int32_t address = -1;           // instrument address (slot × 128 + program)
    int32_t startPosition = 0;          // position in the block, 1/1024 frames
    int32_t key = -1;
    int32_t velocity = -1;
    uint32_t flags = 0;
    float fadeTime = 0.0f;          // ms: above 0 fades out, below 0 fades in
    int32_t sampleStartOffset = 0;  // microseconds
    float volumeFactor = 1.0f;
    float pitchFactor = 1.0f;
    float panOffset = 0.0f;
    int32_t outputOverride = -1;    // -1 none, else output + 1
    BVoice* voices = nullptr;       // the note's voices (BVoice::notePrev/noteNext)

    BRecordTail<BNoteRecord> tail;
};

// Pool C: the script built-ins' records (8,192), no event head.
struct BEventRecordC {
    int32_t i0 = 0;
    int32_t i1 = -1;
    int32_t i2 = 0;
    int64_t l0 = 0;
    uint8_t b0 = 0;
    BRecordTail<BEventRecordC> tail;
};

// Pool D (4,096).
struct BEventRecordD {
    BEventHead head;
    int64_t l0 = -1;
    int32_t i0 = -1;
    BRecordTail<BEventRecordD> tail;
};

// Pools E (256) and I (1,024).
struct BEventRecordE {
    BEventHead head;
    int64_t l0 = 0;
    BRecordTail<BEventRecordE> tail;
};

// Pools F, H (256 each) and K (8,192): the event head only.
struct BEventRecordF {
    BEventHead head;
    BRecordTail<BEventRecordF> tail;
};

// Pool G (4,096).
struct BEventRecordG {
    BEventHead head;
    int64_t l0 = -1;
    int64_t l1 = -1;
    int32_t i0 = -1;
    int64_t l2 = 0;
    int64_t l3 = 0;
    BRecordTail<BEventRecordG> tail;
};

// Pool J (4,096).
struct BEventRecordJ {
    BEventHead head;
    uint8_t b0 = 0;
    int32_t i0 = 0;
    uint8_t b1 = 0;
    BRecordTail<BEventRecordJ> tail;
};

// Records that hold only the common tail: pool L (4,096) and the per-thread
// pools of the DSP base.
struct BTailRecord {
    BRecordTail<BTailRecord> tail;
};

// An element of a render thread's list of groups whose insert slots were
// measured in the block (the CPU-load display).
struct BMeasuredGroup {
    BGroup* group = nullptr;
    BRecordTail<BMeasuredGroup> tail;
};

// One output channel strip's event records (64 per strip).
struct BSlotEventRecord {
    int64_t l0 = 0;
    int64_t l1 = 0;
    BRecordTail<BSlotEventRecord> tail;
};

// The twelve event pools A to L, created in the order A, B, C, D, E, F, G, L,
// H, I, J, K.
struct BEventPools {
    ChunkedRecordPool<BEventRecordA> a;
    ChunkedRecordPool<BNoteRecord> b;
    ChunkedRecordPool<BEventRecordC> c;
    ChunkedRecordPool<BEventRecordD> d;
    ChunkedRecordPool<BEventRecordE> e;
    ChunkedRecordPool<BEventRecordF> f;
    ChunkedRecordPool<BEventRecordG> g;
    ChunkedRecordPool<BEventRecordF> h;
    ChunkedRecordPool<BEventRecordE> i;
    ChunkedRecordPool<BEventRecordJ> j;
    ChunkedRecordPool<BEventRecordF> k;
    ChunkedRecordPool<BTailRecord> l;

    // Creates every pool with its record count; false when memory ran out.
    bool create(BPoolMem* chunkPool)
    {
        return a.create(4096, chunkPool) && b.create(8192, chunkPool) && c.create(8192, chunkPool)
               && d.create(4096, chunkPool) && e.create(256, chunkPool) && f.create(256, chunkPool)
               && g.create(4096, chunkPool) && l.create(4096, chunkPool) && h.create(256, chunkPool)
               && i.create(1024, chunkPool) && j.create(4096, chunkPool) && k.create(8192, chunkPool);
    }
};
