#pragma once
// The kind codes the files tab gives its rows: the program's own file kinds
// by the upper-cased extension (and, for WAV, AIFF and TXT, by a look at the
// file's chunks or first bytes), the kinds of items the import library
// recognises by their source-type code, and the row icon of each kind.
//
// Threads: any (the checks read files).

#include "engine/paths/path.h"

#include <cstdint>

namespace browserkinds {

inline constexpr int32_t kNone = 0;
inline constexpr int32_t kWav = 2;
inline constexpr int32_t kSnd = 3;
inline constexpr int32_t kAiff = 4;
inline constexpr int32_t kSd2 = 5;
inline constexpr int32_t kCompressed = 6;
inline constexpr int32_t kForeignItem = 7;
inline constexpr int32_t kLoop = 11;
inline constexpr int32_t kGrid = 12;
inline constexpr int32_t kSlicedWav = 13;
inline constexpr int32_t kSlicedAiff = 14;
inline constexpr int32_t kInstrument = 17;
inline constexpr int32_t kKit1 = 41;
inline constexpr int32_t kKit2 = 44;
inline constexpr int32_t kKit3 = 45;
inline constexpr int32_t kSnapshot = 48;
inline constexpr int32_t kMulti = 51;
inline constexpr int32_t kBank = 54;
inline constexpr int32_t kFolder = 57;
inline constexpr int32_t kHiddenText = 60;
// The row icon of the ".." row.
inline constexpr int32_t kUpRowIcon = 8;

// The kind of a disk file by its extension (and content where it decides);
// kNone for anything else and for TXT files that begin with "vst samples,".
int32_t fileKind(const BPath& path);
// True for the kinds fileKind gives other than kNone.
bool isOwnKind(int32_t kind) noexcept;
// The kind of an item of the given source type.
int32_t kindOfSourceType(int32_t typeCode) noexcept;
int32_t rowIcon(int32_t kind) noexcept;
// Sample kinds 2 .. 8 and the loop kinds 11 .. 14.
inline bool isSampleKind(int32_t kind) noexcept { return (kind >= 2 && kind <= 8) || (kind >= 11 && kind <= 14); }
inline bool isLoopKind(int32_t kind) noexcept { return kind >= 11 && kind <= 14; }

} // namespace browserkinds
