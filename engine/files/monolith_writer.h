#pragma once
// MonolithWriter: packs a tree of disk files into a monolith (as a resource
// container is built from an instrument's resource folder).
//
// The file is laid out depth first: an optional leading block, the root's
// directory, the complete subtree of each sub-folder in list order, then the
// records and bytes of the root's files in list order; every folder the
// same way. Everything is written little-endian, version 0x110.
//
// The write is checked: sources are sized once (a source that cannot be
// opened is left out of its folder's entries, so no entry points at another
// file's record), a source whose size changed by the time it is copied
// fails the write, sizes and positions must fit in 32 bits, an empty root
// is refused, and the container appears only complete (written to a
// temporary file in its folder, then renamed over it).

#include "engine/paths/path.h"

#include <cstdint>
#include <string>
#include <vector>

class MonolithWriter {
public:
    enum class Result {
        kOk,
        kEmptyRoot,       // the root has no entry to write
        kNameTooLong,     // a name does not fit in an entry
        kTooLarge,        // the container would reach 4 GiB
        kCannotCreate,    // the container (or its temporary file) cannot be written
        kSourceChanged,   // a source could not be read as laid out
    };

    struct FileNode {
        uint16_t kind = 4;      // 2 sample file, 3 typed data file, 4 plain file
        std::string name;       // UTF-8
        BPath source;
        uint32_t reserved = 255;
        uint8_t itemByte = 0;   // kinds 2 and 3: the audio-format or flag byte
        uint32_t extraWord = 0; // kinds 2 and 3
        // Filled by the layout: -1 when the source cannot be opened.
        int64_t position = -1;
        uint32_t dataSize = 0;
    };

    struct FolderNode {
        std::string name; // UTF-8; the root's is not stored
        std::vector<FolderNode> folders;
        std::vector<FileNode> files;
        int64_t position = -1; // filled by the layout
    };

    using Progress = void (*)(double bytes, void* user);

    // Both words are 0 for resource containers.
    uint32_t firstWord = 0;
    uint32_t secondWord = 0;
    Progress progress = nullptr;
    void* progressUser = nullptr;
    FolderNode root;

    // Lays out and writes the tree to the container path (leading bytes
    // first, when given).
    Result write(const BPath& container, const void* leading = nullptr, uint32_t leadingLength = 0);
    Result writeMonolithFile(const BPath& container, const void* leading = nullptr, uint32_t leadingLength = 0)
    {
        return write(container, leading, leadingLength);
    }

    // The record size of a file kind (22, 27 or 31).
    static uint32_t recordSize(uint16_t kind);
    // The audio-format byte of a sample by its upper-cased extension: "WAV"
    // 1, "AIF" and "AIFF" 2, "QCW" 3; other extensions leave it unchanged.
    static void audioFormatFromExtension(FileNode& node, const std::string& upperExtension);

private:
    friend class MonolithLayout;
    struct Output;
    static Result layout(FolderNode& folder, uint64_t& next);
    Result writeFolder(Output& out, const FolderNode& folder);
    Result writeFile(Output& out, const FileNode& file);
    Result writeDirectory(Output& out, const FolderNode& folder) { return writeFolder(out, folder); }

    uint32_t leadingLength_ = 0;
};

// The layout pass on its own (the writer runs the same): gives every folder
// and file of the tree its position, starting at `start`, and answers the
// end position (the size of the container), or -1 when a name does not fit
// or the container would reach 4 GiB. Sources that cannot be opened get -1.
class MonolithLayout {
public:
    static int64_t assign(MonolithWriter::FolderNode& root, uint32_t start);
};
