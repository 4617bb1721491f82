#pragma once
// The two process-wide name maps through which stored files name parameter
// tags and modulation destinations, so that files do not depend on the
// numbering:
// - the parameter name map: parameter name <-> tag, with alias names (found
//   by name only, never returned as a tag's name) and the generated names of
//   the script controls (knobs, sliders and switches of script slots 0..4);
// - the target-key map: target key <-> modulation destination id.
//
// The application's start builds both, the parameter name map first, before
// any instrument is loaded; its exit destroys them in the reverse order.
// Once both exist they serve the object serialisation's name tables
// (SER::setNameTables); they are withdrawn from it before either is
// destroyed.
//
// Threads: built and destroyed on the GUI thread while no engine thread
// runs; in between only read, without locks, from any thread. The lookups
// answer 0 or null while a map is not built.

#include "engine/parameters/name_id_map.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

class ParameterNameMap {
public:
    BNameIdMap names;

    // Sets an alias name for a tag; an existing alias takes the new tag.
    void setAlias(const char* name, int32_t tag);
    // Keeps a copy of the name for the map's lifetime and inserts an entry
    // that points at it (nothing is inserted when name or tag exists).
    void insertOwnedName(std::string name, int32_t tag);

    // The main entry's tag, else the alias's, else 0.
    int32_t tagFromName(const char* name) const noexcept;
    // The main entry's name, null when the tag has none.
    const char* nameFromTag(int32_t tag) const noexcept;

    std::size_t aliasCount() const noexcept { return aliases_.size(); }

private:
    std::map<const char*, int32_t, BNameIdMap::NameLess> aliases_;
    std::deque<std::string> owned_;
};

inline void insertOwnedName(ParameterNameMap& map, std::string name, int32_t tag)
{
    map.insertOwnedName(std::move(name), tag);
}

// Creates and fills the parameter name map: the described tags' names in
// tag order, then the aliases, then the script-control names kind by kind,
// slot by slot, control by control. Does nothing when it exists.
void buildParameterNameMap();
// Creates and fills the target-key map. Does nothing when it exists.
void buildModulationTargetKeyMap();
// Withdraw the maps from the serialisation, free them and leave null.
void destroyParameterNameMap();
void destroyModulationTargetKeyMap();

// The maps, null while not built.
const ParameterNameMap* parameterNameMap() noexcept;
const BNameIdMap* modulationTargetKeyMap() noexcept;

// The tag of a parameter name (main entries, then aliases); 0 when unknown,
// empty or null.
int32_t parameterTagFromName(const char* name) noexcept;
// The parameter name of a tag; null for tags without a main entry.
const char* parameterNameFromTag(int32_t tag) noexcept;
// The destination id of a target key; 0 when unknown (the legacy keys are
// resolveModulationTargetKey's, modulation_destinations.h).
int32_t modulationTargetFromKey(const char* key) noexcept;

