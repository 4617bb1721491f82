#pragma once
// The records of the engine's record pools as the engine creates them. Only
// the fresh contents are fixed here; the fields belong to the block render,
// the MIDI event generator, the script built-ins and the instrument
// interface, which name them as they take them into use.

#include "engine/model/record_pool.h"
#include "engine/script/script_event.h"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <type_traits>

class BGroup;
struct BEngineEvent;
struct BVoice;

// The head most event records begin with.
struct BEventHead {
    int32_t first = 0;
    int32_t second[3] = {};
    int32_t fields[6] = {0, -1, -1, 0, -1, -1};
    uint8_t flag = 0;
    int32_t last = 0;
};

// What scripts set on a note of pool B, held apart from the record
// (BNoteScriptStates): a note no script changes keeps these values as they
// are here. The instrument's own pedal script, which sees every note, sets
// none of them while the pedal is up (it marks the notes it sees released,
// and the marks stay in the record).
struct BNoteScriptState {
    // The script slot that made the note; -1 for a note from the MIDI input.
    int32_t originScriptSlot = -1;
    // The event id of the note a script note descends from (0: none).
    int32_t originId = 0;
    // The only group the note may play (-1: any).
    int32_t targetGroup = -1;
    // The event slot of the scripts' polyphonic variables, and the slot the
    // note moves to when it is dispatched.
    int32_t scriptVariableSlot = 0;
    int32_t nextScriptVariableSlot = 0;
    // The script waits that hold the note.
    int32_t holdCount = 0;
    // The dispatch's order of script notes of equal keys: the slot that
    // made the note (engine_event_dispatch.h); 0 for a MIDI note.
    int32_t priority = 0;
    // Its kill priority, event parameters 0 .. 3 (which the MIDI routing
    // copies from the event that played the note) and 18 .. 20, and the key
    // before a script first changed it (-1)
    // (engine/edit/script_event_services.cpp).
    int32_t killPriority = 0;
    int32_t extras[4] = {};
    int32_t laterParameters[3] = {};
    int32_t originalKey = -1;

    // What the note hands the voices it starts.
    float fadeTime = 0.0f;          // ms: above 0 fades out, below 0 fades in
    int32_t sampleStartOffset = 0;  // microseconds
    float volumeFactor = 1.0f;
    float pitchFactor = 1.0f;
    float panOffset = 0.0f;
    int32_t outputOverride = -1;    // -1 none, else output + 1
    // The pitch factor the note's playing voices got from scripts: the
    // stored factor is held at 65536, the voices' is not.
    float voicePitchFactor = 1.0f;
};

// Pool A: the script waits (4,096), engine/script/script_event.h.
// Pool B: the note records of started notes (8,192).
struct BNoteRecord {
    // Reuse of a record: the top two bits of the head's flag byte stay, the
    // rest of the flag, the identifiers, indices and links, both gains, the
    // marks and counters and the trailing word take their fresh values (what
    // scripts set, BNoteScriptState, by clearing hasScriptState). The pool's
    // tail is left alone. Audio thread.
    void reset() noexcept
    {
        const uint8_t kept = uint8_t(head.flag & 0xC0);
        head = BEventHead();
        head.flag = kept;
        for (int32_t& p : pairs)
            p = -1;
        gains[0] = gains[1] = 1.0f;
        one = 1;
        id = 0;
        startPosition = 0;
        channel = 0;
        address = -1;
        ignoreMark = -1;
        key = -1;
        velocity = -1;
        flags = 0;
        parentId.store(0, std::memory_order_relaxed);
        hasGroupRestrictions = 0;
        hasScriptState = 0;
        voiceCount = 0;
        isNew = 0;
        marks = 0;
        started = 0;
        echo = 0;
        held = 0;
        resetRouting();
        voices = nullptr;
    }
    // The MIDI routing's fields back to those of a fresh record.
    void resetRouting() noexcept
    {
        sourceTag = 0;
        playedKey = -1;
        rawTime = 0;
        routed = 0;
        fromUi = 0;
        releasing = 0;
        release = nullptr;
    }

