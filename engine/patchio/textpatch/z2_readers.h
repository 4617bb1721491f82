#pragma once
// The readers of the instrument tree in the key/value text patches: each
// fills one existing engine object from one entry list under the value
// conventions of z2_value_reader.h and answers how many entries it
// recognised. Keys they do not know, and words outside a key's list, are
// skipped; nothing is reported.
//
// Threads: the loading thread, on objects the audio thread cannot reach yet
// (a staged rack) or under the lock the loader holds.

#include "engine/paths/path.h"
#include "engine/serialisation/engine_helpers.h"

#include <cstdint>

class BAutomationObject;
class BBank;
class BDyxMorphGroup;
class BDyxMorphMap;
class BEngine;
class BGroup;
class BLoop;
class BModTarget;
class BOutputConfiguration;
class BParSrcMode;
class BProgram;
class BProgramContainer;
class BZone;
struct BParScript;
struct BParStartCriteria;
struct BVoiceLimit;

namespace SER {

class TextKeyReader;

// readSampleKeys' answer for a sample file that could not be found.
inline constexpr int32_t kSampleFileNotFound = 1;

// The path a stored path text names: a library-rooted path through the
// content library (libraryId, subId), any other made absolute against
// `folder` and normalised. A null or empty text gives the empty path.
BPath resolveStoredPath(const char* stored, const BPath& folder, uint16_t libraryId, int32_t subId);

// The modification time of the file a sample path names, in microseconds
// since 1970 (kNoTime when it cannot be read): a monolith's through the
// program-wide list of container times.
uint64_t sampleFileTime(const BPath& path);
// Whether a file time (microseconds) lies within 7 whole seconds of a
// stored "lastFileModified" (seconds since 1970). Unlike the chunk reader's
// rule, a container shifted by whole hours is a different file.
bool withinSameFileSeconds(uint64_t fileTime, uint64_t storedSeconds);
// For a patch read from inside a monolith (`folder` a folder in it): the
// path a relative stored text names beside the monolith file, where the
// import library keeps the samples. Empty for any other text or folder.
BPath resolveBesideContainer(const char* stored, const BPath& folder);

// --- Instrument, multi and bank --------------------------------------------
// The instrument's settings. The picture path is resolved against the
// instrument's content library or `patchFolder`; without "wallpaperFile" it
// is cleared. "tune" holds octaves from version 0x70 on (clamped to 1/8 .. 8,
// the engine's three octaves either way), the ratio before; "libraryID" is
// recoded digit by digit into hexadecimal nibbles.
int32_t readInstrumentKeys(BProgram& program, const TextPatchAttributeList& list, const BPath& patchFolder);
// The multi's settings: slot channels, solos, mutes, aux sends, the slot
// order (repaired page by page), the save settings. The master volume and
// tune are the program's preferences, whatever the file says.
int32_t readMultiKeys(BBank& rack, const TextPatchAttributeList& list);
// A rack slot's settings, applied once per cleared slot: a slot that is not
// fresh reads nothing and answers the list's size. `outputs` decodes
// "outputMask" into the slot's output strip.
int32_t readBankKeys(BProgramContainer& slot, const BOutputConfiguration& outputs, const TextPatchAttributeList& list);

// --- Group, output bus, output mapping -------------------------------------
// `outputs` (null: none known) decodes "outputMask"; a negative mask gives
// the instrument's output (-1).
int32_t readGroupKeys(BGroup& group, const BOutputConfiguration* outputs, const TextPatchAttributeList& list);
// One strip of the output section; without "name" the name becomes empty.
int32_t readOutputBusKeys(BOutputConfiguration& outputs, int32_t strip, const TextPatchAttributeList& list);
// "physOutMapping_<i>" for the 128 output channels.
int32_t readPhysOutMappingKeys(int32_t (&mapping)[128], const TextPatchAttributeList& list);

// --- Zone, sample, loop, slices, zone envelopes ----------------------------
// The zone's settings, velocity and key ranges clamped into 0..127 (velocity
// from 1), the played range fitted when the zone already holds a sample.
int32_t readZoneKeys(BZone& zone, const TextPatchAttributeList& list);
// The keys both text forms give a zone: key and velocity ranges and fades,
// root key, volume, pan and tune, tested against the entry under the cursor.
void readZoneRangeKeys(TextKeyReader& r, BZone& zone);
// The end of a zone settings read: velocity and key ranges clamped into
// 0..127 (velocity from 1, low at most high), the root key clamped, then
// the read sample start (negative: 0) and end (positive: 0) stored with
// their working copies, fitted to leave at least four frames when the zone
// already holds a sample.
void applyZoneRangesAndEnds(BZone& zone, int32_t start, int32_t end);
// Locates the zone's sample file and loads it through the tree services'
// sample loader, trusting the stored format when the zone is of version
// 0x92 or later, every stored value is valid and the file time lies within
// 7 seconds of "lastFileModified". A file that is not found (even after the
// engine's missing-file resolution, when `engine` is given) keeps the zone
// with its path and stored description and answers 1. Otherwise the
// loader's result (5: the user stopped the load). The zone keeps the loops
// it was read with: a loop of the sample file is not taken over.
int32_t readSampleKeys(BEngine* engine, BProgram& program, int32_t zoneIndex, const TextPatchAttributeList& list,
                       const BPath& patchFolder, bool deferredLoad);
// Mode "until_end" and no cross-fade unless the list says otherwise.
int32_t readLoopKeys(BLoop& loop, const TextPatchAttributeList& list);
// 0, changing nothing, for a zone without a sample.
int32_t readSliceKeys(BZone& zone, const TextPatchAttributeList& list);
// 0, changing nothing, for a zone without a sample. Point indices from
// 32,000 on (the most an envelope holds) and below 0 are ignored.
int32_t readZoneEnvelopeKeys(BZone& zone, const TextPatchAttributeList& list);
// What a zone needs once all its objects were read: its slices rebuilt and
// its played range and loops fitted to its sample (nothing without a sample
// or without a length). The loader calls it when the zone block closes,
// because the sample arrives after the zone's settings.
void finishTextZone(BZone& zone);

// --- Script, source mode, start criterion, voice group, automation ---------
int32_t readScriptKeys(BParScript& slot, const TextPatchAttributeList& list);
int32_t readSourceKeys(BParSrcMode& source, const TextPatchAttributeList& list);
int32_t readStartCriterionKeys(BParStartCriteria& criterion, const TextPatchAttributeList& list);
int32_t readVoiceGroupKeys(BVoiceLimit& voiceGroup, const TextPatchAttributeList& list);
// `address` and `group` (-1 outside a group) name the assignment's owner.
int32_t readAutomationKeys(BAutomationObject& entry, int32_t address, int32_t group,
                           const TextPatchAttributeList& list);

// The value table of one modulation row ("t<n>" entries, n held in
// 0..127; gaps between two given entries filled by linear interpolation;
// "tableActive", true when absent). A list without table entries changes
// nothing. Answers the entries read.
// The older text form reads the same entries with `keepTable` (the table,
// an existing one or a new one in its reset state, keeps its values where
// no entry is given), `dropOutOfRange` (an
// index outside 0..127 is ignored instead of held) and no "tableActive".
struct ModTableKeyRules {
    bool keepTable = false;
    bool dropOutOfRange = false;
    bool activeKey = true;
};
int32_t readModTableKeys(BModTarget& row, const TextPatchAttributeList& list, const ModTableKeyRules& rules = {});

// --- Morph layers and maps --------------------------------------------------
int32_t readMorphGroupKeys(BDyxMorphGroup& layer, const TextPatchAttributeList& list);
int32_t readMorphMapKeys(BDyxMorphMap& map, const TextPatchAttributeList& list);

} // namespace SER
