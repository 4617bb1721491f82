#pragma once
// BScriptMidiObject: the script MIDI buffer, the MIDI object the scripts of
// the multi (one, owned by the rack) and of each instrument (one per
// program) read and write MIDI files through: a name, a cursor, an export
// area and its records. Its storage comes from the engine's page pool, so
// that the object gives nothing to the heap.
// Built only through BPoolMem::allocateArray with that pool as argument;
// destroyed by its owner (BPoolMem::deleteObject).
//
// Threads: the record operations run where the scripts run (the audio
// thread, or an init callback's thread) and never allocate; storage is
// built on a control thread or the "Script" thread and swapped in by an
// engine job (BEngine::publishMidiSequence).

#include "engine/text/bstring.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class BEngine;
class BMidiFile;
class BPoolMem;

// A list on a page pool: begin, end and capacity of one pool block. It grows
// by doubling; storage goes back to the same pool.
template <class T>
class BPooledList {
public:
    explicit BPooledList(BPoolMem* pool = nullptr) noexcept : pool_(pool) {}
    ~BPooledList() { release(); }
    BPooledList(const BPooledList&) = delete;
    BPooledList(BPooledList&& other) noexcept { *this = std::move(other); }
    // Frees this list's storage, takes the other's pool and storage and
    // leaves the other empty. Self-assignment changes nothing.
    BPooledList& operator=(BPooledList&& other) noexcept;
    // Reuses this list's storage when it is large enough, otherwise frees it
    // and takes new storage from this list's pool; when the pool has no room
    // the list is left empty. Self-assignment changes nothing.
    BPooledList& operator=(const BPooledList& other);

    // Appends; false (the list unchanged) when the pool has no room.
    bool push(const T& value);
    // Room for at least `count` elements in one block, the elements kept;
    // false (the list unchanged) when the pool has no room or there is no
    // pool.
    bool reserve(std::size_t count);
    // Inserts at `index` (0 .. size) without growing; false when full.
    bool insertAt(std::size_t index, const T& value) noexcept;
    // Removes the element at `index` (< size), keeping the order.
    void eraseAt(std::size_t index) noexcept;
    // Drops the last element (nothing for an empty list); the storage stays.
    void popBack() noexcept
    {
        if (end_ != begin_)
            --end_;
    }
    // Gives the storage back to the pool; the list is empty without storage.
    void release() noexcept;

    BPoolMem* pool() const noexcept { return pool_; }
    T* begin() const noexcept { return begin_; }
    T* end() const noexcept { return end_; }
    std::size_t size() const noexcept { return std::size_t(end_ - begin_); }
    std::size_t capacity() const noexcept { return std::size_t(capacity_ - begin_); }
    bool empty() const noexcept { return begin_ == end_; }

private:
    BPoolMem* pool_ = nullptr;
    T* begin_ = nullptr;
    T* end_ = nullptr;
    T* capacity_ = nullptr;
};

// One record of the script MIDI buffer.
struct BScriptMidiEvent {
    int32_t removed = 0; // 1 while on the free stack
    uint32_t id = 0;
    uint16_t marks = 0;
    int32_t position = 0; // ticks
    int32_t track = 0;    // 0 .. 0xFFFF
    int32_t channel = 0;
    int32_t command = 0;
    int32_t byteOne = 0;
    int32_t byteTwo = 0;
    int32_t length = -1; // note length in ticks; -1 none
    int32_t parameters[4] = {};
};

// The storage of a script MIDI buffer: the records (fixed between resizes),
// the live ones in position order (position, then track, then id) and in id
// order, and the unused ones. Built aside and swapped in whole.
struct BScriptMidiStorage {
    explicit BScriptMidiStorage(BPoolMem* pool = nullptr) noexcept
        : records(pool), byPosition(pool), byId(pool), unused(pool)
    {
    }
    // Room for `capacity` records holding copies of `live` (taken in that
    // order as the new position order; removed flags cleared); the rest go
    // to the unused stack so that the lowest is taken first. False (the
    // storage left empty) when the pool has no room.
    bool build(BScriptMidiEvent* const* live, std::size_t count, std::size_t capacity);
    void swap(BScriptMidiStorage& other) noexcept;
    void release() noexcept;

    BPooledList<BScriptMidiEvent> records;
    BPooledList<BScriptMidiEvent*> byPosition;
    BPooledList<BScriptMidiEvent*> byId;
    BPooledList<BScriptMidiEvent*> unused;
};

// The script MIDI buffer. Its record operations (engine/midi/
// script_midi_buffer.cpp) move pointers inside the storage only, so they run
// on the audio thread; the storage changes by whole swaps.
class BScriptMidiObject {
public:
    // The most records a buffer holds.
    static constexpr int32_t kMaxRecords = 1000000;
    // The cursor moves of moveCursor.
    enum CursorMove : int32_t { kNext = 0, kFirst = 1, kNextAt = 2, kPrevious = 3, kLast = 4, kPreviousAt = 5 };

