#pragma once
// A monolith: one file that holds a patch header and a container of folders
// and files (the container's own directory magic 0x5E70AC54, version 0x110,
// storage 255, library word 0). The writer wraps a stored instrument or
// bank into one so that it travels as a single file.
//
// Layout: the leading 170-byte header, then depth first from offset 170:
// each folder's directory (22 bytes and one entry per sub-folder and file),
// the subtrees of its sub-folders in order, then each file's record and
// bytes. Positions are absolute and little-endian.
//
// Entry kinds: 1 to 3 sample files (record kind 2, audio-format byte =
// kind), 4 to 6 patch files (record kind 3, item byte = kind - 3), 7 a
// plain file (record kind 4). The flag byte goes into the extra word.
//
// Each monolith is an object of its caller: nothing is shared between two
// imports. Threads: one thread at a time per object.

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

class CMonolith {
public:
    struct File {
        std::u16string name;
        int32_t kind = 7;
        uint8_t flag = 0;
        std::vector<uint8_t> bytes;
    };
    struct Folder {
        std::u16string name;
        std::vector<Folder> folders;
        std::vector<File> files;
    };

    // Results of AddFile and Write (as the patch-file results).
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kBadKind = 3;
    static constexpr int32_t kWrongMarker = 6;
    static constexpr int32_t kNotWritten = 7;

    Folder& Root() { return root_; }
    // Appends a sub-folder and answers it (valid until the next change of
    // `parent`'s folder list).
    Folder& AddFolder(Folder& parent, const std::u16string& name);
    // Appends a file entry with its content taken now; kBadKind for a kind
    // outside 1 to 7.
    int32_t AddFile(Folder& parent, const std::u16string& name, int32_t kind, uint8_t flag,
                    std::vector<uint8_t> bytes);

    // Sets 42 of the 170-byte `header` to 1 (the header's checksum rule
    // applies), lays out the tree behind it and makes `path` hold the result
    // (written beside it and renamed over it). kNotWritten when a name,
    // size or position does not fit, or the file cannot be written.
    int32_t Write(const std::u16string& path, uint8_t* header);

private:
    Folder root_;
};

} // namespace morvex
