#pragma once
// What the engine's note dispatch (BEngine::dispatchNote) keeps and calls:
// the zone voice start and the scripts' note callbacks as small interfaces,
// and the engine-wide dispatch records (per-key start frames, the zones a
// keyless note already started, the rack slots that asked for samples).
//
// Threads: audio thread (the dispatch runs inside the block's event
// dispatch); the setters while no block runs. Nothing here allocates,
// locks or waits.

#include <atomic>
#include <bitset>
#include <cstdint>

class BProgram;
struct BNoteRecord;

// Starts one voice for zone `zoneIndex` of the instrument at `address`
// playing `note`; key and velocity -1 take the note's. True when a voice
// started (the dispatch counts it in the note).
class BZoneVoiceStarter {
public:
    virtual bool startZoneVoice(int32_t address, int32_t zoneIndex, BNoteRecord& note, int32_t key,
                                int32_t velocity) noexcept = 0;

protected:
    ~BZoneVoiceStarter() = default;
};

// The script slots' side of a note: the polyphonic variables of the slot's
// script for event slot `toSlot` take those of `fromSlot` (-1: their initial
// values), and the slot's note callback runs for the note (it may ignore the
// note by giving it an ignore mark of 0 or more).
class BScriptNoteCallbacks {
public:
    virtual void copyPolyVariables(BProgram& program, int32_t scriptSlot, int32_t fromSlot,
                                   int32_t toSlot) noexcept = 0;
    virtual void runNoteCallback(BEngine& engine, BProgram& program, int32_t scriptSlot,
                                 BNoteRecord& note) noexcept = 0;

protected:
    ~BScriptNoteCallbacks() = default;
};

struct BNoteDispatchState {
    static constexpr int32_t kKeys = 128;
    // One bit per zone an instrument can have.
    static constexpr int32_t kZoneBits = 98304;
    // A parent chain is followed at most this far (the note pool's size):
    // ids wrap, and a chain that loops must still end.
    static constexpr int32_t kMaxParentSteps = 8192;


    // Per key: minus the start frame (in the block) of its last note.
    int32_t keyStartRecords[kKeys] = {};
    // The zones a note without key or velocity started already: such a note
    // walks the lists of several keys and must start each zone once.
    std::bitset<kZoneBits> zonesStarted;
    // One bit per rack slot whose notes found a sample not in memory; the
    // background loading side takes them.
    std::atomic<uint64_t> sampleLoadRequests{0};
    // Not owned; null: the engine's own voice start, no script runs.
    BZoneVoiceStarter* voiceStarter = nullptr;
    BScriptNoteCallbacks* scriptCallbacks = nullptr;
};

// The mapping editor's keyboard (BEngine::keyStateTables[0]): per key a byte
// of the velocity shown and a byte of the unmapped flag, two keys to a word.
// Release stores for the GUI. Keys outside 0..127 are ignored.
void showEditorKeyVelocity(std::atomic<uint32_t> (&table)[64], int32_t key, int32_t velocity) noexcept;
void showEditorKeyUnmapped(std::atomic<uint32_t> (&table)[64], int32_t key) noexcept;
