#pragma once
// The format-B readers below the zone: a group's internal modulators and
// external sources with their targets and step tables, its source mode and
// start criteria, an instrument's voice groups and the automation
// assignments. Each walks its entry list under the value conventions of
// z2_value_reader.h and answers the entries it recognised; versions come
// from the object headers. Indices that come from the text (target numbers,
// step indices, object indices) never address past their tables: out of
// range they are ignored.
//
// Threads: the loading thread, on a staged rack or under the loader's lock.

#include "engine/serialisation/engine_helpers.h"

#include <cstdint>

class BAutomationObject;
class BGroup;
class BParArp;
class BParEnv;
class BParEnvF;
class BParExternalMod;
class BParGlide;
class BParInternalMod;
class BParLFO;
class BParModBase;
class BParSrcMode;
struct BParStartCriteria;
struct BVoiceLimit;

namespace SER {

// --- Modulators ---------------------------------------------------------------
// Slot 0..15 of the group (others: nothing), taken from the pool when empty,
// reset and read. 0 when the slot cannot be had.
int32_t readPatchInternalMod(BGroup& group, const TextPatchAttributeList& list, int32_t slot, const char* classWord,
                             const char* typeWord, uint16_t modulatorVersion, uint16_t partVersion);
int32_t readPatchInternalModKeys(BParInternalMod& block, const TextPatchAttributeList& list, const char* classWord,
                                 const char* typeWord, uint16_t modulatorVersion, uint16_t partVersion);
// Slot 0..31 of the group, as above.
int32_t readPatchExternalMod(BGroup& group, const TextPatchAttributeList& list, int32_t slot, uint16_t version);
int32_t readPatchExternalModKeys(BParExternalMod& block, const TextPatchAttributeList& list, uint16_t version);
// "target", "intensity", "slotIdx", "targetModIdx" for target 0 and the
// numbered families "target_<n>" ... (prefixes without regard to case),
// n in 0..15; the count becomes 1 + the highest numbered target found, or 1.
int32_t readPatchModTargets(BParModBase& block, const TextPatchAttributeList& list);

int32_t readPatchLfo(BParLFO& lfo, const TextPatchAttributeList& list, const char* typeWord);
int32_t readPatchEnvelope(BParEnv& envelope, const TextPatchAttributeList& list, const char* typeWord);
int32_t readPatchStepMod(BParArp& stepModulator, const TextPatchAttributeList& list, const char* typeWord,
                         uint16_t partVersion);
int32_t readPatchEnvFollower(BParEnvF& follower, const TextPatchAttributeList& list);
int32_t readPatchGlide(BParGlide& glide, const TextPatchAttributeList& list, const char* typeWord);

// The step table of the first target of modulator `slotNumber` (0..15 the
// internal ones, 16 and up external source number - 16); nothing when that
// modulator is missing, or is an internal one without a type or without a
// destination. Bipolar sources (pitch bend, key position, random bipolar)
// have their table moved from -1..1 into 0..1.
int32_t readPatchModTable(BGroup& group, const TextPatchAttributeList& list, int32_t slotNumber, uint16_t version);

// --- Group settings, voice groups and automation --------------------------------
// `sampleRate` converts grain lengths of versions below 0.60 from frames; a
// rate of 0 (an engine not yet started) counts as 44,100.
int32_t readPatchSourceMode(BParSrcMode& source, const TextPatchAttributeList& list, uint16_t version,
                            float sampleRate);
int32_t readPatchStartCriterion(BParStartCriteria& criterion, const TextPatchAttributeList& list, uint16_t version);
int32_t readPatchVoiceGroup(BVoiceLimit& voiceGroup, const TextPatchAttributeList& list, uint16_t instrumentVersion);
// `group` -1 at instrument level; `address` the instrument's.
int32_t readPatchAutomation(BAutomationObject& entry, const TextPatchAttributeList& list, uint16_t version,
                            int32_t group, int32_t address);

} // namespace SER
