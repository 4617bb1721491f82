#pragma once
// The automatic searches of the missing-samples dialog, and the two rules
// its manual location shares with them: finding a file with alternative
// file types, and resolving further entries from one found file.
//
// A search walks the dialog's entries and either resolves them one by one
// or, when duplicates are checked, collects every folder a file is found in
// and leaves the choice among several to the dialog (ambiguity). Sources:
// a folder tree (a chosen folder, or every volume), the content database,
// and the desktop search service.
//
// Threads: `run` goes on the dialog's "Search" worker while the GUI thread
// reads the entries to show them. The worker changes an entry (and the
// caller's map value) only under the shared lock, which the GUI thread holds
// while it lists the entries; the flags are atomics the GUI thread reads on
// its tick.

#include "engine/paths/path.h"
#include "engine/serialisation/file_check.h"

#include "varave/gp/critical_section.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The content database as the search asks it.
class MissingSampleIndex {
public:
    virtual ~MissingSampleIndex() = default;
    // The database answers queries now (enabled, no folder scan running).
    virtual bool ready() = 0;
    // At least one database location is configured.
    virtual bool hasLocations() = 0;
    // The paths of the items of container kind (or sample kind) whose name
    // equals `name` (a file name), case ignored.
    virtual std::vector<BPath> itemsNamed(const BPath& name, bool container) = 0;
};

// The system's desktop search: files known by name.
class DesktopFileSearch {
public:
    virtual ~DesktopFileSearch() = default;
    // The service can be reached.
    virtual bool available() = 0;
    // The files the service finds for the name as query text, in its order.
    virtual std::vector<BPath> filesNamed(const std::string& name) = 0;
};

// Container files (samples and resources): their upper-case extensions.
bool isContainerFileType(const std::string& upperExtension);
// Whether a stored path names a file inside a container file: a monolith of
// the older form or a container of the current one.
bool isPathIntoContainer(const BPath& stored);
// `inner` inside `container`, marked with the container kind of `stored`
// (a path into a container) so that it is read the same way; false when the
// path cannot be made.
bool setPathIntoContainerLike(BPath& out, const BPath& stored, const BPath& container, const BPath& inner);

// The program's content database (its sample and container lookups).
MissingSampleIndex& contentDatabaseIndex();
// The desktop search the dialogs use; null (the default): none, and the
// dialog offers no desktop search.
void setDesktopFileSearch(DesktopFileSearch* search) noexcept;
// The system's file-name index (the engine's desktop search query) as the
// dialogs reach it; the program's start installs it.
DesktopFileSearch& systemDesktopFileSearch();
DesktopFileSearch* desktopFileSearch() noexcept;

struct MissingSampleEntry {
    SER::UnresolvedFile* file = nullptr;
    std::string name;   // the stored path's last element
    std::string folder; // the stored path's folder
    bool attempted = false; // tried by the search running now
    bool resolved = false;  // found (the map's value is set)
    std::vector<BPath> candidates; // folders holding the file (duplicates)
};

// One entry per element of the set, sorted by folder text (byte-wise).
std::vector<MissingSampleEntry> missingEntriesOf(SER::UnresolvedFileSet& missing);

class MissingSampleSearch {
public:
    enum Mode : int32_t { kDatabase = 0, kFileSystem = 1, kDesktop = 2, kFolder = 3, kNoSearch = 5 };

    MissingSampleSearch(std::vector<MissingSampleEntry>& entries, QV::GP::CriticalSection& lock) noexcept
        : entries_(entries), lock_(lock)
    {
    }

    // Sources other than the disk; null: that search finds nothing.
    void setIndex(MissingSampleIndex* index) noexcept { index_ = index; }
    void setDesktopSearch(DesktopFileSearch* search) noexcept { desktop_ = search; }
    // The volume roots a search of every volume walks, ready ones only; by
    // default the mounted volumes that answer.
    void setVolumeRoots(std::function<std::vector<BPath>()> roots) { volumeRoots_ = std::move(roots); }
    // Told under the lock what the search looks at now.
    std::function<void(const std::string&)> onStatus;

    // One search (the worker's body): mode 0 database, 1 file system (the
    // first path's tree; every volume when the second path is not empty),
    // 2 desktop search, 3 the first path's tree. Clears `searching` at the
    // end and sets `allFound` when every entry is resolved.
    void run(int32_t mode, const BPath& first, const BPath& second, bool duplicates);

    // `folder` + `name` when that exists; else, with alternative file types,
    // the first alternative that exists; else empty.
    BPath findInFolder(const BPath& folder, const std::string& name) const;
    // Where a folder holds what `stored` names: its file (findInFolder), or
    // for a path into a container the file inside the container of that
    // name in `folder`; empty when it is not there.
    BPath findStoredInFolder(const BPath& folder, const MissingSampleEntry& entry) const;
    // The candidate folder a search for duplicates takes for the entry in
    // `folder`: the folder itself when it holds the file, or for a path into
    // a container the folder inside the container of that name there; empty
    // when neither.
    BPath duplicateFolderIn(const BPath& folder, const MissingSampleEntry& entry) const;
    // Sets the entry's found path (the caller's map value) under the lock.
    void resolve(MissingSampleEntry& entry, const BPath& found);
    // Every unresolved entry that moved as `stored` did to `found`: the
    // folders the two share at their ends mark the part that moved.
    void resolveRelated(const BPath& stored, const BPath& found);
    bool allResolved() const;

    // The alternative file types of an upper-case extension, in the order
    // they are tried; empty for none.
    static const std::vector<std::string>& alternativesOf(const std::string& upperExtension);

    std::atomic<bool> cancel{false};
    std::atomic<bool> alternativeTypes{false};
    std::atomic<bool> searching{false};
    std::atomic<bool> listChanged{false};
    std::atomic<bool> ambiguity{false};
    std::atomic<bool> duplicatesDone{false};
    std::atomic<bool> allFound{false};

private:
    void status(const std::string& text);
    void changed();
    // The tree below `folder`: with an entry index the first place the
    // entry's file is in; with -1 every folder holding an entry's file joins
    // that entry's candidates. Stays on the device of the tree's root when
    // `oneDevice` is set; never enters a folder twice.
    BPath searchTree(const BPath& folder, int32_t index, bool oneDevice);
    void fileSystemSearch(const BPath& first, const BPath& second, bool duplicates);
    void databaseSearch(bool duplicates);
    void desktopSearch(bool duplicates);
    // Resolves the entries with exactly one candidate folder; sets ambiguity
    // when some have more, and duplicatesDone.
    void closeDuplicatesPass();
    // A result of the database or desktop search: with duplicates its folder
    // joins the entry's candidates; else it resolves the entry (true).
    bool takeResult(MissingSampleEntry& entry, const BPath& stored, const BPath& found, const BPath& folder,
                    bool duplicates);
    void finishResultSearch(bool duplicates);
    void finishRun();

    std::vector<MissingSampleEntry>& entries_;
    QV::GP::CriticalSection& lock_;
    MissingSampleIndex* index_ = nullptr;
    DesktopFileSearch* desktop_ = nullptr;
    std::function<std::vector<BPath>()> volumeRoots_;
};
