#pragma once
// One sample reference of a MachFive keygroup as one zone of the target
// model. GetMachFiveParams reads the sample file the reference names in the
// folder of extracted samples, the keygroup's ranges, tuning, key tracking,
// release trigger, volume, pan, pitch, amplitude and filter envelopes and
// filter; the global transpose, tune, bend, voices, mono and glide come from
// the program header, or from the performance record when that overrides
// them. SetMachFiveMods then adds the keygroup's modulation entries,
// velocity sensitivities and release key tracking. AddMachFiveSample runs
// the converter on a fresh model and hands it to the writer.
//
// Values are big-endian. The program header holds transpose (octaves) at
// 60, coarse tune at 64, fine tune at 68, bend at 72, voices at 80, mono at
// 100 and the glide time (float) at 2684; the keygroup record K its fields
// up to the 16-bit release trigger at K + 594 and its LFO records 3 and 4
// at K + 452 and K + 520; the sample reference its name's length at +24 and
// the name at +28. A performance record (in a second array beginning with
// "perf") holds 16-bit values and floats up to its glide time at +164.
//
// A keygroup, sample reference or performance record that does not fit in
// its bytes gives 1 and no zone; header fields outside the bytes read as 0.
//
// Threads: the calling conversion's thread.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <string>

namespace morvex {

class CSampler;

// Bytes of a keygroup record the translation reads (its release trigger
// and its last LFO record end there).
inline constexpr int32_t kMachFiveKeygroupBytes = 596;
inline constexpr int32_t kMachFivePerfBytes = 168;

// Adds the pitch entry (K + 64), the volume, pan, cutoff and resonance
// entries (K + 80, 92, 124, 132), the velocity sensitivities and the key
// tracking of the releases. Entries from one MachFive LFO share one zone
// LFO, set up from its record when first met; the zone has two, so a
// third MachFive LFO, like a source that is not an LFO, makes no routing.
// Returns 2.
int32_t SetMachFiveMods(CZantrelStruct& zone, const ByteArray& bytes, int64_t keygroupPos);
inline int32_t GetMachFiveModParams(CZantrelStruct& zone, const ByteArray& bytes, int64_t keygroupPos)
{
    return SetMachFiveMods(zone, bytes, keygroupPos);
}

// Where the MachFive driver found one sample reference: the keygroup, the
// reference and the performance record, and which of the keygroup's
// references this is (sampleIndex of sampleCount; the two files of a
// stereo pair are hard left and hard right).
struct MachFiveZoneRef {
    std::u16string sampleFolder;
    int64_t keygroupPos = 0;
    int64_t sampleRecordPos = 0;
    int64_t perfPos = 0;
    int32_t sampleIndex = 0;
    int32_t sampleCount = 1;
};

// Fills `zone`; 2, or 1 when a record does not fit in its bytes.
int32_t GetMachFiveParams(CZantrelStruct& zone, const ByteArray& image, const ByteArray& perfData,
    const MachFiveZoneRef& ref);

// GetMachFiveParams on a fresh model handed to the writer's AddSample when
// it gave 2 (the writer's answer), else 1.
int32_t AddMachFiveSample(CSampler& writer, const ByteArray& image, const ByteArray& perfData,
    const MachFiveZoneRef& ref);
inline int32_t AddMachFiveZone(CSampler& writer, const ByteArray& image, const ByteArray& perfData,
    const MachFiveZoneRef& ref)
{
    return AddMachFiveSample(writer, image, perfData, ref);
}

} // namespace morvex
