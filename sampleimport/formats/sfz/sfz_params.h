#pragma once
// The translation of one SFZ region, with everything it inherits, into one
// zone of the target model (CZantrelStruct), which the conversion then hands
// to the writer.
//
// What the zone gets:
// - group: groupIndex = the number of the <group> the region is in (0 for
//   the first), groupName = group_label, else "SFZ Group " + (number + 1);
//   a region in no group (before the first <group>, or after a <global> or
//   <master> that ended it) keeps -1 and an empty name;
// - sample: the wave-map entry named by the region's resolved sample path
//   gives sample.csoIndex and the file the zone plays (sampleFile), else the
//   resolved path itself; the sample's description is read from that file
//   when it exists;
// - loop_mode (one_shot, loop_sustain, loop_continuous, no_loop), offset,
//   end, loop_start, loop_end in frames;
// - keys from lokey, hikey, pitch_keycenter or key (note names and the
//   <control> note offsets are applied by the lookups), velocities from
//   lovel, hivel: outside 0..127 each is reported to AssertFailed and
//   clamped;
// - cross-fade widths (xfin_/xfout_ lokey, hikey, lovel, hivel);
// - start conditions: one controller range per MIDI controller 0..127
//   named by loccN/hiccN (low 0 and high 127 when not given, at most 32
//   controllers, values limited to 0..127); lobend/hibend as the pitch-bend
//   condition (bendCriterion, the SFZ values / 64 on -128..127);
//   aftertouch ranges are logged and left out; trigger=release; key
//   switches (sw_last or sw_down within sw_lokey..sw_hikey); seq_position,
//   or random ranges (hirand, lorand) as positions of 1e8 x hirand that the
//   conversion ranks;
// - group and off_by equal (both given): its own voice group (group + 1)
//   with one voice;
// - volume: global_volume + group_volume + volume, each and the sum on
//   -96..+12 dB, then amplitude (percent) as 20 x log10(amplitude / 100) dB
//   (-96 for amplitude 0 or less); pan x 1.27 on -127..127;
// - tune: global_tune + group_tune + tune + 100 x transpose cents, into
//   coarse and fine tune (fine within -50..50); the coarse part moves into
//   the root key when the root stays within 0..127;
// - key tracking (pitch_keytrack; 0 turns it off), pitch bend ranges in
//   semitones (bend_up, bend_down, as cents);
// - then the envelopes, filter, LFOs and equaliser (sfz_envelope_steps.h)
//   and the modulation routings (sfz_modulation.h), and Finalize.
//
// Threads: stateless; the conversion's thread.

#include "sampleimport/formats/sfz/sfz_opcodes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

class CWaveMap;
class CZantrelStruct;

// One region as the conversion hands it over.
struct SFZRegionRecord {
    // Its own opcodes merged over those it inherits (MergeSFZRegion).
    SFZOpcodeLists lists;
    // The sample as resolved from the .sfz file (GetSFZSamplePath), and its
    // file name without extension.
    std::u16string samplePath;
    std::u16string sampleName;
    // The 0-based number of its <group>; -1 for none.
    int32_t groupNumber = -1;
};

// The round-robin place of a region: seq_position as it is; else a random
// range, hirand x 1e8 (lorand alone counts as hirand 1); `given` false when
// the region has none of them. `scratch` only serves the lookups.
struct SFZRoundRobin {
    bool given = false;
    bool random = false;
    int32_t position = 0;
};
SFZRoundRobin GetSFZRoundRobin(const SFZOpcodeLists& lists, CZantrelStruct& scratch);

// The 0-based number of each <group> block, by block index; -1 for the
// other blocks.
std::vector<int32_t> SFZGroupNumbers(const SFZHeaderList& blocks);

// The record of the region block `region` of `blocks`, read from the file
// `sfzPath` (whose folder anchors relative sample paths); `groupNumbers`
// from SFZGroupNumbers. False when the region names no sample.
bool ReadSFZRegion(const std::u16string& sfzPath, const SFZHeaderList& blocks,
    const std::vector<int32_t>& groupNumbers, const SFZHeaderBlock& region, SFZRegionRecord& record);

// Whether GetSFZParams makes a zone of `region`: it names a sample and
// holds opcodes. Random round robins are ranked among these regions alone.
bool SFZRegionMakesZone(const SFZRegionRecord& region);

// Fills `zone` (freshly constructed) from `region`; `waveMap` holds the
// located samples (entry name = resolved path, file path = the file to
// use). 2 when the zone was filled, 1 when the region names no sample (the
// zone is then to be discarded). Problems of the text are reported to
// AssertFailed (source "Import_SFZ", function "GetSFZParams") or logged;
// none stops the translation.
int32_t GetSFZParams(CZantrelStruct& zone, const SFZRegionRecord& region, const CWaveMap& waveMap);

} // namespace morvex
