#pragma once
// KurzweilToEXS: converts the programs of one Kurzweil object file (".krz",
// ".k25", ".k26", or an object file on a Kurzweil disk) into instrument
// files of the program's own format, one per program, named after it.
//
// The whole object file is read into memory (a file gets a 512-byte header
// holding its base name in front, as a disk read does), every sample is
// written (KurzweilToWAV), and then each program object in object order has
// its layers collected into the key-by-velocity zone table
// (BuildKurzweilZoneTable), which is cut into rectangles: per layer, key
// and velocity, a run of velocities with one first cell value, grown over
// the following keys while each holds the same values over those
// velocities as the key before it. Each rectangle is one zone
// (ConvertKurzweilZone); a program that gives no zone writes no file.
//
// A disk object is copied into the library's temporary folder as
// "<name>.krz", replacing an older copy.
//
// Threads: the session's thread. The two 12 MB tables belong to the call.

#include "sampleimport/formats/kurzweil/kurzweil_objects.h"
#include "sampleimport/session/converter_frame.h"

#include <cstdint>
#include <functional>
#include <string>

namespace morvex {

// The source code the converter gives its writer (".krz").
inline constexpr int32_t kKurzweilSourceType = 212;

// One rectangle of a program table (the table's first values decide).
struct KurzweilCut {
    int32_t layer = 0;
    int32_t lowKey = 0;
    int32_t highKey = 0;
    int32_t lowVelocity = 0;
    int32_t highVelocity = 0;
};

// Cuts `work` (a copy of the program table, consumed: every cell of a
// rectangle found is set free) into rectangles, layer by layer, in key and
// then velocity order, and calls `zone` for each.
void CutKurzweilTable(KurzweilZoneTable& work, const std::function<void(const KurzweilCut&)>& zone);

// The converter entry (DiskObjectConverter2): `directoryBlock` is the
// object file's directory on a disk, `location` the position of one
// program object in the file (0: every program). 2 after the object walk;
// 1 for a target other than 271, an object file that could not be read, or
// a confirmed cancel; the sample step's status when it is not 2. Every
// file written reaches `results`, on cancel too.
int32_t KurzweilToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& directoryBlock,
    int32_t& location, const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
    uint8_t& bulk, CSamplerObject* request, void* spare, CProgressContext& context, CProgressInfo*& slots,
    CImportOptions* options, SamplerObjectList& results, uint8_t& session);

} // namespace morvex
