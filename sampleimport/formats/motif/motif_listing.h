#pragma once
// The Motif module's listing: voice and "all" files of the W family
// (".w2v", ".w2a", ".w7v", ".w7a", their sample data in a wave file beside
// them) and of the X family (".x0v", ".x0a", ".x3v", ".x3a"), shown level by
// level: categories, then the voices, drum voices and waveforms of a
// category, the waveforms of a voice and the key banks (samples) of a
// waveform or drum voice. The conversion walks the same levels.
//
// Request and entry fields: `part`, `volume`, `offset` and `size` are the
// four locator words, `reference` the source's path, `hasContent` and
// `isContainer` the two flag bytes. Per code:
//   W file (279, 376, 426, 427) -> 310 "Voices", 311 "Drums", 313
//     "Waveforms" (offset: the data block); never 312 "Favorites".
//   310 / 311 -> 314 voices / 315 drum voices: "USR<bank>(<letter><nn>) :
//     <name>", volume the slot's index word, offset the voice data, size the
//     slot's entry count. Slots whose name holds "Init V" / "Init Dr" are
//     empty; a voice none of whose switched-on elements plays a user
//     waveform is not shown.
//   313 -> 317 waveforms "<nnn> <name>", offset 16 x position.
//   314 -> 317 the waveform of each switched-on element (part: element +
//     voice position x 128, volume the waveform number).
//   315 / 317 -> 470 key banks "Sample <nnn>; <key>-<key> <vel>-<vel>"
//     (offset: the key-bank header in the wave file; a stereo pair counts
//     once, volume 2 for it under 317).
//   X file (421, 422, 507, 508) -> 442..445 / 497..500 (all files start
//     with "Performances"; volume the data block, offset the entry block).
//   Categories -> 446/501 performances, 447/502 voices, 448/503 drum
//     voices, 449/504 waveforms; entries whose shown name holds
//     "Initialized" are skipped.
//   447/502 -> 449/504 waveforms; 448/503 and 449/504 -> 450/505 key banks.
//
// Every number is big-endian except the X key-bank count and records
// (little-endian). Counts, lengths and positions read from a file are
// bounded by the bytes read: a walk ends where it would leave them. A
// waveform number beyond the file's waveform count is skipped. Failed
// checks go to AssertFailed (source "Import_Motif") and the listing goes
// on; it never fails as a whole.
//
// Threads: stateless; the session's thread.

#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/smart_array.h"
#include "sampleimport/support/source_listing.h"

#include <cstdint>
#include <string>

namespace morvex {

// The listing entry (import module contract): the entries below `request`;
// with a stop byte set (null reads as 0), at most one.
SamplerObjectList SubDirs_Motif(const CSamplerObject& request, const uint8_t* stopFlag);
// The same for the source listing's Motif route (279, 310 to 317).
SamplerObjectList ListMotif(const ListingCall& call);

// Whether a file of a W- or X-family code holds something convertible: a
// W file's wave file exists and is larger than 24,000 bytes; an X file has
// a waveform with a usable key bank. Any other code: reported, false.
bool ValidMotifFile(const std::u16string& path, int32_t code);
// For 446..450 and 501..505: whether waveform n of the X-family image has a
// key bank that is usable (record byte 6 is 0 and its format below 3). True
// for every other code.
bool ValidMotifWave(const ByteArray& image, int32_t n, int32_t code);
// Whether the voice whose data start at `position` plays a convertible user
// waveform (codes 314, 376, 447, 448, 502, 503; false for any other).
bool MotifVoiceUsesUserWave(const ByteArray& image, int32_t position, int32_t code);
// The X-family waveform count: the word in front of waveform 0's data.
int32_t GetXSWaveCount(const ByteArray& image);

// The wave file of a W-family source: the path without its extension, ".W3"
// (W2) or ".W8" (W7) and the upper-cased last character of the extension
// (the file layer finds it in any case).
std::u16string MotifWaveFilePath(const std::u16string& source);

// Element layout of a W-family voice, by the source's extension: W2 voices
// have their elements from 257, 152 bytes apart, W7 voices from 312, 159
// apart. Any other extension is reported and read as W2.
struct MotifElementLayout {
    int32_t first = 257;
    int32_t stride = 152;
    bool w7 = false;
};
MotifElementLayout MotifLayoutOf(const std::u16string& path);

} // namespace morvex