    // Flag bits. kSpecial chooses the two unmapped-key cases of the
    // dispatch (the dispatched flag taken back, the key shown unmapped).
    static constexpr uint32_t kSpecial = 0x1;
    static constexpr uint32_t kDispatched = 0x2;
    static constexpr uint32_t kMadeInRelease = 0x04; // played by a script's release callback
    static constexpr uint32_t kKillAtFadeEnd = 0x08; // the fade's end finishes the voice
    static constexpr uint32_t kPlainReading = 0x10;  // play the sample whatever the source mode
    static constexpr int32_t kGroupBits = 4096;

    BEventHead head;
    int32_t pairs[4] = {-1, -1, -1, -1};
    float gains[2] = {1.0f, 1.0f};
    int32_t one = 1;
    // The note's event id (0: none), which child notes name as their parent.
    int32_t id = 0;
    // Where the note starts in the block, in 1/1024 frames.
    int32_t startPosition = 0;
    // Port × 16 + channel, 0..63.
    int32_t channel = 0;
    int32_t address = -1;
    // Negative while no script has ignored the note.
    int32_t ignoreMark = -1;
    int32_t key = -1;      // -1: none
    int32_t velocity = -1; // -1: none
    uint32_t flags = 0;
    // The event id of the note this one was made from (0: none).
    std::atomic<int32_t> parentId{0};
    // Voices started for the note.
    int32_t voiceCount = 0;
    // Its 31 mark bits, which scripts set (engine/edit/script_event_services.cpp):
    // the instrument's pedal script marks every note it sees released.
    uint32_t marks = 0;
    // The MIDI routing's source tag, played key and time (below).
    int32_t sourceTag = 0;
    int32_t playedKey = -1;
    int32_t rawTime = 0;

    // Set once a group was forbidden: the note's set of forbidden groups
    // (BNoteGroupSets) is then its own; clear, every group may play it.
    uint8_t hasGroupRestrictions = 0;
    // Set once a script changed what BNoteScriptState holds: the note's
    // entry of BNoteScriptStates is then its own; clear, the note holds the
    // fresh state.
    uint8_t hasScriptState = 0;
    // Whether the note is in the instrument's note list (below).
    uint8_t inInstrumentList = 0;

    // The event dispatch's part of a queued note (engine_event_dispatch.h);
    // startPosition is its time key. The new byte is set when the note is
    // queued and cleared when a dispatch pass looks at it; started is set
    // once its voices were started (the note then stays in the pool until
    // its owner returns it); the script state's priority orders notes of
    // equal keys; echo sends the note-on to the MIDI output. A note held by
    // a script (hold count or hold flag) is not returned to the pool when it
    // starts no voice.
    uint8_t isNew = 0;
    uint8_t started = 0;
    uint8_t echo = 0;
    uint8_t held = 0;

    // The MIDI routing's part of a note (engine/midi/midi_routing.h): the
    // source tag of the event that played it, the key it was played with
    // (note-offs match this one when a script changed `key`), the time the
    // routing was handed before latency compensation (above), the routing
    // and user-interface marks, the releasing mark (set once its release was
    // dispatched) and its note-off event once one was queued (null: none).
    uint8_t routed = 0;
    uint8_t fromUi = 0;
    uint8_t releasing = 0;
    BEngineEvent* release = nullptr;

    BVoice* voices = nullptr;       // the note's voices (BVoice::notePrev/noteNext)
    // The links of the instrument's note list (BProgram::noteList), and
    // whether the note is in it (above). A fresh record is in no list; every
    // path that returns a record to the pool takes it out first.
    BNoteRecord* instrumentPrev = nullptr;
    BNoteRecord* instrumentNext = nullptr;
    BRecordTail<BNoteRecord> tail;
};

