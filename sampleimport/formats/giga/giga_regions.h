#pragma once
// The instrument phase of the GigaStudio converter: one instrument of the
// instrument list walked region by region and dimension region by
// dimension region into zones (ConvertGigaRegion), then written.
//
// Regions are taken in file order; a region whose keys reach below the
// previous region's highest key is pushed up above it. A dimension region
// becomes a zone when its sample was written or found, it is not the right
// channel of a stereo pair, its zones lie within the real zone counts of a
// version-3 region, and its velocity range is not empty. Velocity ranges
// and the per-dimension limits are taken from the zone each dimension
// region has in its own dimension: the upper limits stored in version-3
// dimension regions, the stored highest velocity or equal splits in older
// files.
//
// In keyboard-split mode an instrument whose regions have a keyboard
// dimension (type 0x85) is written once per zone of the largest such
// dimension; each file holds the dimension regions of that zone and every
// region without the dimension, and each gets its own name.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wav_file_info.h"
#include "sampleimport/writer/wave_map.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

inline constexpr int32_t kGigaDimensionVelocity = 0x82;

// The positions of the instruments in the instrument list (the content of
// LIST "lins"): the first at 0, each next one its size + 8 further; at most
// `count`, and only those whose header lies in the bytes.
std::vector<int64_t> ListGigaInstruments(const ByteArray& instruments, int32_t count);

// The walk's inputs, fixed for one conversion, and the instrument names
// used so far (so that two instruments of one name get two files).
struct GigaInstrumentWalk {
    GigaInstrumentWalk(void* owner_, const CProgressContext& context_, CProgressInfo*& slots_, CSampler& writer_,
        const ByteArray& instruments_, const CWaveMap& waveMap_)
        : owner(owner_), context(context_), slots(slots_), writer(writer_), instruments(instruments_),
          waveMap(waveMap_)
    {
    }

    void* owner;
    const CProgressContext& context;
    CProgressInfo*& slots;
    CSampler& writer;
    const ByteArray& instruments;
    const CWaveMap& waveMap;
    bool version3 = true;
    int32_t slotCount = 8;
    bool keyboardSplit = false;
    std::u16string programFolder;
    // Per sample: its description (null when it was neither written nor
    // found) and its length in frames.
    std::vector<const CWAVFileInfo*> sampleInfo;
    std::vector<int32_t> sampleFrames;
    std::vector<int32_t> startTrims;
    StringVector usedNames;

    // Converts the instrument whose list starts at `start` (and ends before
    // `end`) under `name`; every file written is appended to `written`. 2
    // when done, 1 for a confirmed cancel, 3 when a zone's writer answered 3.
    int32_t convert(int64_t start, int64_t end, const std::u16string& name, StringVector& written);
};

} // namespace morvex
