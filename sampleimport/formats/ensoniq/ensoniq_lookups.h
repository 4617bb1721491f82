#pragma once
// Lookups on Ensoniq instrument images (the 512-byte file header, then the
// instrument; ensoniq_disk.h), and the rate table of Ensoniq and E-mu wave
// samples.
//
// Image positions (big-endian numbers; a packed pointer is GetPacked20 of
// the 4 bytes there, relative to the instrument, so plus 512 in the image):
//   556 + 2k   patch-select layer masks, k = 0 .. 3 (bit n: layer n)
//   564        a further layer mask
//   572 + 4m   packed pointer of the key-mode table m (m >= 2)
//   612 + 4n   packed pointer of layer n, n = 0 .. 7
//   644 + 4w   packed pointer of wave sample w's 288-byte header
// Layer at L: signed 16-bit at L + 4 (1600 + 64 × its number), byte 44 the
// key mode, signed 16-bit at L + 46, the key table (the wave sample of key
// k, 0 .. 87) at L + 48 + 2k. Wave header at W: byte 34 (the wave sample
// whose data it plays, 0 for its own), 170 root key, signed 182 fine tune,
// 186 filter mode, 188 and 190 levels, signed 192 .. 198 filter offsets.
//
// Positions that lie outside the image are never read: a layer, header or
// key-mode table that does not fit gives the neutral answer each function
// names.
//
// Threads: stateless; any thread.

#include "sampleimport/support/smart_array.h"

#include <cstdint>

namespace morvex {

inline constexpr int32_t kEnsoniqHeaderBytes = 512;
inline constexpr int32_t kEnsoniqLayers = 8;
inline constexpr int32_t kEnsoniqKeys = 88;
inline constexpr int32_t kEnsoniqWaveHeaderBytes = 288;
inline constexpr int32_t kEnsoniqLayerBytes = 224;

// The image position of a packed pointer's target: GetPacked20 at `at` plus
// 512.
int32_t EnsoniqPointer(const ByteArray& image, int64_t at);

// The rate in kHz of the 101-entry table (6.25, 6.31, 6.38, ... 208, 312,
// then 44.1 and 48): entries 0 .. 98 are 625 / (100 - index) as the
// samplers round them. Callers index it with 100 - the wave sample's rate
// byte: 100 - 0 gives 48, 100 - 1 gives 44.1, 100 - 52 gives 12. An index
// outside 0 .. 100 takes the nearest end.
float LookupEmuFloat(const int32_t& index);

// Whether layer `layer` plays in patch select `select`: `layerPosition`
// receives the layer's image position; false when it is 512 or less or its
// 224 bytes leave the image, when its number field names another layer,
// when its bit is clear in the select's mask, or when it is clear at 564.
// Layers outside 0 .. 7 and selects outside 0 .. 3 give false.
bool IsEnsoniqLayerUsed(const ByteArray& image, int32_t& layerPosition, const int32_t& layer,
    const int32_t& select);

// The next key range of the layer at `layerPosition` from `key` (0 .. 87):
// the first key whose key-table byte b is not 0 and whose wave header lies
// inside the image replaces `key`; `highKey` is the last key of its run.
// With key mode 0 or 1 the run is the keys of equal bytes and the root key
// the header's byte 170; with a key-mode table (mode 2 or more) root key,
// fine tune and the run follow the table's per-key entries. `fineTune` is
// in cents. False when no key is left, `key` is 88 or more, or the layer or
// its key-mode table leave the image.
bool GetEnsoniqKeyRange(const ByteArray& image, const int32_t& layerPosition, int32_t& key, int32_t& highKey,
    int32_t& rootKey, int32_t& fineTune);

// The layer 0 .. 7 whose key table first names wave sample `wave`, 8 when
// none does; 0 (and not enabled) when the wave sample has no header
// pointer. `enabled` is the layer's bit in the mask at 556.
int32_t GetEnsoniqLayerOfWave(const ByteArray& image, const int32_t& wave, bool& enabled);

// Whether the layer at `layerPosition` is the one that plays the data of the
// wave header at `headerPosition`: false when the header plays its own data
// (byte 34 is 0); true when either position is 512 or less, when the layer
// is the one that names the source wave sample, or when the two layers'
// signed 16-bit values at + 46 agree.
bool IsEnsoniqSourceLayer(const ByteArray& image, int32_t layerPosition, int32_t headerPosition);
// The same question as the sample extraction asks it: does the wave only
// play data that another wave provides?
inline bool IsEnsoniqWaveCopy(const ByteArray& image, int32_t layerPosition, int32_t headerPosition)
{
    return IsEnsoniqSourceLayer(image, layerPosition, headerPosition);
}

// The filter of the wave header at `headerPosition` (bytes read as 0 ..
// 127, signed bytes as -128 .. 127). Filter mode (186) below 2: `modeFlag`
// 1, `level` byte 190, offsets the signed bytes 198 and 194. Otherwise
// `modeFlag` 0, `level` the byte a at 188 (a × b / 127 when the byte b at
// 190 is below it), and the offsets the signed bytes 196 and 192, each
// reduced to 127 - a when it and a exceed 127 together, plus the signed
// bytes 198 and 194, clamped to -127 .. 127. Gives 2.
int32_t GetEnsoniqFilterValues(const ByteArray& image, const int32_t& headerPosition, int32_t& level,
    int32_t& modeFlag, int32_t& firstOffset, int32_t& secondOffset);

} // namespace morvex
