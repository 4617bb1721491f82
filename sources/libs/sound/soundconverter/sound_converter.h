#pragma once
// The sound attribute converter: the current taxonomy of attribute words and
// the normalisation that brings a sound's attribute set up to it (obsolete
// words dropped, missing first-level words added).
//
// An attribute set is ordered byte-wise and case-sensitively; "Instrument"
// and "Effect" in it mark the sound's kind. Every lookup takes the taxonomy
// version; 3 is the current one and the only one the tables hold. Kind index
// 0 is the instrument kind, 1 the effect kind.
//
// initSoundConverter and exitSoundConverter run on the GUI thread at start-up
// and teardown; in between the tables are only read, so lookups and
// normalisation run on any thread without a lock.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace QV::SND {

using AttributeSet = std::set<std::string>;

inline constexpr int32_t kCurrentTaxonomyVersion = 3;
inline constexpr int32_t kInstrumentKindIndex = 0;
inline constexpr int32_t kEffectKindIndex = 1;
inline constexpr uint32_t kSoundConverterInterfaceVersion = 0x1000000;

// Checks the versions and builds the tables. Each failed check goes to the
// platform error handler with the source "init_soundconverter", which never
// returns (it throws in its throwing mode): already started; the platform
// library's version check (0x2030000, 0xF0002); an interface version other
// than 0x1000000; a build word whose low 16 bits are not 2 or whose high 16
// bits are not 0xF. True whenever it returns.
bool initSoundConverter(uint32_t interfaceVersion, uint32_t buildWord);
// Empties the taxonomy and marks the layer stopped (the obsolete sets and the
// category index stay; a later start enters the same entries again).
void exitSoundConverter();
bool isSoundConverterStarted() noexcept;

// The list of a category, owned by the table; null when the version or the
// kind has no such category (an empty list is a category without values).
const std::vector<std::string>* categoryValues(int32_t version, int32_t kindIndex, const std::string& category);
// True when the category's list holds the value, the instrument kind tried
// before the effect kind.
bool isCategoryValue(int32_t version, const std::string& category, const std::string& value);
// The category under which the value is registered (instrument kind first);
// false and category unchanged when it is in neither kind.
bool categoryOfValue(int32_t version, const std::string& value, std::string& category);
// Erases the kind's obsolete values from the set; false, set unchanged, for a
// version other than 3.
bool removeObsoleteValues(int32_t version, int32_t kindIndex, AttributeSet& attributes);
// Fills target from source in the current taxonomy: obsolete values of the
// kind go (a set with both markers counts as an instrument, one with neither
// keeps them), the genre values go unless "Multitrack" is there, and the Type
// above each SubType value is added. source and target may be one set. 0.
int32_t normalizeAttributeSet(const AttributeSet& source, AttributeSet& target);

// The number of values registered in a kind's category index (tests and
// diagnostics); 0 for a version without tables.
std::size_t categoryIndexSize(int32_t version, int32_t kindIndex);
// The number of obsolete values of a kind; 0 for a version without tables.
std::size_t obsoleteValueCount(int32_t version, int32_t kindIndex);

} // namespace QV::SND
