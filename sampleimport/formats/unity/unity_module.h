#pragma once
// The Unity module of the import driver: the listing of a Unity DS-1 bank
// (its programs and samples), the translation of one zone record into a
// target zone, and the conversions of one program or the whole bank into
// instruments, or of one bank sample into a ".wav" file (and an instrument
// that plays it).
//
// Layout (every number big-endian; a name is a u32 length n and n
// characters, padded to an even count): the file tag "bank", the stored
// version at 4, the program list, the programs one behind the other, then
// the multisample list and the sample list (unity_locator.h walks them). A
// program entry holds its name, the program header (56, 592 or 596 bytes by
// file version) and, behind a skipped block, the program data: the two
// oscillators, the two 53-byte filters, the routings, the modulators and
// the two effect lists. An oscillator whose first text is empty plays the
// multisample its block names (1-based). A multisample holds its zone
// records; a zone names its sample (1-based, 0 none); a sample record holds
// its rate, format, frames and loop and the 16-bit big-endian data at
// S + 58 (first version) or S + 70 behind its name.
//
// The bank is never trusted: every count is held to its limit (255
// multisamples, 998 samples, 1023 zones per multisample in a conversion,
// 2047 when samples are selected), every field is read inside the bytes
// read for its record (65,536 for a program and for a multisample, the
// record's own length for a zone), and a walk whose step does not advance
// or that leaves the file stops. Out-of-range values are reported to
// AssertFailed (source "Import_Unity").
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"
#include "sampleimport/support/smart_array.h"
#include "sampleimport/support/source_listing.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

class CWaveMap;
class CZantrelStruct;

// The listing codes of a Unity bank's entries.
inline constexpr int32_t kUnityProgramItemType = 351;
// Bit of a sample item's flags (the record's `spare`): write the ".wav" file
// only, without an instrument.
inline constexpr int32_t kUnityWaveOnlyFlag = 1 << 20;

// The listing entry (ImportListing) for the Unity codes (275, 290, 351):
// one entry per program (name without trailing blanks, the bank's path,
// volume and offset the 1-based program number, type 351, `reference` a
// copy of the name, hasContent 0, isContainer 1), then one per sample (the
// name as stored, the bank's path, offset the record's file position, type
// 370, hasContent and isContainer 0). With the stop byte set the list ends
// after the first program, and a bank without programs lists nothing. A
// file that is no bank (its tag is not "bank") lists nothing.
SamplerObjectList SubDirs_Unity(const CSamplerObject& request, const uint8_t* stopFlag);

// The source listing's Unity route: SubDirs_Unity of the installed module
// table (an empty slot lists nothing).
SamplerObjectList ListUnity(const ListingCall& call);

// A module entry that reads nothing: reported, 2.
int32_t SetUnityMods();

// The position just behind the counted name that starts 4 bytes after
// `position`: position + 8 + the padded length at position + 4.
int32_t SkipUnityName(const ByteArray& bytes, int32_t position);

// The 0-based multisample numbers that the oscillators of program
// `programIndex` (0-based) play, each once, appended to `list`.
void GetUnityMSList(const std::u16string& path, int32_t variant, int32_t type, int32_t programIndex,
                    std::vector<int32_t>& list);

// Clears the skip flag of every sample that a zone of the multisample at
// file position `position` uses (a sample number beyond `skip` is reported
// and changes nothing).
void GetUnitySampleList(const std::u16string& path, int32_t variant, int32_t type, int32_t position,
                        std::vector<int32_t>& skip);

// What one translation reads besides the zone record.
struct UnityProgramView {
    std::u16string path;          // the bank
    int32_t type = 275;           // 275 or 351
    int32_t variant = 3;          // 1 to 4
    const ByteArray* header = nullptr;  // 600 bytes at the program header
    const ByteArray* program = nullptr; // 65,536 bytes at the program data
    int32_t block = 0;            // the playing oscillator's block in the program data
    int32_t oscillator = 0;       // 0 or 1
    // The file positions of the bank's sample records, when known (one walk
    // of the bank for all zones); empty: each zone finds its own.
    const std::vector<int32_t>* samplePositions = nullptr;
};

// Fills `zone` from one zone record (`zoneBytes`, exactly its length) of a
// multisample that the view's oscillator plays. The program-wide values go
// into `groupTemplate` once (paramsApplied marks it filled) and are copied
// into the zone first. The zone's sample is wave-map entry (sample number -
// 1): its path, and format, length and loop from the file there. A zone
// without a sample (number 0) or whose sample was not extracted is reported
// and left without a path. Always 2.
int32_t GetUnityParams(CZantrelStruct& zone, const UnityProgramView& view, const ByteArray& zoneBytes,
                       CZantrelStruct& groupTemplate, const CWaveMap& waveMap);

// The conversion entry (StandardImportConverter): `location` the 1-based
// program number of a listing entry, 0 the whole bank (instruments and
// samples then go into sub-folders named after the bank). One instrument
// per program, named after the program. 2 converted (also a bank without
// programs); 1 for a writer that cannot be made or a confirmed cancel; 0
// when the conversion cannot be set up.
int32_t UnityToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& location,
                   const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                   void* spare, CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                   SamplerObjectList& results, uint8_t& session);

// The sample entry (SampleItemConverter) for a listed sample (370, offset
// the record's position): the ".wav" file in the item's sample folder,
// named after the item, and unless kUnityWaveOnlyFlag is set an
// instrument that plays it; then one result entry (198) for the ".wav".
// 2 written; 1 when the record gives no sample or nothing can be written.
int32_t UnityWAVToEXS(void* owner, std::u16string& source, CSamplerObject* request, int32_t& target,
                      CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
                      SamplerObjectList& results, uint8_t& session);

} // namespace morvex