// A table of one entry of `entryBytes` per record of pool B, indexed by the
// record's tail.index, for what most notes never set: one zero-filled block
// that the system hands out untouched, so its pages take memory only for the
// entries written. Only records of the pool the table was made for may be
// passed. Threads: create and clear as the pool's; entries wherever the
// record itself may be written or read. Never allocates after create.
class BNoteSideTable {
public:
    // A table for `records` records, its block from `pool` (null: the
    // heap). False, leaving no table, when the memory cannot be had.
    bool create(int32_t records, uint32_t entryBytes, BPoolMem* pool)
    {
        clear();
        const uint64_t bytes = uint64_t(records < 0 ? 0 : records) * entryBytes;
        if (records < 0 || bytes > 0xFFFFFFFFull)
            return false;
        table_.setPool(pool);
        if (bytes > 0 && table_.alloc(uint32_t(bytes), true) != kHeapOk)
            return false;
        records_ = records;
        entryBytes_ = entryBytes;
        return true;
    }
    void clear() noexcept
    {
        table_.free();
        records_ = 0;
    }
    int32_t capacity() const noexcept { return records_; }
    void* entry(const BNoteRecord& note) const noexcept
    {
        assert(note.tail.index >= 0 && note.tail.index < records_);
        return static_cast<uint8_t*>(table_.data()) + size_t(note.tail.index) * entryBytes_;
    }

private:
    BHeapMem table_;
    int32_t records_ = 0;
    uint32_t entryBytes_ = 0;
};

// The forbidden-group sets of pool B's note records, held apart from the
// records: a set of 4,096 groups is 512 bytes, and most notes never forbid
// one. The table holds an entry per pool index; it counts only while the
// record's hasGroupRestrictions flag is set. While the flag is clear the
// note may play every group and its entry is neither read nor written: the
// first forbidding write clears the entry and sets the flag, and a record's
// reset clears the flag alone.
class BNoteGroupSets {
public:
    static constexpr int32_t kGroups = BNoteRecord::kGroupBits;

    // A table for `records` records (BNoteSideTable::create).
    bool create(int32_t records, BPoolMem* pool) { return table_.create(records, kEntryBytes, pool); }
    void clear() noexcept { table_.clear(); }
    int32_t capacity() const noexcept { return table_.capacity(); }

    // Whether `group` may not play the note (a group outside 0 .. 4,095
    // may).
    bool forbidden(const BNoteRecord& note, int32_t group) const noexcept
    {
        if (!note.hasGroupRestrictions || group < 0 || group >= kGroups)
            return false;
        return ((entry(note)[group >> 6] >> (group & 63)) & 1u) != 0;
    }
    // Forbids or allows one group; a group outside 0 .. 4,095 is ignored.
    void set(BNoteRecord& note, int32_t group, bool forbid) noexcept
    {
        if (group < 0 || group >= kGroups)
            return;
        if (!note.hasGroupRestrictions) {
            if (!forbid)
                return;
            restrict(note, 0);
        }
        uint64_t& word = entry(note)[group >> 6];
        const uint64_t bit = uint64_t(1) << (group & 63);
        word = forbid ? word | bit : word & ~bit;
    }
    // Forbids every group, or allows every group.
    void setAll(BNoteRecord& note, bool forbid) noexcept
    {
        if (forbid)
            restrict(note, 0xFF);
        else
            note.hasGroupRestrictions = 0;
    }
    // `to` forbids the groups `from` forbids.
    void copy(BNoteRecord& to, const BNoteRecord& from) noexcept
    {
        if (&to == &from)
            return;
        if (!from.hasGroupRestrictions) {
            to.hasGroupRestrictions = 0;
            return;
        }
        std::memcpy(entry(to), entry(from), kEntryBytes);
        to.hasGroupRestrictions = 1;
    }
    // How many groups the note may not play.
    int32_t forbiddenCount(const BNoteRecord& note) const noexcept
    {
        if (!note.hasGroupRestrictions)
            return 0;
        int32_t n = 0;
        for (int32_t w = 0; w < kWords; ++w)
            n += __builtin_popcountll(entry(note)[w]);
        return n;
    }

private:
    static constexpr int32_t kWords = kGroups / 64;
    static constexpr uint32_t kEntryBytes = uint32_t(kWords) * 8u;

