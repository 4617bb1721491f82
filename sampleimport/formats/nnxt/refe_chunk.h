#pragma once
// CREFEChunk: the sample reference chunk ("REFE") of Reason documents such
// as NN-XT patches. It names a sample by a path relative to the document's
// folder, a path inside a sound database, an absolute path with its volume,
// and the file name. The chunk is read from a document held in memory, its
// locations handed to the caller, changed, and written back into the
// document.
//
// Layout (integers 32-bit big-endian, texts a length and one byte per
// character): "REFE", the length of the rest, a record header (0xBC, three
// bytes, 0), then three records, each a header (0xBC, a, version, c, 0) and
// a presence byte (1 = present):
// - relative path: parent levels, element count, elements; version 5 and up
//   one byte more;
// - database: its name, element count, elements; version 5 and up one byte;
// - absolute path: a volume text, the volume kind byte, element count, the
//   computer, the volume's display name, the folders and the file; then one
//   byte, from version 8 a length and that many bytes plus 4, from version 9
//   one byte more;
// then the file name, the database name, a third text, one byte (13) and a
// fourth text. The chunk is padded to an even size.
//
// A display name ending in "X:)" is the drive "X:\"; this system's own
// absolute paths are written with the display name "Root (/)", which reads
// back as "/". Header bytes, the bytes after the records and the texts the
// system does not interpret are kept and written back as read.
//
// Every length, count and skipped length read from the document is bounded
// by the bytes left; reads outside the document are reported to AssertFailed
// (source "REFEChunk") and give an empty text or 0.
//
// Threads: one thread at a time.

#include "sampleimport/support/smart_array.h"

#include <array>
#include <cstdint>
#include <string>

namespace morvex {

class CREFEChunk {
public:
    CREFEChunk() = default;
    virtual ~CREFEChunk() = default;

    // Reads the chunk whose "REFE" tag lies at `position` in the document
    // whose full path is `documentPath`. Without a path the document's
    // folder is the base of every relative path. False (reported) when no
    // "REFE" lies there; the members then stay as they were.
    bool Parse(const ByteArray& document, int32_t position, const std::u16string& documentPath);

    // Writes the members as a chunk at `position`. With `replace` the chunk
    // there is removed first. The document's length at 4 becomes its size
    // less 8 and the value at 16 moves by the change in size. False
    // (reported, the document unchanged) for a position outside the
    // document, or with `replace` when no "REFE" chunk lies there whole.
    bool Build(ByteArray& document, int32_t position, bool replace);

    // The sample now lies at `path`: its file name and, with a document
    // path, the path relative to the document's folder follow.
    void SetLocation(const std::u16string& path);
    // The relative path; with a document path the absolute path follows.
    void SetRelativePath(const std::u16string& path);

    std::u16string GetRelativePath() const { return relativePath_; }
    std::u16string GetAbsolutePath() const { return absolutePath_; }
    std::u16string GetDatabasePath() const { return databasePath_; }
    std::u16string GetFileName() const { return fileName_; }
    void SetFileName(const std::u16string& name) { fileName_ = name; }
    void SetDatabasePath(const std::u16string& path) { databasePath_ = path; }

private:
    // The three bytes between 0xBC and the closing 0 of a record header.
    using Header = std::array<uint8_t, 3>;

    ByteArray buffer_;
    std::u16string relativePath_;
    std::u16string absolutePath_;
    std::u16string databasePath_;
    std::u16string fileName_;
    std::u16string databaseName_;
    std::u16string text3_;
    std::u16string text4_;
    std::u16string volumeText_;
    int32_t volumeKind_ = 15;
    std::u16string documentPath_;

    // Kept as read, so that a chunk written back keeps them.
    Header topHeader_ { 1, 1, 0 };
    Header relativeHeader_ { 1, 1, 0 };
    Header databaseHeader_ { 1, 2, 0 };
    Header absoluteHeader_ { 1, 4, 0 };
    uint8_t relativeExtra_ = 0;
    uint8_t databaseExtra_ = 0;
    uint8_t absoluteByte_ = 0;
    // From version 8: the length, its bytes and the 4 after them.
    ByteArray absoluteBlock_;
    uint8_t absoluteLast_ = 0;
};

} // namespace morvex
