#pragma once
// The small steps the per-source parameter converters share when they fill
// one zone of the target model: translating a source's LFO waveform into
// the writer's waveform code, tempo-synced LFO rates, choosing which of the
// zone's three LFOs serves a routing, copying a MachFive LFO record, MachFive
// gains in decibels, plain routings, widening the zone's ranges over its
// crossfades, and named numeric settings.
//
// The zone's LFOs are lfo1, lfo2 and lfo3 of CZantrelStruct (modulation
// sources 7, 8 and 26). "In use" is LfoSettings::on. Two values the target
// model carries but never writes live in the LFO's spare members:
//   - the purpose key under which AssignLFO took the LFO: `extra3`
//     (LfoPurpose);
//   - the source's second LFO mode bit (MachFive): `extra1` (LfoModeFlag);
//   - the source's LFO depth (Ensoniq): `extra4` (LfoDepth).
// A tempo-synced rate is tempoSync 1 with syncNumerator, syncNoteValue (the
// denominator) and syncTriplet.
//
// Threads: the calling conversion's thread.

#include "sampleimport/support/array_work.h"
#include "sampleimport/support/collection.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <string>

namespace morvex {

// The carried members named above.
inline int32_t& LfoPurpose(LfoSettings& lfo) { return lfo.extra3; }
inline int32_t& LfoModeFlag(LfoSettings& lfo) { return lfo.extra1; }
inline int32_t& LfoDepth(LfoSettings& lfo) { return lfo.extra4; }
inline int32_t LfoDepth(const LfoSettings& lfo) { return lfo.extra4; }

// Zone LFO 1, 2 or 3 (index 0, 1, 2); null for any other index.
LfoSettings* ZoneLfo(CZantrelStruct& zone, int32_t index);

// The writer's waveform code of a source's LFO waveform `index`: for the
// codes 112, 208 and 232, 207 and 240, and 278 from the format's table
// (beyond it: reported, 1); for any other code the index itself. An index
// outside 0..11 is reported in every case.
int32_t LFOTypes(int32_t index, int32_t formatCode);

// Sets zone LFO lfoIndex + 1 (0..2) to run at the note value of the
// source's synced-rate index: sync byte 1, numerator, denominator, triplet
// (EXS24 225, HALion 251, NN-XT 278; any other code 0/0). An index beyond a
// table gives that table's fall-back (225: 0/0, 251: 4/4, 278: 1/4) and
// still sets the sync byte. Another lfoIndex writes nothing. Returns the
// denominator.
int32_t SetSyncedLFORate(CZantrelStruct& zone, int32_t rateIndex, int32_t lfoIndex, int32_t formatCode);

// Picks the zone LFO for purpose key `purpose` and writes its source code
// (7, 8 or 26) into `source`: for a key above 0, the LFO already taken for
// that key; otherwise (and for keys 0 or below, always) the first LFO not in
// use, which is then marked in use under the key. With all three taken for
// other keys `source` stays as it was.
void AssignLFO(CZantrelStruct& zone, int32_t& source, int32_t purpose);

// Copies the big-endian MachFive LFO record at `offset` (shape at +4, rate
// at +8, delay at +12, mode at +20) into zone LFO 1 or 2 (lfoNumber 1 or 2;
// another number writes nothing). Shapes 0..6 give the waveforms 0, 1, 3, 3,
// 11, 12, 6 (another shape keeps the waveform); modes 0..3 give retrigger
// (bit 1) and the mode flag (bit 0) (another mode keeps both). Bytes past
// the record's end read as 0.
void SetupMachFiveLfo(CZantrelStruct& zone, const ByteArray& bytes, int32_t offset, int32_t lfoNumber);

// Decibels of a linear MachFive gain (direction 0) interpolated in its
// table of 55 pairs (0.0 → -96 dB ... 1.0 → 0 dB ... 3.999 → 12 dB); a gain
// above the table gives 0.0 and one below it -96. Direction 1 looks a
// decibel value up the other way; any other direction gives 0.0.
float MachFiveGainToDb(float gain, int32_t direction);

// Merges the routing source → target with `amount` on the ±127 scale into
// the zone; nothing when any of the three is 0.
void AddSimpleMod(CZantrelStruct& zone, int32_t source, int32_t target, int32_t amount);
inline void AddModRouting(CZantrelStruct& zone, int32_t source, int32_t target, int32_t amount)
{
    AddSimpleMod(zone, source, target, amount);
}

// Widens the key and velocity ranges over their fades: the low edges move
// down by their fade and the high edges up; a fade that would leave 0..127
// is cut to what fits.
void ExtendRangesByFades(CZantrelStruct& zone);

// The number stored under `name` (ValDouble of the text): true and the
// value; false and 0 when the name is missing.
bool GetSettingDouble(const CCollection& settings, const std::u16string& name, double& value);
// The same, rounded to single precision / truncated toward zero.
bool GetSettingFloat(const CCollection& settings, const std::u16string& name, float& value);
bool GetSettingInt(const CCollection& settings, const std::u16string& name, int32_t& value);

} // namespace morvex
