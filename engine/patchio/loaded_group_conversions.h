#pragma once
// Bringing groups and instruments read from older text patches to the
// current conventions, and linking alike modulators across groups.
//
// Older text patches keep Lo-Fi rates relative to a fixed 16 kHz, scale the
// intensities of some effect destinations differently, keep send levels in
// the groups, and give extra modulation targets modulators of their own.
// The conversions run once, right after reading and before the runtime
// modulators are built from the blocks; a group or instrument whose Lo-Fi
// rates were converted is marked, so that a second pass over it (a merge, a
// reload into the same rack) leaves them.
//
// Threads: the loading thread, on a staged rack or under the loader's lock.

#include <cstdint>

class BGroup;
class BModTarget;
class BProgram;

// Lo-Fi downSample of the group's insert effects × 16,000 / rate, except a
// value of exactly 1.0. Nothing for a rate of 0 or less, or a group already
// converted.
void scaleGroupLoFiRates(BGroup& group, float sampleRate) noexcept;
// The same for the eight positions of the instrument's own insert chain,
// the value 1.0 included.
void scaleInstrumentLoFiRates(BProgram& program, float sampleRate) noexcept;

// The intensity of one target in the current convention: tag 52 on a
// distortion × (1 - drive), tag 80 × 0.5 whatever its slot names, tags 86,
// 87, 88 on a Lo-Fi × (1 - bits), × 16,000 / rate × (1 - downSample),
// × (1 - noiseLevel); any other target, or one whose slot names no insert
// effect of that type, keeps its intensity.
float convertedIntensity(const BGroup& group, const BModTarget& target, float sampleRate) noexcept;
// For each active external source of block version below 144 its first
// target, for each active internal modulator below version 96 every
// target, converted.
void convertGroupIntensities(BGroup& group, float sampleRate) noexcept;

// Step modulators (kind 3, version below 112) that modulate tag 6 with a
// single target invert the intensity modulation (tag 18) aimed at them by
// the group's other modulators. False when such a step modulator had more
// than one target (it is left as it is).
bool convertGroupSigns(BGroup& group) noexcept;

// Each active kind-6 modulator moves its first target into the modulator it
// names (the destination's next free target, keeping the destination's
// shaping), and is removed. A destination that is empty, out of range or
// full takes nothing, and the extra modulator is left. When something was
// merged the group's runtime modulators are rebuilt directly (the group is
// not rendered yet); answers whether.
bool mergeExtraTargets(BGroup& group);

// The groups' send levels become Send Levels effects: one at position 8 of
// the instrument's insert chain when no group modulates a send level and
// all groups' levels agree, else one at insert position 8 of every group.
// Nothing without groups; false when an effect block could not be had.
bool gatherSendLevels(BProgram& program);

// Gives modulators that are alike in several groups a common link id: each
// active, unlinked modulator in group order gets the next id (one above
// the highest in use), and so does the first alike unlinked modulator of
// the same side in each other group.
void assignModulatorLinkIds(BProgram& program) noexcept;

// The steps after a text-form group was read: Lo-Fi rates, signs, extra
// targets.
void convertTextFormGroup(BGroup& group, float sampleRate);
// The steps after a text-form instrument was read: its own Lo-Fi rates,
// every group's intensities, and the send levels.
void convertTextFormInstrument(BProgram& program, float sampleRate);
