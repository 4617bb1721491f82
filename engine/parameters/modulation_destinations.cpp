/*
 * Translates modulation destination ids into display names and keys, and keys back into ids. Names
 * come from a constant table sorted by id and searched by bisection; keys go through the shared
 * map of parameter_name_maps.h, with a short list of older spellings tried when that map has no
 * match. Id 0 stands for no destination, and the names returned from the table stay valid for the
 * life of the program.
 */
#include "engine/parameters/modulation_destinations.h"

#include "engine/parameters/parameter_name_maps.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Rows must stay in strictly ascending id order, because find bisects them; a misplaced row could
// make itself or others unfindable. The ids have gaps, so a row's position is not its id. A null
// third column means the display name also serves as the short one. The fourth column is handed
// out through modDestinationNames and plays no part in the lookups below.
constexpr ModDestinationNames kNames[] = {
    {2, "volume", nullptr, "volume"},
    {3, "pan", nullptr, "pan"},
    {6, "pitch", nullptr, "pitch"},
    {7, "loop start", "loop beg", "loopStart"},
    {8, "loop length", "loop len", "loopLength"},
    {11, "formant", nullptr, "formantShift"},
    {12, "grain size", "grain sz.", "grainSize"},
    {14, "speed", nullptr, "grainSpeed"},
    {18, "intensity", "intens.", "intensity"},
    {19, "frequency", "freq.", "frequency"},
    {20, "pulsewidth", "pulse w.", "pulseWidth"},
    {24, "cutoff", nullptr, "filterCutoff"},
    {25, "resonance", "res.", "filterQ"},
    {26, "b.width", nullptr, "filterBandwidth"},
    {27, "talk", nullptr, "formantTalk"},
    {28, "size", nullptr, "formantSize"},
    {29, "sharp", nullptr, "formantSharp"},
    {31, "eq freq 1", nullptr, "eqFreq1"},
    {32, "eq bw 1", nullptr, "eqBandWidth1"},
    {33, "eq gain 1", nullptr, "eqGain1"},
    {34, "eq freq 2", nullptr, "eqFreq2"},
    {35, "eq bw 2", nullptr, "eqBandWidth2"},
    {36, "eq gain 2", nullptr, "eqGain2"},
    {37, "eq freq 3", nullptr, "eqFreq3"},
    {38, "eq bw 3", nullptr, "eqBandWidth3"},
    {39, "eq gain 3", nullptr, "eqGain3"},
    {42, "3x2 shift", "3x2 shft", "vfShift"},
    {43, "3x2 type", nullptr, "vfType"},
    {44, "3x2 amount", "3x2 amt", "vfBypass"},
    {47, "cutoff LP", nullptr, "cutoffLP"},
    {48, "cutoff HP", nullptr, "cutoffHP"},
    {52, "distortion", "dist.", "distortionIntensity"},
    {55, "morph", nullptr, "dyx_morph"},
    {56, "dry", nullptr, "dyx_dry"},
    {59, "tone", nullptr, "skr_tone"},
    {60, "drive", nullptr, "skr_drive"},
    {63, "lf gain", nullptr, "sslgeq_lf_gain"},
    {64, "lf freq", nullptr, "sslgeq_lf_freq"},
    {65, "lmf gain", nullptr, "sslgeq_lmf_gain"},
    {66, "lmf freq", nullptr, "sslgeq_lmf_freq"},
    {67, "lmf q", nullptr, "sslgeq_lmf_q"},
    {68, "hmf gain", nullptr, "sslgeq_hmf_gain"},
    {69, "hmf freq", nullptr, "sslgeq_hmf_freq"},
    {70, "hmf q", nullptr, "sslgeq_hmf_q"},
    {71, "hf gain", nullptr, "sslgeq_hf_gain"},
    {72, "hf freq", nullptr, "sslgeq_hf_freq"},
    {75, "gain", nullptr, "tape_gain"},
    {76, "warmth", nullptr, "tape_warmth"},
    {77, "hf rolloff", nullptr, "tape_hfrolloff"},
    {80, "stereo", nullptr, "stereoSpreadIntensity"},
    {83, "saturation", "sat.", "shaper"},
    {86, "bitdepth", "bitdepth", "bitdepth"},
    {87, "sample rate", "smp rate", "downsample"},
    {88, "noise", nullptr, "noiselevel"},
    {91, "distance", nullptr, "off_distance"},
    {92, "angle", nullptr, "off_azimuth"},
    {93, "offset x", nullptr, "off_x"},
    {94, "offset y", nullptr, "off_y"},
    {97, "send 1", nullptr, "sendLevel0"},
    {98, "send 2", nullptr, "sendLevel1"},
    {99, "send 3", nullptr, "sendLevel2"},
    {100, "send 4", nullptr, "sendLevel3"},
    {101, "send 5", nullptr, "sendLevel4"},
    {102, "send 6", nullptr, "sendLevel5"},
    {103, "send 7", nullptr, "sendLevel6"},
    {104, "send 8", nullptr, "sendLevel7"},
    {105, "sc bus 1", nullptr, "scLevelB00"},
    {106, "sc bus 2", nullptr, "scLevelB01"},
    {107, "sc bus 3", nullptr, "scLevelB02"},
    {108, "sc bus 4", nullptr, "scLevelB03"},
    {109, "sc bus 5", nullptr, "scLevelB04"},
    {110, "sc bus 6", nullptr, "scLevelB05"},
    {111, "sc bus 7", nullptr, "scLevelB06"},
    {112, "sc bus 8", nullptr, "scLevelB07"},
    {113, "sc bus 9", nullptr, "scLevelB08"},
    {114, "sc bus 10", nullptr, "scLevelB09"},
    {115, "sc bus 11", nullptr, "scLevelB10"},
    {116, "sc bus 12", nullptr, "scLevelB11"},
    {117, "sc bus 13", nullptr, "scLevelB12"},
    {118, "sc bus 14", nullptr, "scLevelB13"},
    {119, "sc bus 15", nullptr, "scLevelB14"},
    {120, "sc bus 16", nullptr, "scLevelB15"},
    {121, "sc insertfx", nullptr, "scLevelPGM"},
    {125, "step 1", nullptr, "arp32step_v1"},
    {126, "step 2", nullptr, "arp32step_v2"},
    {127, "step 3", nullptr, "arp32step_v3"},
    {128, "step 4", nullptr, "arp32step_v4"},
    {129, "step 5", nullptr, "arp32step_v5"},
    {130, "step 6", nullptr, "arp32step_v6"},
    {131, "step 7", nullptr, "arp32step_v7"},
    {132, "step 8", nullptr, "arp32step_v8"},
    {133, "step 9", nullptr, "arp32step_v9"},
    {134, "step 10", nullptr, "arp32step_v10"},
    {135, "step 11", nullptr, "arp32step_v11"},
    {136, "step 12", nullptr, "arp32step_v12"},
    {137, "step 13", nullptr, "arp32step_v13"},
    {138, "step 14", nullptr, "arp32step_v14"},
    {139, "step 15", nullptr, "arp32step_v15"},
    {140, "step 16", nullptr, "arp32step_v16"},
    {141, "step 17", nullptr, "arp32step_v17"},
    {142, "step 18", nullptr, "arp32step_v18"},
    {143, "step 19", nullptr, "arp32step_v19"},
    {144, "step 20", nullptr, "arp32step_v20"},
    {145, "step 21", nullptr, "arp32step_v21"},
    {146, "step 22", nullptr, "arp32step_v22"},
    {147, "step 23", nullptr, "arp32step_v23"},
    {148, "step 24", nullptr, "arp32step_v24"},
    {149, "step 25", nullptr, "arp32step_v25"},
    {150, "step 26", nullptr, "arp32step_v26"},
    {151, "step 27", nullptr, "arp32step_v27"},
    {152, "step 28", nullptr, "arp32step_v28"},
    {153, "step 29", nullptr, "arp32step_v29"},
    {154, "step 30", nullptr, "arp32step_v30"},
    {155, "step 31", nullptr, "arp32step_v31"},
    {156, "step 32", nullptr, "arp32step_v32"},
    {160, "play pos", nullptr, "playPos"},
    {161, "play direction", "play dir", "playDirection"},
    {164, "phase", nullptr, "startPhase"},
    {168, "attack", nullptr, "ahdsr_attack"},
    {169, "hold", nullptr, "ahdsr_hold"},
    {170, "decay", nullptr, "ahdsr_decay"},
    {171, "release", nullptr, "ahdsr_release"},
    {173, "sustain", nullptr, "ahdsr_sustain"},
    {175, "decay1", nullptr, "dbd_decay1"},
    {176, "decay2", nullptr, "dbd_decay2"},
    {178, "break", nullptr, "dbd_break"},
    {180, "level1", nullptr, "ostrel_level1"},
    {181, "level2", nullptr, "ostrel_level2"},
    {182, "level3", nullptr, "ostrel_level3"},
    {183, "level4", nullptr, "ostrel_level4"},
    {184, "level5", nullptr, "ostrel_level5"},
    {185, "level6", nullptr, "ostrel_level6"},
    {186, "level7", nullptr, "ostrel_level7"},
    {187, "level8", nullptr, "ostrel_level8"},
    {190, "time1", nullptr, "ostrel_time1"},
    {191, "time2", nullptr, "ostrel_time2"},
    {192, "time3", nullptr, "ostrel_time3"},
    {193, "time4", nullptr, "ostrel_time4"},
    {194, "time5", nullptr, "ostrel_time5"},
    {195, "time6", nullptr, "ostrel_time6"},
    {196, "time7", nullptr, "ostrel_time7"},
    {197, "time8", nullptr, "ostrel_time8"},
    {218, "legacy add intensity", nullptr, "legacyAddIntensity"},
};

