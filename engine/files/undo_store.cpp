/*
 * Keeps an undo history per address as one buffer file, the base snapshot followed by the step
 * snapshots end to end, plus a record in memory of where each step lies. startHistory() writes the
 * base and recordStep() cuts off the undone steps and appends or merges, both deleting the
 * snapshot file once it is copied; extractStep() copies a state back out and moves the position. A
 * history must be started before steps are recorded. One mutex guards the shared state, and the
 * methods ending in Locked expect it to be held already. A lock file marks the store's folder as
 * in use, so that resetUndoBuffers() can clear folders whose store has ended.
 */
#include "engine/files/undo_store.h"

#include "engine/files/file.h"
#include "engine/files/file_utilities.h"
#include "engine/files/folder_scanner.h"
#include "engine/paths/program_folders.h"

#include "varave/gp/file_name.h"
#include "varave/gp/file_system.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

namespace {

// Offsets and sizes are stored as int32_t. The limit itself is 64 bits wide so that a sum compared
// with it cannot overflow first.
constexpr int64_t kLargestOffset = std::numeric_limits<int32_t>::max();
constexpr const char* kSnapshotName = "Undo_tmp.zqi";
constexpr const char* kSharedFolderName = "UndoBuffers";
constexpr const char* kScratchName = "UndoBuffer.tmp";

// An empty path is the sign of failure, and an empty folder passes it on, so callers can build a
// path first and test only the result.
BPath inFolder(const BPath& folder, const std::string& leaf, bool isFolder)
{
    BPath path = folder;
    if (path.isEmpty() || !path.append(BPath(leaf.c_str(), isFolder)))
        return BPath();
    return path;
}

std::string nativeText(const BPath& path) { return path.toFileName().fullPath(); }

// The sub-folder a default store takes: the process id and a running
// number, so that the engines of one process never share one.
BPath newStoreFolder()
{
    // The counter is atomic because stores may be built on several threads. It is raised before
    // use, so the first store of process 4711 gets "4711-1".
    static std::atomic<uint32_t> counter{0};
    const std::string leaf = std::to_string(long(::getpid())) + "-" + std::to_string(++counter);
    return inFolder(undoBuffersFolder(), leaf, true);
}

// Opens `file` for reading and answers its size; 0 when it cannot be had.
uint32_t openForReading(BFile& file, const BPath& path)
{
    // A failed open and an empty file give the same 0, and both callers refuse it: there is
    // nothing in either to bring back.
    if (file.openFile(path, false, false) != BFileBase::kOk)
        return 0;
    return file.size();
}

// Cuts the open file at `length`; true when it then holds exactly that many
// bytes and the position is its end.
bool cutAt(BFile& file, uint32_t length)
{
    // The cut is made at the current position, so the seek comes first. The size is read back as
    // the final proof, since the recorded offsets are only right if the file ends exactly here.
    return file.seekTo(length) == BFileBase::kOk && file.truncate() == BFileBase::kOk && file.size() == length;
}

// Whether the session lock of a store's folder is free: its store ended (a
// folder without a lock file never belonged to a live store either).
bool sessionEnded(const BPath& folder)
{
    const BPath lockFile = inFolder(folder, kUndoSessionLockName, false);
    std::FILE* file = std::fopen(nativeText(lockFile).c_str(), "rb");
    if (!file)
        return true;
    // Getting the lock means nobody held it. Closing the file gives it up again, so the answer
    // describes this moment only.
    const bool free = QV::GP::tryLockFileExclusive(file);
    std::fclose(file);
    return free;
}

} // namespace

BPath undoBuffersFolder() { return inFolder(localAppDataFolder(), kSharedFolderName, true); }

std::string undoBufferFileName(int32_t address)
{
    char name[32];
    // Four digits are a minimum, not a limit: 7 gives "UndoBuffer0007.bin", and a larger number
    // simply makes the name longer.
    std::snprintf(name, sizeof name, "UndoBuffer%04d.bin", int(address));
    return name;
}

