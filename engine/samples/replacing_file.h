#pragma once
// BReplacingFile: the file stream every sample and list writer of the engine
// writes through, so that a target appears complete or not at all. The bytes
// go into a new temporary file in the target's folder; commit renames it to
// the target. A writer that fails (or is destroyed without committing) leaves
// the target as it was and removes the temporary file.
//
// Threads: one thread at a time per object.

#include "engine/files/file.h"
#include "engine/paths/path.h"
// isReadOnlyFile, which a save asks before it commits over a target.
#include "engine/paths/path_file_operations.h"

#include <cstdint>
#include <string>

class BReplacingFile {
public:
    BReplacingFile() = default;
    // Removes the temporary file when nothing was committed.
    ~BReplacingFile();
    BReplacingFile(const BReplacingFile&) = delete;
    BReplacingFile& operator=(const BReplacingFile&) = delete;

    // Creates the temporary file beside `target` (an ordinary path whose
    // folder exists) and opens it for writing. False when the folder cannot
    // take a new file or the path is not an ordinary one.
    bool open(const BPath& target);
    // The stream to write; valid after a successful open until commit.
    BFileBase& file() noexcept { return file_; }
    // Writes count bytes; false on a short write (which also makes commit fail).
    bool write(const void* bytes, uint32_t count);
    // Closes the stream and gives the temporary file the target's name. With
    // `replace` an existing target gives way; without it an existing target
    // makes the commit fail. False, with the temporary file removed, when an
    // earlier write failed or the rename is refused.
    bool commit(bool replace = true);
    // Closes and removes the temporary file; the target stays as it was.
    void discard() noexcept;

private:
    BFile file_;
    std::string target_;
    std::string temporary_;
    bool failed_ = false;
};