// Returns a pointer into kNames, or null when no row has the id, as with 0 and the ids in the
// gaps.
const ModDestinationNames* find(BModDestination id) noexcept
{
    const auto* end = std::end(kNames);
    // Stops at the first row whose id is not less than the one asked for: 7 lands on its own row,
    // while 9 lands on row 11.
    const auto* it = std::lower_bound(std::begin(kNames), end, id,
                                      [](const ModDestinationNames& n, BModDestination v) { return n.id < v; });
    // The end test must come first, since an id above 218 leaves the iterator past the last row,
    // where it must not be read. The equality test then rejects a near miss, such as 11 found for
    // 9.
    return it != end && it->id == id ? it : nullptr;
}

// Keys of older files, tried after the target-key map.
struct LegacyKey {
    const char* key;
    BModDestination id;
    // Passed on to the caller of resolveModulationTargetKey; only intensity_upper clears it.
    bool normalForm;
};

// Two keys share id 18 and differ only in the flag, so the id alone does not tell which was read.
// The named sends become numbered ones: sendLevelDelay gives 97, shown as send 1, and
// sendLevelReverb gives 101, shown as send 5.
constexpr LegacyKey kLegacyKeys[] = {
    {"intensity_nc", 18, true},     {"intensity_upper", 18, false}, {"sendLevelDelay", 97, true},
    {"sendLevelChorus", 98, true},  {"sendLevelFlanger", 99, true}, {"sendLevelPhaser", 100, true},
    {"sendLevelReverb", 101, true},
};

} // namespace