bool resetUndoBuffers()
{
    const BPath root = undoBuffersFolder();
    if (root.isEmpty())
        return false;
    root.createFolders(false);
    // The folder may have been there already, so what counts is whether it exists now, not how the
    // creation went.
    if (!root.isFolderOnDisk())
        return false;
    // The entries are collected first and deleted after the scan is closed, so the folder does not
    // change under the scanner.
    std::vector<std::pair<BPath, bool>> entries;
    BFolderScanner scanner;
    if (scanner.first(root, false, 0, false, false, true) == BFolderScanner::kStarted) {
        while (scanner.next() == BFolderScanner::kEntry)
            entries.emplace_back(scanner.currentPath(), scanner.isFolder());
    }
    scanner.close();
    for (const auto& [path, isFolder] : entries) {
        if (!isFolder) {
            // Loose files go without a lock check, because default stores keep theirs in
            // sub-folders.
            path.deleteFile();
        } else if (sessionEnded(path)) {
            deleteFolderContents(path, true);
            removeFolder(path);
        }
    }
    // The answer speaks for the shared folder only; an entry that could not be deleted does not
    // make it false.
    return true;
}

// ---------------------------------------------------------------------------
// BUndoStore

BUndoStore::BUndoStore() : folder_(newStoreFolder()), inSharedFolder_(true) {}

BUndoStore::BUndoStore(BPath folder) : folder_(std::move(folder))
{
    if (!folder_.isEmpty())
        folder_.markAsFolder();
}

BUndoStore::~BUndoStore()
{
    std::lock_guard lock(mutex_);
    // A negative address means all of them, both here and for the histories set aside.
    removeLocked(-1);
    dropAsideLocked(-1);
    // Without a completed preparation this store holds no lock, and the folder may belong to
    // another live store, so nothing in it is touched.
    if (!folderReady_)
        return;
    snapshotFile().deleteFile();
    // The lock file is deleted while the lock is still held, and the folder goes last, once the
    // store's own files are out of it.
    inFolder(folder_, kUndoSessionLockName, false).deleteFile();
    if (sessionLock_) {
        QV::GP::unlockFile(sessionLock_);
        std::fclose(sessionLock_);
    }
    removeFolder(folder_);
}

BPath BUndoStore::bufferFile(int32_t address) const { return inFolder(folder_, undoBufferFileName(address), false); }

BPath BUndoStore::snapshotFile() const { return inFolder(folder_, kSnapshotName, false); }

// Whoever writes to snapshotFile() calls this first, since the folder is not made when the store
// is built.
bool BUndoStore::prepareFolder()
{
    std::lock_guard lock(mutex_);
    return prepareFolderLocked();
}

bool BUndoStore::prepareFolderLocked()
{
    // Only success is remembered. After a failure the next call tries again from the start.
    if (folderReady_)
        return true;
    if (folder_.isEmpty())
        return false;
    // Stores of programs that ended leave their folders behind; the first
    // store of a process clears them before it adds its own.
    static std::once_flag resetOnce;
    // A store that was given its own folder leaves the shared one alone.
    if (inSharedFolder_)
        std::call_once(resetOnce, [] { resetUndoBuffers(); });
    folder_.createFolders(false);
    if (!folder_.isFolderOnDisk())
        return false;
    const std::string lockPath = nativeText(inFolder(folder_, kUndoSessionLockName, false));
    // Append mode creates the lock file when it is missing and leaves an existing one as it is.
    sessionLock_ = std::fopen(lockPath.c_str(), "ab");
    if (!sessionLock_)
        return false;
    if (!QV::GP::tryLockFileExclusive(sessionLock_)) {
        // Another live store holds this folder: keep out of it.
        std::fclose(sessionLock_);
        sessionLock_ = nullptr;
        return false;
    }
    // A folder an ended store of the same name left behind starts empty.
    std::vector<BPath> stale;
    BFolderScanner scanner;
    // The lock file is kept out of the list: deleting it would leave the held lock on a file
    // without a name, and another store could then create and lock a fresh one.
    if (scanner.first(folder_, false, 0, false, false, true) == BFolderScanner::kStarted) {
        while (scanner.next() == BFolderScanner::kEntry)
            if (scanner.currentName() != kUndoSessionLockName)
                stale.push_back(scanner.currentPath());
    }
    scanner.close();
    for (const BPath& path : stale)
        path.deleteFile();
    // Set last, so that any earlier return leaves the destructor with nothing to clean.
    folderReady_ = true;
    return true;
}

