#pragma once
// The deferred-deletion list "auto.ndl": files and folders the program
// cannot delete at the moment it stops needing them (temporary copies that
// are still open, the files of destructive sample edits) are entered here
// and deleted at exit, and again at the next start for whatever could not be
// deleted at exit.
//
// Layout (little-endian): i32 magic 0x60F6A4E3, i32 256, then entries back to
// back to the end of the file: i16 kind (0 a file, 1 a folder deleted with
// everything in it, 2 a folder removed only when empty), i16 0, i32 text
// length n, n bytes of the path's Windows text (UTF-8, no terminator). The
// same path may be listed more than once. Entries of 512 or more text bytes
// and entries of other kinds are never acted on.
//
// The file is always replaced whole (written beside itself and renamed), so
// a crash leaves either the old or the new list.
//
// Threads: the GUI thread only; no lock guards the file.

#include "engine/paths/path.h"

#include <cstdint>
#include <string>
#include <vector>

class BDeferredDeletionList {
public:
    static constexpr int16_t kFile = 0;
    static constexpr int16_t kFolderTree = 1;
    static constexpr int16_t kEmptyFolder = 2;
    static constexpr uint32_t kMagic = 0x60F6A4E3;
    static constexpr uint32_t kVersion = 256;
    static constexpr uint32_t kHeaderSize = 8;
    static constexpr uint32_t kEntryHeadSize = 8;
    // Texts of this many bytes or more are never read back.
    static constexpr uint32_t kTextLimit = 512;
    static constexpr const char* kFileName = "auto.ndl";

    // The list kept in the file `listFile`.
    explicit BDeferredDeletionList(BPath listFile);
    // The program's list: "auto.ndl" in the local application-data folder
    // (an empty path when that folder is unknown).
    static BDeferredDeletionList standard();

    const BPath& file() const noexcept { return file_; }

    // Appends an entry for `path` (its Windows text) of the kind, creating
    // the file (and its folder) when absent. A file whose header is wrong
    // is started anew. An empty path, or one whose text could never be read
    // back (512 bytes or more), is not entered. False when nothing was
    // written.
    bool append(const BPath& path, int16_t kind);
    // Rewrites the list without every entry whose text equals the path's
    // Windows text byte for byte. The file stays as it is when it is absent,
    // its header is wrong, an entry is cut short or an entry's text is 512
    // bytes or longer. True when entries were removed.
    bool remove(const BPath& path);
    // Deletes what the list names: files (kind 0) from the last listed to the
    // first, then kind-1 folders with their contents, then empty kind-2
    // folders, each last to first; entries of 512 or more text bytes are
    // passed over. A path that no longer exists counts as deleted. A kind-1
    // folder is never "/" nor the home folder, and links in it are deleted
    // as links, never followed. Then the list file is deleted when every
    // deletion succeeded or `forgetFailures` is set; otherwise it keeps only
    // the entries not deleted. A list whose header is wrong (or that holds
    // no entry) is deleted. Answers whether every deletion succeeded.
    bool run(bool forgetFailures);

private:
    struct Entry {
        int16_t kind = 0;
        std::string text;
        std::string bytes; // the entry as stored
    };
    enum class ReadResult { kMissing, kBadHeader, kComplete, kCutShort };
    // Reads the file; entries of 512 or more bytes are kept as read but
    // marked by `longText` when `passLong` is set, else the walk stops there.
    ReadResult read(std::vector<Entry>& entries, bool passLong, bool& longText) const;
    bool writeEntries(const std::vector<Entry>& entries) const;
    static std::string entryBytes(int16_t kind, const std::string& text);

    BPath file_;
};

// The program's list (BDeferredDeletionList::standard()).
void appendDeferredDeletionEntry(const BPath& path, int16_t kind);
void removeFromDeferredDeletionList(const BPath& path);
// At start-up with `forgetFailures` set, at exit with it clear.
void runDeferredDeletions(bool forgetFailures);
