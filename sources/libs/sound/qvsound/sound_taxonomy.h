#pragma once
// The fixed vocabulary that classifies sounds: Types, the SubTypes of each
// Type, and Modes; one table for instruments, one for effects.
//
// Every lookup takes a kind word: bit 0 selects the instrument table, bit 1
// the effect table (a sound-info record's taxonomyKind: 1 instrument, 2
// effect). Texts compare byte for byte: case-sensitive, no trimming.
//
// The tables are built once, by whichever thread looks up first (the build
// is guarded, so concurrent first lookups are safe), and only read after.

#include <cstdint>
#include <string>
#include <vector>

namespace QV::SOUND {

// The table indices: 0 stays empty.
constexpr uint32_t kTaxonomyInstrument = 1;
constexpr uint32_t kTaxonomyEffect = 2;

// The validity tests consult one table only: the instrument table when bit 0
// is set, else the effect table when bit 1 is set; with neither bit, false.
// True when the text is in that table's "Type", "SubType" or "Mode" list.
bool isValidType(int32_t kind, const std::string& text);
bool isValidSubType(int32_t kind, const std::string& text);
bool isValidMode(int32_t kind, const std::string& text);

// Walks the instrument table when bit 0 is set, then the effect table when
// bit 1 is set; in each, the Types in ascending byte order. The first Type
// whose SubType list holds subType is stored in type and the answer is true;
// otherwise false and type is unchanged. A Type without SubTypes is never
// the answer.
bool findTypeOfSubType(int32_t kind, const std::string& subType, std::string& type);

// A table's list by key: "Type", "SubType" (every Type's SubTypes in Type
// order), "Mode", or a Type's name (its SubTypes, empty for a Type without
// any). Null for index 0, an index above 2 or a key the table lacks.
const std::vector<std::string>* soundTaxonomyList(uint32_t table, const std::string& key);

} // namespace QV::SOUND
