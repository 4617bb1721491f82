#pragma once
// Bulk conversion of a whole sampler CD, disk image or one of its folders:
// the walker lists the source (SubDirs), mirrors its folder levels below
// the destination instrument and sample folders and hands every object it
// meets to the format's converter (of the installed converter table). Walkers write nothing themselves.
//
// On the request itself (the started flag 0) with one folder per instrument
// the destinations gain "Kurzweil CD" / "Ensoniq CD" / "Mac HFS CD" at the
// device's root, else the walked entry's name; in every other case the
// device level at the root and nothing elsewhere. Every level name read from a listing passes
// SanitizeFileName before it joins a destination, and a level that exists
// as a symbolic link is not entered: nothing lands outside the two
// destination folders.
//
// KurzweilReCur: folders (29) recurse with their own path; object files
// and their objects (212, 213, 214, 241, 245) go to KurzweilToEXS with the
// bulk flag set; only a status of 3 ends the walk. EnsoniqReCur:
// directories (31) descend the source path (in place, undone after the
// call) and recurse; instruments (30) go to EnsoniqToEXS with the source
// descended into their name; any status other than 2 ends the walk.
// SampleCellReCur: folders (29) recurse with their own path as in
// KurzweilReCur; instruments (227) go to SampleCellToEXS with their own path
// and first block; sample files and anything else are passed over; only a
// status of 3 ends the walk.
//
// AkaiReCur: an Akai CD (10) lists its partitions, each a level named
// "Partition A", "Partition B", ... by its place in the listing; a
// partition (32) alone is a level of its own name. Each volume is a level
// and goes to AkaiToEXS; any status but 2 ends the walk, which answers 2.
// The setting "WriteFlat" drops destination levels: "yes" all of them,
// "no", a missing or non-numeric text none, a number its bits (1 the CD
// level "Akai CD", 2 the partition, 4 the volume level).
//
// EmuReCur: an E-mu CD (11) adds "Emu CD"; a CD of folders (43) adds each
// non-empty folder's name and each bank's name below it; a CD of banks
// adds the bank's name only when it lists more than one. A folder entry
// alone adds its name and no bank level. Banks go to ESiToEXS (40) or
// EOSToEXS (44) with the flag byte 1 for banks of a CD without folders, 0
// otherwise; any status but 2 ends the walk, which answers 2.
//
// MPCReCur: an MPC CD (8) adds "Akai MPC CD" and a level "Partition A",
// "B", ... per non-empty partition (on the source too); a partition (326)
// alone adds "Partition A" to the destinations only. Each program (239)
// descends the source into its name and goes to MPCToEXS, all calls
// sharing one text list; any status but 2 ends the walk, which answers 2.
//
// S550ReCur: every entry of an S-550 disk goes to RolandToEXS as
// "<source>\Patches\<name>" into "Roland CD" below both destinations; the
// walker creates no folder (the converter does) and only a status of 3 ends
// the walk; it answers 2.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"

#include <cstdint>
#include <string>

namespace morvex {

int32_t KurzweilReCur(void* owner, std::u16string& source, CSamplerObject* request,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target, uint8_t& started,
    CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
    SamplerObjectList& results, uint8_t& session);

int32_t EnsoniqReCur(void* owner, std::u16string& source, CSamplerObject* request,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target, uint8_t& started,
    CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
    SamplerObjectList& results, uint8_t& session);

int32_t SampleCellReCur(void* owner, std::u16string& source, CSamplerObject* request,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target, uint8_t& started,
    CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
    SamplerObjectList& results, uint8_t& session);

int32_t AkaiReCur(void* owner, std::u16string& source, CSamplerObject* request,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
    CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
    SamplerObjectList& results, uint8_t& session);

int32_t EmuReCur(void* owner, std::u16string& source, CSamplerObject* request,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
    CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
    SamplerObjectList& results, uint8_t& session);

int32_t MPCReCur(void* owner, std::u16string& source, CSamplerObject* request,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
    CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
    SamplerObjectList& results, uint8_t& session);

int32_t S550ReCur(void* owner, std::u16string& source, CSamplerObject* request,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
    CImportOptions* options, void* spare, CProgressContext& context, CProgressInfo*& slots,
    SamplerObjectList& results, uint8_t& session);

} // namespace morvex