    // Name "Untitled" on `pool`, cursor and export area -1, empty storage
    // on `pool`.
    explicit BScriptMidiObject(BPoolMem* pool);
    // Releases the storage, then the name.
    ~BScriptMidiObject();
    BScriptMidiObject(const BScriptMidiObject&) = delete;
    BScriptMidiObject& operator=(const BScriptMidiObject&) = delete;

    // Orders of the position order and the id order.
    static bool positionLess(const BScriptMidiEvent* a, const BScriptMidiEvent* b) noexcept;
    static bool idLess(const BScriptMidiEvent* a, const BScriptMidiEvent* b) noexcept;
    // The next id of the program-wide counter of buffer records (from 1).
    static uint32_t nextRecordId() noexcept;

    int32_t liveCount() const noexcept { return int32_t(storage.byPosition.size()); }
    int32_t freeCount() const noexcept { return int32_t(storage.unused.size()); }
    // The record at position-order index `index`; null outside the order.
    BScriptMidiEvent* at(int32_t index) const noexcept;
    // The position-order index of the record with that id (binary search on
    // the id order); -1 when there is none.
    int32_t indexOfId(uint32_t id) const noexcept;
    int32_t indexOf(const BScriptMidiEvent* record) const noexcept;

    // A new record after every record that sorts before or with it; the
    // cursor moves onto it. Its id; 0 when no record is free.
    uint32_t insert(int32_t track, int32_t position, int32_t command, int32_t byteOne, int32_t byteTwo) noexcept;
    // Removes the record at `index`: the cursor stays at that index, or
    // moves to the last one when it is past the end.
    void removeAt(int32_t index) noexcept;
    // Moves the record at `index` to `position`, keeping the cursor on the
    // record it pointed at.
    void setPositionAt(int32_t index, int32_t position) noexcept;
    // Moves the cursor (track -1: any track); -1 when nothing is found.
    void moveCursor(int32_t track, int32_t move, int32_t position) noexcept;
    // 1 + the highest track of any record; 0 when empty.
    int32_t trackCount() const noexcept;
    // The id of the first record inside the area that a MIDI file cannot
    // hold; 0 when none.
    uint32_t firstUnexportableEvent(int32_t firstPosition, int32_t lastPosition, int32_t firstTrack,
                                    int32_t lastTrack) const noexcept;
    // The position-order indices [first, end) and the tracks of `area`
    // (first and last position, first and last track): reversed ends are
    // swapped, open positions reach the ends, open tracks mean 0 and 0xFFFF.
    void exportRange(const int32_t (&area)[4], int32_t& first, int32_t& end, int32_t& firstTrack,
                     int32_t& lastTrack) const noexcept;

    // --- MIDI files (engine/midi/script_midi_file.cpp) -------------------------
    // How loadMidiFile treats the records already there.
    enum LoadMode : int32_t { kReplace = 0, kReplaceSpan = 1, kAdd = 2, kLoad = 4 };
    // Reads the Standard MIDI file at `path` (UTF-8) into the buffer: its
    // channel events at 960 ticks per quarter note, shifted by the offsets;
    // except in kLoad, note-offs paired into their note-ons' lengths; the old
    // records replaced, kept outside the file's span or kept (by `mode`).
    // The new storage is swapped in by an engine job of `engine` with
    // `throughJob`, else at once. At most kMaxRecords records are taken;
    // `cut`, when given, tells whether the file had more. False, changing
    // nothing, for another mode or a file that cannot be read. Control or
    // "Script" thread.
    bool loadMidiFile(BEngine& engine, const std::string& path, int32_t trackOffset, int32_t positionOffset,
                      int32_t mode, bool throughJob, bool* cut = nullptr);
    // Pairs each note-on with the next note-off of its track, channel and
    // note (its length the distance), drops every note-off and answers the
    // records left. Overlapping note-ons of one note end at the same
    // note-off, pass after pass.
    static int32_t pairNoteOffs(std::vector<BScriptMidiEvent>& records);
    // The exportable records of the export area (moved by its first
    // position and track), with a note-off for each note-on of a length,
    // as the tracks of `file` (emptied first): one per track index up to
    // the highest used, the empty ones too, each in position order.
    void writeMidiFile(BMidiFile& file) const;
    // That file's bytes: a format-1 Standard MIDI file of 960 ticks per
    // quarter note, a tempo track first.
    std::vector<uint8_t> midiFileBytes() const;
    // Writes them to `path` (a temporary file renamed over it). A folder
    // path takes the buffer's name as file name; the extension becomes
    // "mid". False when the file cannot be written.
    bool saveMidiFile(const std::string& path) const;

    BString name;
    // Index into the position order; -1 none.
    int32_t cursor = -1;
    // First and last position, first and last track; -1 open.
    int32_t exportArea[4] = {-1, -1, -1, -1};
    BScriptMidiStorage storage;
};