// Answers null when the address has no history. The pointer is good only while the mutex is held,
// as other calls add and erase records.
BUndoStore::History* BUndoStore::find(int32_t address)
{
    for (History& h : histories_)
        if (h.address == address)
            return &h;
    return nullptr;
}

const BUndoStore::History* BUndoStore::find(int32_t address) const
{
    return const_cast<BUndoStore*>(this)->find(address);
}

void BUndoStore::startHistory(int32_t address, const BPath& snapshot)
{
    std::lock_guard lock(mutex_);
    if (suppressed_ || !prepareFolderLocked())
        return;
    BFile source;
    const uint32_t size = openForReading(source, snapshot);
    // The refusals up to here come before the buffer file is opened, so an unreadable, empty or
    // oversized snapshot leaves an existing history as it was.
    if (size == 0 || int64_t(size) > kLargestOffset)
        return;
    BFile buffer;
    if (buffer.openFile(bufferFile(address), true, true) != BFileBase::kOk)
        return;
    History* history = find(address);
    if (!history) {
        histories_.push_back(History{address, 0, {}, 0});
        history = &histories_.back();
    }
    // An address that already has a history starts over in the same record: the steps go and the
    // new snapshot becomes the base.
    history->steps.clear();
    history->position = 0;
    history->baseSize = int32_t(size);
    const bool copied = buffer.copyFrom(source, size);
    buffer.close();
    source.close();
    if (!copied) {
        // A base copied only in part is useless, so the record and its file both go. The snapshot
        // stays with its writer.
        removeLocked(address);
        return;
    }
    snapshot.deleteFile();
}

void BUndoStore::recordStep(const BPath& snapshot, int32_t kind, int32_t value1, int32_t value2, int32_t address)
{
    std::lock_guard lock(mutex_);
    History* history = suppressed_ ? nullptr : find(address);
    if (!history)
        return;
    BFile source;
    const uint32_t size = openForReading(source, snapshot);
    if (size == 0)
        return;

    // What stays of the file after the redo cut: the base and the steps
    // applied. A merge replaces the last of those in place.
    int64_t keep = history->baseSize;
    // With a base of 100, steps of 70, 80 and 90 and position 1, this gives 170, the end of the
    // first step; the other two are redo steps.
    for (int32_t i = 0; i < history->position; ++i)
        keep += history->steps[size_t(i)].size;
    // At position 0 there is no last step, so the base is never merged into.
    const Step* last = history->position > 0 ? &history->steps[size_t(history->position - 1)] : nullptr;
    const bool merge = last && kind < kMergingKinds && last->kind == kind && last->value1 == value1
                       && last->value2 == value2;
    // With a base of 40 and one step of 30, a merge writes at 40, over that step, and a new step
    // writes at 70.
    const int64_t at = merge ? last->offset : keep;
    if (at + int64_t(size) > kLargestOffset)
        return;

    BFile buffer;
    // Opened without emptying it, unlike in startHistory(), because the base and the applied steps
    // must stay.
    if (buffer.openFile(bufferFile(address), true, false) != BFileBase::kOk)
        return;
    // A cut the system refused left the file as it was.
    if (!cutAt(buffer, uint32_t(at)))
        return;
    // The records follow the file as soon as it is cut: the redo steps go, and on a merge the step
    // being replaced goes too. If the copy then fails, records and file still agree.
    history->steps.resize(size_t(merge ? history->position - 1 : history->position));
    history->position = int32_t(history->steps.size());
    if (!buffer.copyFrom(source, size)) {
        // Takes off whatever part of the snapshot was written. The steps dropped by the cut do not
        // come back.
        cutAt(buffer, uint32_t(at));
        return;
    }
    // Both casts fit, because offset plus size was checked against the 32-bit limit above.
    history->steps.push_back(Step{kind, value1, value2, int32_t(at), int32_t(size)});
    history->position = int32_t(history->steps.size());
    buffer.close();
    source.close();
    snapshot.deleteFile();
}

