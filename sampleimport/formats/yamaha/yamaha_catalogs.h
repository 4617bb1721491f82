#pragma once
// Yamaha sampler data laid out in folders by object kind: PROG (programs,
// code 236), SBAC (sample banks), SBNK (sample records: one sample with its
// playing parameters, code 363 as listed) and SMPL (wave data). Each kind's
// folder holds a catalogue "0000" that maps object names to file names; a
// program reaches its sounds through its bank names (SBAC), the record
// names of each bank (SBNK) and the wave names of each record (SMPL).
//
// The root of a tree is the folder two levels above a program or record
// file (root/PROG/file). A catalogue is a run of 32-byte entries: the
// 16-character name at 1, the 14-character file name at 18 (both trimmed
// of the characters 1 to 32); the last entry is read as far as the file
// goes. A file name that would leave the kind's folder (a separator or a
// "..") is not taken, so every file the module opens lies inside the tree.
//
// Program (big-endian): the 8-character name at 120, the signed 16-bit
// bank count at 150, bank names of 16 characters at 288 + 56i. Bank: the
// record count byte at 324, record names of 16 characters at 332 + 20j.
// Record: its name at 50, the left (or only) wave name at 120, the right
// wave name at 136, its parameters at 209 to 328. A file shorter than the
// fields read reads the missing bytes as 0.
//
// Threads: the session's thread.

#include "sampleimport/support/collection.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <memory>
#include <string>

namespace morvex {

inline constexpr int32_t kYamahaProgramType = 236;
inline constexpr int32_t kYamahaRecordType = 363;

// Selection bits of ReadYamahaCatalogs.
inline constexpr int32_t kYamahaBanks = 2;
inline constexpr int32_t kYamahaRecords = 4;
inline constexpr int32_t kYamahaWaves = 8;

// The catalogue maps of one tree: name → full path of the object's file.
// The program map is never read; it stays as the caller left it.
struct YamahaCatalogs {
    std::unique_ptr<CCollection> programs;
    std::unique_ptr<CCollection> banks;
    std::unique_ptr<CCollection> records;
    std::unique_ptr<CCollection> waves;
};

// The folder two levels above `path`, with its separator.
std::u16string YamahaRootOf(const std::u16string& path);

// Fills the maps the selection asks for (SBAC, SBNK, SMPL, in this order),
// each with a new map of its catalogue root/<kind>/0000. A catalogue that
// cannot be read is logged by the file reader and gives an empty map.
void ReadYamahaCatalogs(const std::u16string& root, YamahaCatalogs& maps, int32_t selection);

// The key's value in the map; empty when the key (or the map) is absent.
std::u16string GetCollectionValue(const std::u16string& key, const CCollection* map);

// The whole file, grown with zeros to at least `least` bytes (an unreadable
// file reads as that many zeros).
void LoadYamahaFile(const std::u16string& path, ByteArray& bytes, uint64_t least);

// The trimmed 16-character name at `at` (empty past the end).
std::u16string YamahaName(const ByteArray& bytes, int64_t at, int32_t length = 16);

// The listing: one entry per sample record the program reaches, in bank
// and record order (a record named by two banks is listed twice). Each
// entry: the record name as display name, the record file as path, code
// 363, offset 0, the program's path in `reference`, hasContent and
// isContainer 0. A set stop byte ends the listing after its first entry.
SamplerObjectList SubDirs_Yamaha(const CSamplerObject& request, const uint8_t* stopFlag);

// An entry the module table keeps for a later use; nothing calls it.
inline int32_t YamahaReserved() { return 2; }

} // namespace morvex
