#pragma once
// DrovaneToEXS: converts one sample map of the Drovane synthesiser (".map",
// type 221) into one of the program's instruments (".zqi").
//
// The map (32-bit values in its byte order: big-endian when byte 0 or byte
// 3 is 1, else little-endian):
//   0  byte-order word, 4 version;
//   newer maps, "QVMapFile" at 8: the map's own path record at 17; the first
//     entry at 50 (version above 621 with byte 21 at 1), else 28 bytes after
//     that record (24 before version 426); the entry count in the 4 bytes
//     before the first entry, at most 255; 92-byte parameter blocks (88 in
//     big-endian maps before version 355), low key at +12, high key at +16;
//   older maps: the count at 8, at most 126; a path record at 24, the first
//     entry after it; 64-byte blocks, low key at +0, the high key one below
//     the next entry's low key (127 for the last).
// An entry: its path record, a 32-bit size D, D bytes of stored sample (none
// for a sample in a file of its own) and the parameter block.
//
// First walk: a stored sample is written into the sample folder (named
// after its reference's file name, or the instrument name + "Entry " + n);
// a referenced sample is located once per distinct path
// (LocateAndConvertSample). Wave-map entries are numbered from 0 in the
// order met. Second walk: every entry read becomes one zone
// (ConvertDrovaneEntry); in an older map a high key below the entry's low
// key or above 127 becomes 127 and ends the walk.
//
// Counts, sizes and positions are checked against the bytes present; an
// entry that cannot be read ends the walk there. Stored names become file
// names inside the sample folder only; references are only read.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"

namespace morvex {

// The converter entry (SingleInstrumentConverter). 1 for a target other
// than 271, an unreadable map, a stored sample that cannot be written or a
// confirmed cancel; the locator's answer when it is not 2; else 2, also
// when the map has no readable entry (nothing written).
int32_t DrovaneToEXS(void* owner, std::u16string& source, int32_t& location, const std::u16string& instrumentFolder,
                     const std::u16string& sampleFolder, int32_t& target, ScratchList& scratch, void* spare,
                     CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                     SamplerObjectList& results, uint8_t& session);

} // namespace morvex
