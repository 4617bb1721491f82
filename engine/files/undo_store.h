#pragma once
// The undo store: per instrument address one history of whole-instrument
// snapshots, kept in a buffer file on disk.
//
// A history holds a base snapshot (the state when recording started) and one
// step per recorded edit. The buffer file "UndoBuffer%04d.bin" holds the
// base snapshot from offset 0 and every step's snapshot after it, back to
// back; each step record names its edit (kind and two values, which the
// store only compares) and where its snapshot lies. The position counts the
// steps applied: 0 is the base state. Recording after an undo first cuts the
// redo steps off, in the records and in the file.
//
// Every store keeps its files in a folder of its own below the shared
// "UndoBuffers" folder of the local application data, so that two engines,
// or two running programs, never touch each other's histories. The folder
// holds a session lock that the store holds for its life; resetUndoBuffers
// removes only folders whose lock nobody holds any more (a store of a program
// that ended). The store deletes its files and its folder when it goes.
//
// Snapshots are copied file to file; none is held in memory. Offsets and
// sizes are 32-bit: a step that would carry the buffer file past 2^31 - 1
// bytes is not recorded, and the history stays as it was.
//
// Failures are not reported: a file that cannot be opened, read or written
// leaves the history as it was (or, where a file was already changed, as
// the last state that is whole) and a step that cannot be extracted answers
// false.
//
// Threads: control threads (GUI, loaders); an internal mutex orders calls
// from several of them. Never the audio thread: everything here touches the
// disk.

#include "engine/paths/path.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What the rack needs of the undo store: dropping the history of an
// instrument that is replaced or removed.
class UndoBufferStore {
public:
    virtual ~UndoBufferStore() = default;
    // Deletes the undo history kept for the instrument address; a negative
    // address discards all. Nothing while recording is suppressed: an undo
    // that reads a snapshot back replaces the instrument, and that must not
    // take its history with it.
    virtual void discard(int32_t address) = 0;
};

class BUndoStore : public UndoBufferStore {
public:
    // Edit kinds below this merge: a step equal in kind and both values to
    // the last one replaces it (one control dragged through many values
    // leaves one step, holding the last value).
    static constexpr int32_t kMergingKinds = 10;

    // One recorded edit: what the editing code passed, and where its
    // snapshot lies in the buffer file.
    struct Step {
        int32_t kind = 0;
        int32_t value1 = 0;
        int32_t value2 = 0;
        int32_t offset = 0;
        int32_t size = 0;
    };

    // A store whose folder is a new sub-folder of undoBuffersFolder(), named
    // after the process and a running number; nothing is created on disk
    // before the first history starts.
    BUndoStore();
    // A store that keeps its files in `folder` (tests).
    explicit BUndoStore(BPath folder);
    // Deletes every history, the temporary snapshot and the folder.
    ~BUndoStore() override;
    BUndoStore(const BUndoStore&) = delete;
    BUndoStore& operator=(const BUndoStore&) = delete;

    // The store's folder; its buffer file for an address; the temporary
    // snapshot file "Undo_tmp.zqi" the engine writes before each recording
    // or start and reads after each extraction.
    const BPath& folder() const noexcept { return folder_; }
    BPath bufferFile(int32_t address) const;
    BPath snapshotFile() const;
    // Creates the folder and takes its session lock, once; false when the
    // folder cannot be made. The first store of the process runs
    // resetUndoBuffers before.
    bool prepareFolder();