    uint64_t* entry(const BNoteRecord& note) const noexcept
    {
        return static_cast<uint64_t*>(table_.entry(note));
    }
    // The note's entry filled with `fill` and made its own.
    void restrict(BNoteRecord& note, int fill) noexcept
    {
        std::memset(entry(note), fill, kEntryBytes);
        note.hasGroupRestrictions = 1;
    }

    BNoteSideTable table_;
};

// What scripts set on pool B's note records (BNoteScriptState), held apart
// from the records: an entry per pool index that counts only while the
// record's hasScriptState flag is set. While the flag is clear the note
// holds the fresh state and its entry is neither read nor written: the first
// write makes the entry fresh and sets the flag, and a record's reset clears
// the flag alone. Every reader and writer goes through read and write; a
// path that runs for notes without a script writes only a value that
// differs from what read gives, so such notes leave the table untouched.
class BNoteScriptStates {
public:
    // A table for `records` records (BNoteSideTable::create).
    bool create(int32_t records, BPoolMem* pool)
    {
        return table_.create(records, uint32_t(sizeof(BNoteScriptState)), pool);
    }
    void clear() noexcept { table_.clear(); }
    int32_t capacity() const noexcept { return table_.capacity(); }

    // The note's state: its own entry once written, else the fresh state.
    // Any record, pooled or not, may be read.
    const BNoteScriptState& read(const BNoteRecord& note) const noexcept
    {
        return note.hasScriptState ? *static_cast<const BNoteScriptState*>(table_.entry(note)) : kFresh;
    }
    // The note's own entry to change, made fresh by the first write.
    BNoteScriptState& write(BNoteRecord& note) noexcept
    {
        auto* state = static_cast<BNoteScriptState*>(table_.entry(note));
        if (!note.hasScriptState) {
            *state = BNoteScriptState();
            note.hasScriptState = 1;
        }
        return *state;
    }
private:
    static_assert(std::is_trivially_copyable_v<BNoteScriptState>, "an entry is plain data in a zero-filled block");
    static constexpr BNoteScriptState kFresh{};

    BNoteSideTable table_;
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

// A script event node (BEngine::newScriptEvent): its time, the two objects
// it refers to, its value, its link to the next event of its chain and two
// counters, as the script run time fills them.
struct BScriptEventNode {
    int64_t time = 0;
    void* first = nullptr;
    void* second = nullptr;
    double value = -1.0;
    int32_t link = -1;
    int32_t counters[2] = {1, 1};
    BRecordTail<BScriptEventNode> tail;
};

// The twelve event pools A to L, created in the order A, B, C, D, E, F, G, L,
// H, I, J, K, then the script event nodes and pool B's group sets and script
// states.
struct BEventPools {
    static constexpr int32_t kScriptEventNodes = 4096;

    ChunkedRecordPool<ScriptWait> a;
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
    ChunkedRecordPool<BScriptEventNode> scriptEvents;
    // Pool B's records' forbidden-group sets and what scripts set on them.
    BNoteGroupSets noteGroups;
    BNoteScriptStates noteScripts;

    // Creates every pool with its record count, then pool B's side tables;
    // false when memory ran out.
    bool create(BPoolMem* chunkPool)
    {
        return a.create(4096, chunkPool) && b.create(8192, chunkPool) && c.create(8192, chunkPool)
               && d.create(4096, chunkPool) && e.create(256, chunkPool) && f.create(256, chunkPool)
               && g.create(4096, chunkPool) && l.create(4096, chunkPool) && h.create(256, chunkPool)
               && i.create(1024, chunkPool) && j.create(4096, chunkPool) && k.create(8192, chunkPool)
               && scriptEvents.create(kScriptEventNodes, chunkPool) && noteGroups.create(b.capacity(), chunkPool)
               && noteScripts.create(b.capacity(), chunkPool);
    }
};
