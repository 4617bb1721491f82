#pragma once
// Macintosh HFS volumes read through 512-byte sectors of a raw device or a
// disk image (ReadDeviceData): where the master directory block lies, which
// sample and instrument files the volume holds, and where a file's forks
// begin. All fields are big-endian.
//
// The volume's file index is one text per volume, cached in the index file
// "Macintosh Indexes.ini" under the volume name, so that later sessions on
// the same volume need no catalog walk. Its entries are joined by "|||";
// each is TYPE "|\|" PARENT "|" NAME "||" SECTOR: the four-character Finder
// type, the parent folder id, the name upper-cased, and the sector of the
// catalog leaf node holding the file's record. Only the types "Sd2a",
// "AIFF", "Sd2f", "SFIL", "WAVE", "SCin", "SCsi", "SCsd" and "SCss" are
// indexed, and never files named "Desktop Folder", "Icon",
// "TheFindByContentFolder" or "Trash".
//
// The catalog is taken to be contiguous from its first extent and made of
// 512-byte nodes; it is read in one call, never more nodes than the catalog
// file's size in the master directory block holds. Node numbers, record
// counts and record offsets come from the volume: a node beyond the catalog
// data read ends the walk, a node reached twice ends it, and a record that
// does not lie inside its node is skipped. Only the first extent of a fork is used.
//
// Threads: the session's.

#include "sampleimport/abi/session_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// The lists FindFileIDLoc2 fills from the cached index on first use and
// reuses for every later lookup of one run: the index entries, the TYPE and
// the upper-cased NAME of each.
struct HFSIndexLists {
    std::vector<std::u16string> entries;
    std::vector<std::u16string> types;
    std::vector<std::u16string> names;
};

// The sector of the master directory block: from the first Apple partition
// map entry ("PM") among sectors 1 to 100 that names an "Apple_HFS"
// partition, its first sector + 2; else the first of sectors 1 to 100 that
// starts with "BD"; else 0 (reported to AssertFailed).
int32_t FindMDBLoc(const std::u16string& device);

// The volume name, with the first sector of the allocation area in
// `allocationStart` and the sectors per allocation block in
// `blockSectors`. Walks the catalog and caches the volume's index unless an
// index of that volume name is cached already. Empty (outputs untouched)
// when FindMDBLoc gives 0.
std::u16string IndexHFSVolume(const std::u16string& device, int32_t& allocationStart, int32_t& blockSectors,
                              const super_private_interface_to_sample_import_lib::CImportOptions& options);
// The volume information of a SampleCell bank's volume.
inline std::u16string GetSCVolumeInfo(const std::u16string& device, int32_t& allocationStart,
                                      int32_t& blockSectors,
                                      const super_private_interface_to_sample_import_lib::CImportOptions& options)
{
    return IndexHFSVolume(device, allocationStart, blockSectors, options);
}

// The SECTOR of the first index entry that matches `query`; 0 when none.
// Mode 0: the entry's part before "||" equals the query, both upper-cased.
// Mode 1: the query is TYPE "|" NAME; an entry matches when its type and
// upper-cased name equal them exactly. Any other mode gives 0.
int32_t FindSCFileLoc(const std::vector<std::u16string>& entries, const std::vector<std::u16string>& names,
                      const std::vector<std::u16string>& types, const std::u16string& query, int32_t mode);

// The first sector of the data fork of the file `fileName` of type
// `fileType` in folder `parentId`, found through the volume's cached index
// by these queries in turn (P the parent id, N the name, T the type, X1 and
// X2 the middle texts): T|\|P|N; T|N (by type and name, for a file that was
// moved); T|X1|P|N; the same under each other type of "AIFF", "Sd2f",
// "WAVE", "SCin", "SCsi", "SCsd", "SCss", "AFxP", ".exs", ".M5p", ".M5m" (a
// hit replaces `fileType`); T|X2|P|N; and the other types with X2. Then the
// named leaf node alone is read: the first file record of that name gives
// the data fork's length in `dataLength` and the resource fork's first
// sector in `resourceSector`. 0, outputs unchanged, when the file is not
// found.
int32_t FindFileIDLoc2(const std::u16string& device, const std::u16string& middle1, const std::u16string& middle2,
                       const std::u16string& volumeName, int32_t allocationStart, int32_t blockSectors,
                       const std::u16string& fileName, std::u16string& fileType, int32_t parentId,
                       int32_t& dataLength, int32_t& resourceSector, HFSIndexLists& lists,
                       const super_private_interface_to_sample_import_lib::CImportOptions& options);

} // namespace morvex
