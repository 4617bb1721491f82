#pragma once
// The engine's fixed tables through which the editor reaches the audio
// thread without a lock:
// - the request table: sixteen script records (a script user-interface
//   request each) and, last, the instrument refresh request; the audio side
//   turns what was posted since the last block into notification records
//   (BEngine::injectPendingEvents);
// - the GUI MIDI event table: 256 entries of notes, pitch bend, modulation
//   wheel and program changes played from the user interface, which the
//   block render moves into the engine's event queues.
//
// Every record and entry is claimed, filled, and only then published, so
// that the audio side never reads half a request: a request record moves
// from free (0) to claimed (1) to published (2), and back to free once the
// audio side has made its event; a GUI MIDI entry is published by writing its
// key field last (release) and freed by the reader writing -1 into it.
//
// Threads: posting on control threads (one writer per GUI MIDI table: the
// GUI thread); taking and freeing on the audio thread. Nothing here
// allocates, locks or waits.

#include "engine/midi/editor_requests.h"

#include <atomic>
#include <cstdint>

class BEngineRequestTable final : public BEditorRequestTable {
public:
    static constexpr int32_t kRecords = kRefreshSlot + 1;
    enum : int32_t { kFree = 0, kClaimed = 1, kPublished = 2 };

    struct Record {
        std::atomic<int32_t> state{kFree};
        int32_t channel = 0;
        int32_t address = 0;
        // The script slot of a script request; 0 for the refresh request.
        int32_t value = 0;
        // The script control a request is about (never read here).
        const void* control = nullptr;
        // A synchronous engine job turns the record into its event; the
        // per-block pass leaves it alone.
        bool viaJob = false;
    };

    // Claims the first free script record (0 .. 15, in order), fills it and
    // publishes it; the record's index, or -1 when all sixteen are taken
    // (the request is dropped).
    int32_t postScriptRequest(int32_t channel, int32_t address, int32_t scriptSlot, const void* control,
                              bool viaJob) noexcept;
    // Claims the refresh request, fills it (value 0) and publishes it. False
    // when one is still pending: the call is merged into it, which keeps the
    // address of the first.
    bool postRefresh(int32_t channel, int32_t address) noexcept;

    // Audio side: whether record `slot` (0 .. 16) is published; free it once
    // its event was made (a record whose event could not be made stays
    // published for the next block).
    bool isPublished(int32_t slot) const noexcept;
    void release(int32_t slot) noexcept;
    const Record& record(int32_t slot) const noexcept { return records_[slot]; }

    // BEditorRequestTable: the record's channel, address and value, and its
    // control.
    BEditorRequest request(int32_t slot) const noexcept override;

private:
    bool claim(Record& record) noexcept;

    Record records_[kRecords];
};

// One user-interface MIDI event, four 32-bit fields in this order: channel
// (0 .. 15); key or event code (negative: the entry is free; 0 .. 127 a
// note, 128 pitch bend, 129 modulation wheel, 130 program change); value
// (velocity, a value of 0 or less meaning note off with release velocity
// -value; the bend centred on 0; the controller value; the program); target
// (the instrument address the event is meant for, -1 for whatever listens on
// the channel).
struct GuiMidiEvent {
    static constexpr int32_t kPitchBend = 128;
    static constexpr int32_t kModulationWheel = 129;
    static constexpr int32_t kProgramChange = 130;

    int32_t channel = 0;
    std::atomic<int32_t> key{-1};
    int32_t value = 0;
    int32_t target = -1;
};

class BGuiMidiEventTable {
public:
    static constexpr int32_t kEntries = 256;

    // Writes the event into the first free entry in table order, key last;
    // false when all entries are taken (the event is dropped, nothing
    // changes). One writing thread.
    bool post(int32_t channel, int32_t key, int32_t value, int32_t target) noexcept;
    // Reader: visit(entry) for every published entry in table order, then
    // frees it. The block render drains every block and the table is
    // nearly always empty: the writer's count of posts tells the reader
    // whether anything was published since its last look, so an idle
    // table costs one load instead of a walk over its 4 KB.
    template <class Visit>
    void drain(Visit&& visit) noexcept
    {
        // Taken before the walk: an entry published behind the walk's
        // position counts after this value, so the next drain walks again.
        const uint32_t posted = posted_.load(std::memory_order_acquire);
        if (posted == drainedPosts_)
            return;
        drainedPosts_ = posted;
        for (GuiMidiEvent& e : entries_) {
            if (e.key.load(std::memory_order_acquire) < 0)
                continue;
            visit(static_cast<const GuiMidiEvent&>(e));
            e.key.store(-1, std::memory_order_release);
        }
    }
    // Reader: frees every published entry for which drop(entry) is true.
    template <class Drop>
    void drop(Drop&& drop) noexcept
    {
        for (GuiMidiEvent& e : entries_)
            if (e.key.load(std::memory_order_acquire) >= 0 && drop(static_cast<const GuiMidiEvent&>(e)))
                e.key.store(-1, std::memory_order_release);
    }
    const GuiMidiEvent& entry(int32_t index) const noexcept { return entries_[index]; }

private:
    // Posts made, counted after each entry's key is published (one
    // writer); the reader's copy of it as of its last walk.
    std::atomic<uint32_t> posted_{0};
    GuiMidiEvent entries_[kEntries];
    uint32_t drainedPosts_ = 0;
};
