#pragma once
// The readers of a group's modulators in the key/value text patches: the
// internal modulators (LFO, envelope, step modulator, envelope follower,
// glide) with their typed parameter part, the external sources and zone
// envelopes, and the modulation targets with their step tables and curves
// that both kinds share. Each fills a block that the builder has created or
// reset, under the value conventions of z2_value_reader.h, and answers how
// many entries it recognised. Unknown keys and words are skipped; nothing is
// reported; blocks written by older versions are converted to the current
// meaning while reading.
//
// Lists: `list` is the modulator's own entry list (its code the slot index,
// its last entry the block header's "version"); `typed` the typed parameter
// sub-list (code = its kind, 20 LFO .. 24 glide; null when the text has
// none); `targets` the modulation-target sub-lists (items are
// TextPatchAttributeList*, each starting with "index"; null or empty when
// the text has none). The readers never take ownership.
//
// Threads: the loading thread, on blocks of a staged rack or under the lock
// the loader holds.

#include "engine/serialisation/engine_helpers.h"

#include <cstdint>

class BParArp;
class BParEnv;
class BParEnvF;
class BParExternalMod;
class BParGlide;
class BParInternalMod;
class BParLFO;
class BParModBase;
class BModTarget;
class BParEnv_AHDSR;
class BParEnv_DBD;
class BParEnv_Ostrel;

namespace SER {

class TextKeyReader;

// Typed sub-list kinds of the internal modulators.
inline constexpr int32_t kZ2LfoList = 20;
inline constexpr int32_t kZ2EnvelopeList = 21;
inline constexpr int32_t kZ2EnvFollowerList = 22;
inline constexpr int32_t kZ2StepModList = 23;
inline constexpr int32_t kZ2GlideList = 24;

// One internal modulator: the targets, the modulator's own keys, the typed
// part chosen by `typed`'s kind (which sets the type), then the conversions
// of older versions and the default names. A `typed` of another kind (or
// null) leaves the type as it was and ends the read after the own keys: no
// conversions, no names. Answers the entries consumed (targets included).
int32_t readTextInternalMod(BParInternalMod& block, const TextPatchPointerList* targets,
    const TextPatchAttributeList& list, const TextPatchAttributeList* typed);

// The modulation-target sub-lists of either kind of modulator, in order.
// One name buffer serves the whole call: a sub-list without "name" takes the
// last name read. After each sub-list its step table ("t<n>",
// "tableActive") and then its curve are read. The target count becomes the
// last sub-list's index + 1 (0..16). A sub-list whose index lies outside
// 0..15 writes nothing (its entries are still counted) and leaves the count
// alone.
int32_t readTextModTargets(BParModBase& block, const TextPatchPointerList* targets);

// The curve of target `targetIndex` (0..15; others read nothing): "x<n>",
// "y<n>", "c<n>" (n held in 0..31) and "curveActive". The first point makes
// the curve the target's active shaping, created or reset to its two
// points; without points nothing changes.
int32_t readTextModCurve(BParModBase& block, const TextPatchAttributeList& list, int32_t targetIndex);

// The typed parts.
int32_t readTextLfo(BParLFO& lfo, const TextPatchAttributeList& list);
// "releaseEnd" outside 0..31 and "loopStart"/"loopEnd" outside -1..31 keep
// the member (the stage tables hold 32 entries).
int32_t readTextEnvelope(BParEnv& envelope, const TextPatchAttributeList& list);
// The keys of each envelope kind under the cursor, which the generation-1
// text names alike.
void readTextAhdsrValues(TextKeyReader& reader, BParEnv_AHDSR& ahdsr);
void readTextDbdValues(TextKeyReader& reader, BParEnv_DBD& dbd);
void readTextFlexibleValues(TextKeyReader& reader, BParEnv_Ostrel& flexible);
// "numSteps" outside 1..32 keeps the member.
int32_t readTextStepMod(BParArp& stepModulator, const TextPatchAttributeList& list);
int32_t readTextEnvFollower(BParEnvF& follower, const TextPatchAttributeList& list);
int32_t readTextGlide(BParGlide& glide, const TextPatchAttributeList& list);

// The external source's own step table and curve (the external modulator's
// second list) belong to its first target: the builder appends `ownShaping`'s
// entries to the first sub-list of `targets` before it calls
// readTextExternalMod. Nothing happens when `targets` is empty.
void joinExternalModShaping(TextPatchPointerList& targets, const TextPatchAttributeList& ownShaping);

// One external source or zone envelope: the targets, the source's own keys
// (type 1 unless "type" says "zenvMod"), the conversions of versions below
// 0x0100 and the default name. `slot` is the list's index (not used to
// read). Answers the entries consumed (targets included).
int32_t readTextExternalMod(BParExternalMod& block, const TextPatchPointerList* targets,
    const TextPatchAttributeList& list, int32_t slot);

// One target of a modulator block older than the current target meaning: a
// negative intensity becomes positive with the inverted flag (2) set (a
// non-negative one clears it); the side flag moves from 8 to 4; and when
// `bipolar`, an active step table that is the target's shaping is moved
// from -1..1 into 0..1 (v * 0.5 + 0.5).
void convertLegacyModTarget(BModTarget& target, bool bipolar) noexcept;

// A modulation-table object of a module preset: the step table and then the
// curve of the modulator's target row 0, from one entry list.
int32_t readTextModTableObject(BParModBase& block, const TextPatchAttributeList& list);

} // namespace SER