// Pointer and count belong together, as no sentinel row marks the end of the table.
const ModDestinationNames* modDestinationNames(int32_t& count) noexcept
{
    count = static_cast<int32_t>(std::size(kNames));
    return kNames;
}

const char* modulationTargetName(BModDestination id) noexcept
{
    const ModDestinationNames* n = find(id);
    return n ? n->displayName : nullptr;
}

const char* modulationTargetShortName(BModDestination id) noexcept
{
    const ModDestinationNames* n = find(id);
    if (!n)
        return nullptr;
    // Id 7 gives loop beg, while id 3 has no short form and gives pan, so null is left to mean an
    // unknown id.
    return n->shortName ? n->shortName : n->displayName;
}

const char* modulationTargetKey(BModDestination id) noexcept
{
    const BNameIdMap* map = modulationTargetKeyMap();
    // A missing map answers null, just as an unknown id does in the name lookups.
    return map ? map->nameOf(id) : nullptr;
}

// Tries the shared map first and then the older spellings. Both outputs are overwritten on every
// path: an unknown key returns false with id 0 and normalForm true, so a caller that wants to keep
// its earlier id must save it.
bool resolveModulationTargetKey(const char* name, BModDestination& id, bool& normalForm) noexcept
{
    // Set before the lookup because a match in the shared map brings no flag of its own and counts
    // as normal form.
    normalForm = true;
    id = modulationTargetFromKey(name);
    // A key the shared map knows never reaches the older list. The name test keeps a null pointer
    // away from strcmp.
    if (id == 0 && name) {
        for (const LegacyKey& legacy : kLegacyKeys) {
            // The match is exact, including case.
            if (std::strcmp(name, legacy.key) == 0) {
                id = legacy.id;
                normalForm = legacy.normalForm;
                break;
            }
        }
    }
    // Every older key has a nonzero id, so zero here means that neither stage matched.
    return id != 0;
}
