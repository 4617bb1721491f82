#pragma once
// The listing of Roland Fantom sound files (".svd"): the folders of a file
// (studio sets, live sets, patches, rhythm kits and samples in the newer
// "SVD4" layout; performances, patches, rhythm kits and samples in the
// older one), the programs of a folder that play user samples, the parts
// of a set or performance, the tones of a patch, the waves of a rhythm kit
// and the samples of a sample set (multisample). Record tables, names and
// parameters are read with fantom_files.h.
//
// The newer layout is listed for a file named exactly "fangsnd.svd" or a
// request of code 457; the program lookups below a folder choose the byte
// order by the file's own id (IsSVD4). User samples lie in "SMPL" (newer)
// or "smpl" (older) beside the sound file's folder, sample G named
// "0012.WAV" or "smpl0012.wav" for G = 12; a sample's display name is the
// 16 characters at byte 56 of its file.
//
// Every read is bounded by the file: a chunk, entry or block past the end
// ends the walk that reached it, and counts never run past the bytes.
//
// Threads: the caller's; nothing is kept between calls.

#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/smart_array.h"

#include "sampleimport/support/source_listing.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// The listing entry of the module table: the entries one level below the
// request, by its type code. A set stop byte ends every walk after the
// entry during which it was found set.
SamplerObjectList SubDirs_Fantom(const CSamplerObject& request, const uint8_t* stopFlag);
// The source listing's Fantom route (305, 318 to 325) over SubDirs_Fantom.
SamplerObjectList ListFantom(const ListingCall& call);

// Whether the program at `entry` of `file` plays at least one user sample:
// a patch (323, 464) a switched-on tone of wave group 2 or 3, a rhythm kit
// (324, 465) such a wave slot, a studio or live set (463, 495) a part that
// plays a user patch or rhythm kit that does.
bool UsesUserSamples(const ByteArray& file, int32_t entry, int32_t code);

// One sample entry per run of keys of the sample-set key map at `map` of
// `file` (8-byte records when `svd4`, else 6), each run's low and high key
// appended to `lows` and `highs`. `soundFile` names the samples' folder.
void ListSampleSetSamples(const ByteArray& file, int32_t map, bool svd4, const std::u16string& soundFile,
    SamplerObjectList& entries, std::vector<int32_t>& lows, std::vector<int32_t>& highs, const uint8_t* stopFlag);

// The user sample file `number` of the sound file's samples folder.
std::u16string FantomSamplePath(const std::u16string& soundFile, int32_t number, bool svd4);

} // namespace morvex
