#pragma once
// The patch files the writer stores: a 170-byte (generation-2) patch header
// followed by the document compressed as one zlib stream (level 1), the
// form in which the program reads its compressed files. The byte-order
// swap and the checksum of the header are the rules both sides share
// (sampleimport/abi/patch_header_rules.h).
//
// Results: 0 done; 3 a missing argument, a kind or an id that does not
// exist; 6 a header whose second magic (offset 10) is wrong in both byte
// orders; 7 compressing or writing failed; 8 a text that was cut.
//
// Threads: any thread; no state is shared between calls.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

constexpr std::size_t kPatchHeaderSize = 170;

namespace PatchResult {
constexpr int32_t kOk = 0;
constexpr int32_t kBadArgument = 3;
constexpr int32_t kWrongMarker = 6;
constexpr int32_t kNotWritten = 7;
constexpr int32_t kTextCut = 8;
} // namespace PatchResult

// Header kinds of InitPatchHeader and the file kind each stores at 14.
namespace PatchHeaderKind {
constexpr int32_t kInstrument = 1; // file kind 1
constexpr int32_t kMulti = 2;      // file kind 0
constexpr int32_t kBank = 3;       // file kind 2
} // namespace PatchHeaderKind

// Fills the 170 bytes with the defaults of a new header of `kind` (1 to 5):
// the magics, version 0x0100, the file kind, application version
// 0x02000909, creator "Z3PL", the creation time (seconds since 1970) and
// 0x02000000 at 46; every other byte 0.
int32_t InitPatchHeader(uint8_t* header, int32_t kind);

// Stores `value` in the field of `id` (1 to 10 and 13 to 19; id 1 also
// clears the build word at 166). A header in the other byte order is
// changed in that order. From application version 0x0201090C the checksum
// at 162 is recomputed.
int32_t SetPatchHeaderValue(uint8_t* header, int32_t id, uint32_t value);

// Text 1 (8 bytes at 58) or text 2 (85 bytes at 69): the field is cleared,
// then at most its width of `text` copied (8 when cut). The checksum rule
// of SetPatchHeaderValue applies.
int32_t SetPatchHeaderText(uint8_t* header, int32_t id, const char* text);

// Sets the 32-bit field at 42 to 1, which marks the header of a monolith;
// the checksum rule of SetPatchHeaderValue applies.
int32_t MarkPatchHeaderMonolith(uint8_t* header);

// The bytes of a patch file: compresses `count` bytes of `data`, stores the
// compressed size at 4 and the checksum at 162 of `header`, and gives the
// header followed by the compressed bytes in `file`.
int32_t PackPatchFile(uint8_t* header, const uint8_t* data, std::size_t count, std::vector<uint8_t>& file);

// Compresses `count` bytes of `data`, stores the compressed size at 4 and
// the header checksum at 162 of `header`, and makes `path` hold the header
// followed by the compressed bytes. The file is written beside the target
// and renamed over it: on failure an older file stays as it was.
int32_t WritePatchFile(const std::u16string& path, uint8_t* header, const uint8_t* data, std::size_t count);

} // namespace morvex
