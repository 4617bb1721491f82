#pragma once
// The mapping editor's operations that work on the zone list alone, apart
// from its forms: the auto-map template (a sample file name cut into
// tokens, tokens read as keys and numbers) and the range operations that
// spread the selected zones over free keys or velocities and resolve
// their overlaps. The panel (map_editor.h) calls them and marks the
// instrument changed; they write through BEngine::setZoneMapValue.
//
// Threads: GUI thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class BEngine;

namespace mapops {

// A template keeps at most this many tokens of this many bytes each: the
// names come from files, and nothing longer is needed to name a key.
inline constexpr int32_t kMaxTokens = 6;
inline constexpr std::size_t kMaxTokenBytes = 127;

// The text without the separators (space, underscore, comma, semicolon,
// hyphen, round brackets, braces, square brackets) at its end.
std::string trimTemplateEnd(std::string_view text);
// A file name without its extension cut at the separators from the right:
// token 0 is the rightmost; at most kMaxTokens, each cut to kMaxTokenBytes.
std::vector<std::string> splitTemplateName(std::string_view stem);
// The key a note name names ("C-2" .. "G8", sharps "C#", flats "Db" or
// German "Cis", any letter case), else the decimal number 0 .. 127, else 0.
int32_t tokenToKey(std::string_view token);
// The decimal number 0 .. 127 the token is, else 0.
int32_t tokenToNumber(std::string_view token);

// Writes a zone's key (or velocity) range so that the engine's clamping of
// low against high never interferes: widened first, then low, then high,
// the last write publishing.
void setZoneKeyRange(BEngine& engine, int32_t address, int32_t zone, int32_t low, int32_t high);
void setZoneVelocityRange(BEngine& engine, int32_t address, int32_t zone, int32_t low, int32_t high);

// The selected zones grow into the free keys (velocities) around them, one
// step per zone per pass (a cycle is a pass down and a pass up), until
// nothing is free or the cycles are done; the instrument is refreshed. The
// root-key variant first shrinks every selected zone to its root key.
inline constexpr int32_t kSpreadCycles = 128;
void autoSpreadKeyRanges(BEngine& engine, int32_t address, int32_t cycles = kSpreadCycles);
void autoSpreadVelocityRanges(BEngine& engine, int32_t address, int32_t cycles = kSpreadCycles);
void autoSpreadRootKeys(BEngine& engine, int32_t address);
// Each selected zone gives way to (or shares with another selected zone)
// the keys (velocities) it overlaps with a zone the map shows: true when an
// overlapping pair was met.
bool resolveKeyOverlaps(BEngine& engine, int32_t address);
bool resolveVelocityOverlaps(BEngine& engine, int32_t address);

} // namespace mapops