    // Starts (or restarts) the history of `address` from the snapshot file:
    // the steps are dropped, the position becomes 0 and the buffer file
    // holds the snapshot alone; the snapshot file is deleted. Nothing while
    // recording is suppressed or when the snapshot cannot be read; a
    // history whose base could not be written is removed.
    void startHistory(int32_t address, const BPath& snapshot);
    // Records the snapshot file as a step of `address`'s history (see the
    // header for the redo cut and kMergingKinds) and deletes the file.
    // Nothing while recording is suppressed, without a history for the
    // address, or when the snapshot cannot be read or would not fit.
    void recordStep(const BPath& snapshot, int32_t kind, int32_t value1, int32_t value2, int32_t address);
    // Moves the position by `steps` (negative: undo) and copies the snapshot
    // found there (the base for position 0) into `out`, created anew. False,
    // with the position unchanged, for 0 steps, a position outside 0 ..
    // step count, an unknown address or a copy that fails.
    bool extractStep(int32_t address, const BPath& out, int32_t steps);
    // Copies the snapshot at the current position (the base for position 0)
    // into `out`, created anew; the position stays. False for an unknown
    // address or a copy that fails.
    bool extractCurrent(int32_t address, const BPath& out);
    // Sets the position without copying anything (an extraction whose
    // snapshot could not be read back is taken back with it). False outside
    // 0 .. step count or for an unknown address.
    bool setPosition(int32_t address, int32_t position);
    // Removes the history of the address (every history for a negative
    // address) with its buffer file.
    void deleteHistory(int32_t address);
    void discard(int32_t address) override;
    // The exit sequence's release: deletes the buffer file of every history
    // and empties the store; a file that cannot be deleted stays on disk and
    // the store is emptied all the same.
    void clear();
    // Two instruments exchanged places: the history of `a` becomes `b`'s
    // and the other way round, and so do their buffer files (one present:
    // moved to the other's name; both: exchanged through "UndoBuffer.tmp" in
    // the store's folder). Failed moves are ignored.
    void exchangeInstruments(int32_t a, int32_t b);
    // An instrument taken out of the rack while a load into its slot runs
    // keeps its history out of the address's reach: setHistoryAside moves
    // the history of `address` and its buffer file ("UndoAside%04d.bin")
    // aside, so that nothing the load does at the address touches them;
    // false, with the history where it was, when the address has none or
    // its file cannot be moved. restoreHistoryAside puts it back at the
    // address, in place of any history the address has then (nothing when
    // none is aside for it); dropHistoryAside deletes it. One history per
    // address is kept aside: setting another aside deletes the older one.
    bool setHistoryAside(int32_t address);
    void restoreHistoryAside(int32_t address);
    void dropHistoryAside(int32_t address);

    bool hasHistory(int32_t address) const;
    // The position (0 when the address has no history), the number of steps
    // and step `index`, none outside 0 .. count - 1 or without a history.
    int32_t undoPosition(int32_t address) const;
    int32_t undoStepCount(int32_t address) const;
    std::optional<Step> undoStep(int32_t address, int32_t index) const;
    // The size of the base snapshot; 0 without a history.
    int32_t baseSize(int32_t address) const;

    // While set, starting, recording and discarding do nothing (an undo
    // reading a snapshot back).
    void setRecordingSuppressed(bool suppressed);
    bool recordingSuppressed() const;

private:
    struct History {
        int32_t address = -1;
        int32_t baseSize = 0;
        std::vector<Step> steps;
        int32_t position = 0;
    };

    History* find(int32_t address);
    // Copies the snapshot of position `target` (0 the base) into `out`.
    // Under the mutex.
    bool copySnapshot(const History& history, int32_t address, int64_t target, const BPath& out);
    const History* find(int32_t address) const;
    void removeLocked(int32_t address);
    BPath asideFile(int32_t address) const;
    void dropAsideLocked(int32_t address);
    bool prepareFolderLocked();

    mutable std::mutex mutex_;
    BPath folder_;
    bool inSharedFolder_ = false;
    std::FILE* sessionLock_ = nullptr;
    bool folderReady_ = false;
    bool suppressed_ = false;
    std::vector<History> histories_;
    std::vector<History> aside_;
};

// The shared folder "UndoBuffers" below localAppDataFolder(); empty when
// that is not available.
BPath undoBuffersFolder();
// "UndoBuffer%04d.bin" with the address.
std::string undoBufferFileName(int32_t address);
// The name of the session lock in a store's folder.
inline constexpr const char* kUndoSessionLockName = "session.lock";

// Creates the shared folder when it is missing, deletes the files in it and
// the folders of stores that ended (their session lock is free). Folders of
// live stores, in this process or another, stay. False when the folder
// cannot be made. Once at start-up; the first store of a process runs it.
bool resetUndoBuffers();
