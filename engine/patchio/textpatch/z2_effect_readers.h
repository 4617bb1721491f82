#pragma once
// The readers of effect slots in the key/value text patches: one effect
// object is the slot's own entry list (the keys every kind shares) and one
// typed sub-list, whose code is the sub-list kind (25 .. 46, Z2ItemType) and
// which chooses the slot's effect type and the part of BParFX it fills.
// Values follow the conventions of z2_value_reader.h; a key a list does not
// give leaves its member as it was (the slot's reset value, or for an output
// bus's slot, which is not reset, its current one). Nothing is refused or
// reported here: whether an effect type may stay in its chain is the
// builder's decision, taken on the type these readers leave.
//
// Older versions are converted while reading: decibel values that were
// stored as linear gains (equaliser bands below 0.80, compressor threshold
// below 0.70, limiter input gain below 0.60, surround LFE volume below 0.70)
// become 6/ln 2 times their logarithm; a gain of 0 or below, which has no
// logarithm, becomes the parameter's lowest value. Counts into the panner's
// fixed tables outside 0 .. 16 keep the member, and the cabinet type is held
// to the cabinets there are, as the binary chunk readers do.
//
// Threads: the loading thread, on blocks the audio thread does not read
// (a staged rack, a temporary block, or under the loader's lock).

#include "engine/paths/path.h"
#include "engine/serialisation/engine_helpers.h"

#include <cstdint>

class BParFX;
class BParFXFilter;
class BParFXDYX;
class BParFXCompressor;
class BParFXLimiter;
class BParFXGainer;
class BParFXInverter;
class BParFXSendLevels;
class BParFXStereoSpread;
class BParFXDelay;
class BParFXChorus;
class BParFXFlanger;
class BParFXPhaser;
class BParFXReverb;
class BParFXRotator;
class BParFXIRC;
class BParFXCabinet;
class BParFXDistortion;
class BParFXLoFi;
class BParFXShaper;
class BParFXZeduzuvi;
class BParFXTwang;
class BParFXSurroundPanner;

namespace SER {

class TextKeyReader;

// The effect type (BParFX::Type) a typed sub-list kind stands for; 0 for a
// code outside 25 .. 46.
int32_t effectTypeOfTextKind(int32_t kind) noexcept;

// Fills an effect slot: "routersOpen", "classID", "bypass", "outLevel",
// "outLevelDry", "sendFXOutPartition" and "version" from `list`; then, when
// `subList` is given and its code is a known kind, the slot's type becomes
// that kind's effect type and the kind's reader fills its part from
// `subList` (a missing sub-list or an unknown kind leaves the type and every
// part as they were). `patchFolder` and `libraryId` complete a convolution's
// impulse-response reference (readTextConvolution). Answers the entries
// consumed from both lists.
int32_t readTextEffect(BParFX& slot, const TextPatchAttributeList& list, const TextPatchAttributeList* subList,
                       const BPath& patchFolder, int32_t libraryId);

// --- Filters and equalisers ---------------------------------------------------
// "type" is a filter word ("lp2pole", "eq3band", ...; an unknown word leaves
// the type); the cutoff, resonance, the three bands and the 3x2 versatile
// values. An equaliser below version 0.80 converts its three band gains.
int32_t readTextFilter(BParFXFilter& part, const TextPatchAttributeList& list);
// The filter's values under the cursor (cutoff, resonance, the bands, the
// versatile filter's), which the generation-1 text names alike.
void readTextFilterValues(TextKeyReader& reader, BParFXFilter& part);
int32_t readTextMorphFilter(BParFXDYX& part, const TextPatchAttributeList& list);

// --- Dynamics, gain and routing -------------------------------------------------
int32_t readTextCompressor(BParFXCompressor& part, const TextPatchAttributeList& list);
int32_t readTextLimiter(BParFXLimiter& part, const TextPatchAttributeList& list);
int32_t readTextGainer(BParFXGainer& part, const TextPatchAttributeList& list);
int32_t readTextInverter(BParFXInverter& part, const TextPatchAttributeList& list);
int32_t readTextSendLevels(BParFXSendLevels& part, const TextPatchAttributeList& list);
int32_t readTextStereoSpread(BParFXStereoSpread& part, const TextPatchAttributeList& list);

// --- Time-based and modulation effects -----------------------------------------
int32_t readTextDelay(BParFXDelay& part, const TextPatchAttributeList& list);
int32_t readTextChorus(BParFXChorus& part, const TextPatchAttributeList& list);
int32_t readTextFlanger(BParFXFlanger& part, const TextPatchAttributeList& list);
int32_t readTextPhaser(BParFXPhaser& part, const TextPatchAttributeList& list);
int32_t readTextReverb(BParFXReverb& part, const TextPatchAttributeList& list);
int32_t readTextRotator(BParFXRotator& part, const TextPatchAttributeList& list);
// "irFile" is a stored path text: a library-rooted one is rebased onto the
// content library `libraryId`, a factory-rooted one onto the program's
// common-files folder, any other made absolute against `patchFolder` and
// normalised (up-references removed). A result that names no file (a
// folder, or nothing) leaves the path empty. Whether the file exists is not
// tested here. The block size is held to 0 .. 1024 (a negative one is 256
// below version 0.70, else 0); without "bypassLatencyCompensation" that
// flag is set from version 0.60 on.
int32_t readTextConvolution(BParFXIRC& part, const TextPatchAttributeList& list, const BPath& patchFolder,
                            int32_t libraryId);

// --- Amplifier, distortion and lo-fi ----------------------------------------------
// "cabinetType" is held to the cabinets there are (0 .. 10).
int32_t readTextCabinet(BParFXCabinet& part, const TextPatchAttributeList& list);
int32_t readTextDistortion(BParFXDistortion& part, const TextPatchAttributeList& list);
int32_t readTextLoFi(BParFXLoFi& part, const TextPatchAttributeList& list);
int32_t readTextShaper(BParFXShaper& part, const TextPatchAttributeList& list);
int32_t readTextZeduzuvi(BParFXZeduzuvi& part, const TextPatchAttributeList& list);
// Ends monophonic unless the list says "polyphonic" "yes".
int32_t readTextTwang(BParFXTwang& part, const TextPatchAttributeList& list);

// --- Surround panner --------------------------------------------------------------
// Speakers "spk_NN_x/_y/_flags/_role" and sources "src_NN_..." (NN 00 .. 15;
// flags and role write the same byte, the later entry wins), the counts
// (outside 0 .. 16 ignored) and the settings; a "presetSpeakerSetup" the
// speaker catalogue knows then replaces the speakers and their count.
int32_t readTextSurroundPanner(BParFXSurroundPanner& part, const TextPatchAttributeList& list);

// --- Conversions the readers share ------------------------------------------------
// 6 / ln 2: the single-precision factor of the older dynamics and panner
// values, and the equaliser's double one.
inline constexpr float kDecibelsPerNeperF = 8.65617f;
inline constexpr double kDecibelsPerNeper = 8.65617024533378;
// A linear gain of an older version as decibels: ln(gain) × the factor,
// in single precision (f32 factor) or double (the equaliser's). A gain of 0
// or below (or not a number) becomes the lowest physical value of parameter
// `tag` (par_descriptor.h) instead of -inf or NaN.
float decibelsFromTextGain(float gain, int32_t tag, bool doublePrecision) noexcept;

} // namespace SER