bool BUndoStore::extractStep(int32_t address, const BPath& out, int32_t steps)
{
    std::lock_guard lock(mutex_);
    const History* history = find(address);
    if (steps == 0 || !history)
        return false;
    // The sum is taken in 64 bits, so even an extreme step count gives a plain out-of-range target
    // instead of an overflow.
    const int64_t target = int64_t(history->position) + steps;
    if (!copySnapshot(*history, address, target, out))
        return false;
    // The position moves only after the whole copy succeeded, so a failed undo or redo can be
    // tried again from the same place.
    find(address)->position = int32_t(target);
    return true;
}

// Copies the state at the current position without moving it; at position 0 that is the base.
bool BUndoStore::extractCurrent(int32_t address, const BPath& out)
{
    std::lock_guard lock(mutex_);
    const History* history = find(address);
    return history && copySnapshot(*history, address, history->position, out);
}

// The target counts states, not steps: 0 is the base and n the state after step n, so a history of
// 3 steps has the valid targets 0 to 3.
bool BUndoStore::copySnapshot(const History& history, int32_t address, int64_t target, const BPath& out)
{
    if (target < 0 || target > int64_t(history.steps.size()))
        return false;
    uint32_t offset = 0;
    uint32_t length = uint32_t(history.baseSize);
    if (target > 0) {
        const Step& step = history.steps[size_t(target - 1)];
        offset = uint32_t(step.offset);
        length = uint32_t(step.size);
    }
    BFile buffer;
    BFile copy;
    // The output is opened last, so a missing buffer file leaves an existing output file
    // untouched.
    if (buffer.openFile(bufferFile(address), false, false) != BFileBase::kOk
        || buffer.seekTo(offset) != BFileBase::kOk || copy.openFile(out, true, true) != BFileBase::kOk)
        return false;
    if (!copy.copyFrom(buffer, length)) {
        copy.close();
        out.deleteFile();
        return false;
    }
    return true;
}

// Moves the position without reading the file. The next recorded step then cuts at this place, as
// it would after an undo.
bool BUndoStore::setPosition(int32_t address, int32_t position)
{
    std::lock_guard lock(mutex_);
    History* history = find(address);
    if (!history || position < 0 || position > int32_t(history->steps.size()))
        return false;
    history->position = position;
    return true;
}

void BUndoStore::removeLocked(int32_t address)
{
    for (auto it = histories_.begin(); it != histories_.end();) {
        if (address < 0 || it->address == address) {
            // The record is erased whether or not the file could be deleted. erase() hands back
            // the next element, which is why only the other branch steps forward.
            bufferFile(it->address).deleteFile();
            it = histories_.erase(it);
        } else {
            ++it;
        }
    }
}

// Works even while recording is suppressed, which is the difference from discard().
void BUndoStore::deleteHistory(int32_t address)
{
    std::lock_guard lock(mutex_);
    removeLocked(address);
}

void BUndoStore::discard(int32_t address)
{
    std::lock_guard lock(mutex_);
    if (!suppressed_)
        removeLocked(address);
}

// The folder and its lock stay, so the store can start new histories straight away.
void BUndoStore::clear()
{
    std::lock_guard lock(mutex_);
    removeLocked(-1);
    dropAsideLocked(-1);
}

// The different name leaves the buffer file's name free for a new history at the same address.
BPath BUndoStore::asideFile(int32_t address) const
{
    char name[32];
    std::snprintf(name, sizeof name, "UndoAside%04d.bin", int(address));
    return inFolder(folder_, name, false);
}

void BUndoStore::dropAsideLocked(int32_t address)
{
    for (auto it = aside_.begin(); it != aside_.end();) {
        if (address < 0 || it->address == address) {
            asideFile(it->address).deleteFile();
            it = aside_.erase(it);
        } else {
            ++it;
        }
    }
}

