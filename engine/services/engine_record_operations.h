#pragma once
// Small record operations that editing, reading and saving call: moving a
// marker of a marker list, and storing a text together with its MD5 digest.
//
// Threads: the caller's thread, under the engine or slot lock the caller
// holds.

#include <cstdint>
#include <vector>

class BSliceList;
class BString;

// Markers closer together than this are pulled apart.
constexpr int32_t kMinimumMarkerDistance = 32;

// Moves marker `index` of `list` to `position`: at least 32 frames after the
// previous marker; without `shiftFollowing`, at most 32 frames before the
// next one (the last marker has none); with it, every later marker moves by
// the same amount. The list is then marked changed. An index outside the
// list does nothing.
void moveMarker(BSliceList& list, int32_t index, int32_t position, bool shiftFollowing) noexcept;

// Stores `value` in `text`; `digest` becomes the MD5 of its bytes (16
// bytes), or empty for an empty text. Throws std::bad_alloc.
void setTextWithDigest(BString& text, std::vector<uint8_t>& digest, const char* value);
