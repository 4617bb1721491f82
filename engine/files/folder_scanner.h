#pragma once
// BFolderScanner: lists the entries of one folder, on disk or inside a
// monolith, one entry at a time as a path.
//
// first() starts a scan, next() makes the next entry current (call it before
// reading the first entry), close() ends the scan. Disk entries come in the
// order of their UTF-8 name bytes; "." and ".." are never reported, hidden
// entries (a name beginning with ".") only when asked for. A disk file whose
// extension marks a container file (isContainerFileExtension) ends in a
// monolith container element, so that its path can be scanned into.
//
// Folders inside a monolith are listed by the monolith layer, which installs
// its folder reader (setMonolithFolderReader); until then such a folder
// cannot be listed.
//
// One thread at a time.

#include "engine/text/bstring.h"
#include "engine/files/file.h"

#include <cstdint>
#include <string>
#include <vector>

// One entry of a folder inside a monolith.
struct MonolithFolderEntry {
    static constexpr uint16_t kFolder = 1;

    std::string name; // UTF-8
    uint16_t kind = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// The entries of one monolith folder and the walk over them.
struct MonolithFolderEntryList {
    // Bit 0 of flags: the folder belongs to a resource container.
    static constexpr uint32_t kResourceContainerFlag = 1;

    int64_t directoryOffset = -1; // negative while no folder is listed
    uint32_t flags = 0;
    std::vector<MonolithFolderEntry> entries;
    uint32_t index = 0; // eligible entries handed out so far

    void reset()
    {
        directoryOffset = -1;
        flags = 0;
        entries.clear();
        index = 0;
    }
};

// The next eligible entry of the list (folders only: entries of kind 1)
// into out. False without a listing, for a resource container's folder when
// skipResourceContainers is set, or when the list is exhausted.
bool nextFolderEntry(MonolithFolderEntryList& list, MonolithFolderEntry& out, bool foldersOnly,
                     bool skipResourceContainers);

// Lists the folder `inner` of the monolith open on `container`, whose root
// directory starts at rootOffset, into list (with a non-negative directory
// offset). Installed once at start-up by the monolith layer; null: none.
using MonolithFolderReader = bool (*)(BFile& container, uint32_t rootOffset, const BPath& inner,
                                      MonolithFolderEntryList& list);
void setMonolithFolderReader(MonolithFolderReader reader);

class BFolderScanner {
public:
    static constexpr int kStarted = 0;
    static constexpr int kEntry = 0;
    static constexpr int kAlreadyScanning = 1;
    static constexpr int kNoMoreEntries = 2;
    static constexpr int kFailed = 3;

    BFolderScanner();
    ~BFolderScanner();
    BFolderScanner(const BFolderScanner&) = delete;
    BFolderScanner& operator=(const BFolderScanner&) = delete;

    // kStarted, kAlreadyScanning (a scan of that kind is open; nothing
    // changes), or kFailed: a missing or unreadable folder, a path naming a
    // file, a relative path, a monolith that cannot be listed. option is kept
    // for the caller.
    int first(const BPath& folder, bool foldersOnly, uint32_t option, bool containersAsFolders,
              bool skipResourceContainers, bool includeHidden);
    // kEntry, kNoMoreEntries, or kFailed when no scan is open.
    int next();
    // Ends any scan; safe in every state.
    void close();

    const BPath& currentPath() const { return current_; }
    // The text of the current path's last element (empty when none).
    std::string currentName() const;
    // The same text in the system code page.
    BString currentNameAnsi() const;
    // True unless the current entry is a plain file; true when there is none.
    bool isFolder() const;
    // The last write date of a disk entry in the user's short date form
    // (UTC); "???" inside a monolith.
    std::string currentDateText() const;
    // The last write time of a disk entry as the two halves of a Windows
    // file time; 0 and 0 inside a monolith.
    void currentWriteTime(uint32_t& high, uint32_t& low) const;
    // The size of the current entry (the entry's size inside a monolith).
    uint64_t currentSize() const { return currentEntry_.size; }
    // The position of the current monolith entry in its container file.
    uint32_t currentOffset() const { return offset_; }
    uint32_t option() const { return option_; }
    const BPath& basePath() const { return base_; }

private:
    struct DiskEntry {
        std::string name;
        bool folder = false;
        bool hidden = false;
        uint64_t writeTime = 0; // Windows file time
        uint64_t size = 0;
    };

    bool diskScanOpen() const { return diskOpen_; }
    bool monolithScanOpen() const { return list_.directoryOffset >= 0; }
    void setCurrentFromEntry(const DiskEntry& entry);

    BPath base_;
    BPath current_;
    uint32_t option_ = 0;
    DiskEntry currentEntry_;
    std::vector<DiskEntry> entries_;
    std::size_t nextEntry_ = 0;
    bool diskOpen_ = false;
    bool firstPending_ = false;
    bool foldersOnly_ = false;
    bool skipResourceContainers_ = false;
    bool includeHidden_ = false;
    bool containersAsFolders_ = false;
    BFile file_;
    MonolithFolderEntryList list_;
    uint32_t offset_ = 0;
};