bool BUndoStore::setHistoryAside(int32_t address)
{
    std::lock_guard lock(mutex_);
    auto it = std::find_if(histories_.begin(), histories_.end(),
                           [address](const History& h) { return h.address == address; });
    if (it == histories_.end())
        return false;
    // An address has at most one history aside. The older one goes first, which also frees the
    // file name for the move.
    dropAsideLocked(address);
    const BPath file = bufferFile(address);
    const BPath aside = asideFile(address);
    // A non-zero result is a failed move. The current history then stays in place with its file.
    if (file.isEmpty() || aside.isEmpty() || aside.moveFrom(file) != 0)
        return false;
    aside_.push_back(std::move(*it));
    histories_.erase(it);
    return true;
}

void BUndoStore::restoreHistoryAside(int32_t address)
{
    std::lock_guard lock(mutex_);
    auto it = std::find_if(aside_.begin(), aside_.end(), [address](const History& h) { return h.address == address; });
    if (it == aside_.end())
        return;
    // Frees the buffer name for the move below. Only the current histories change here, so the
    // iterator into those set aside stays valid.
    removeLocked(address);
    // When the file cannot be moved back, the record is dropped as well, and the address ends up
    // without any history.
    if (bufferFile(address).moveFrom(asideFile(address)) != 0) {
        dropAsideLocked(address);
        return;
    }
    histories_.push_back(std::move(*it));
    aside_.erase(it);
}

void BUndoStore::dropHistoryAside(int32_t address)
{
    std::lock_guard lock(mutex_);
    dropAsideLocked(address);
}

void BUndoStore::exchangeInstruments(int32_t a, int32_t b)
{
    std::lock_guard lock(mutex_);
    if (a == b)
        return;
    // One pass with an else-branch changes a record at most once; two separate passes would turn 3
    // into 7 and straight back. Histories set aside keep their address.
    for (History& h : histories_) {
        if (h.address == a)
            h.address = b;
        else if (h.address == b)
            h.address = a;
    }
    const BPath fileA = bufferFile(a);
    const BPath fileB = bufferFile(b);
    if (fileA.isEmpty() || fileB.isEmpty())
        return;
    // The files on disk decide which moves are needed, so an address without a file simply
    // receives the other one's.
    const bool hasA = fileA.exists();
    const bool hasB = fileB.exists();
    if (hasA && !hasB) {
        fileB.moveFrom(fileA);
    } else if (hasB && !hasA) {
        fileA.moveFrom(fileB);
    } else if (hasA && hasB) {
        const BPath temp = inFolder(folder_, kScratchName, false);
        // The order matters: B steps out to the scratch name, A takes B's name, and B comes back
        // under A's, so neither move lands on a file still needed.
        temp.moveFrom(fileB);
        fileB.moveFrom(fileA);
        fileA.moveFrom(temp);
    }
}

bool BUndoStore::hasHistory(int32_t address) const
{
    std::lock_guard lock(mutex_);
    return find(address) != nullptr;
}

int32_t BUndoStore::undoPosition(int32_t address) const
{
    std::lock_guard lock(mutex_);
    const History* history = find(address);
    return history ? history->position : 0;
}

int32_t BUndoStore::undoStepCount(int32_t address) const
{
    std::lock_guard lock(mutex_);
    const History* history = find(address);
    return history ? int32_t(history->steps.size()) : 0;
}

// Hands out a copy, so the answer stays valid after the mutex is released. Redo steps beyond the
// position can be read too.
std::optional<BUndoStore::Step> BUndoStore::undoStep(int32_t address, int32_t index) const
{
    std::lock_guard lock(mutex_);
    const History* history = find(address);
    if (!history || index < 0 || index >= int32_t(history->steps.size()))
        return std::nullopt;
    return history->steps[size_t(index)];
}

// 0 can only mean that there is no history, since an empty snapshot never becomes a base.
int32_t BUndoStore::baseSize(int32_t address) const
{
    std::lock_guard lock(mutex_);
    const History* history = find(address);
    return history ? history->baseSize : 0;
}

// Affects startHistory(), recordStep() and discard(). Extracting, deleting, clearing and
// exchanging carry on as usual.
void BUndoStore::setRecordingSuppressed(bool suppressed)
{
    std::lock_guard lock(mutex_);
    suppressed_ = suppressed;
}

bool BUndoStore::recordingSuppressed() const
{
    std::lock_guard lock(mutex_);
    return suppressed_;
}
