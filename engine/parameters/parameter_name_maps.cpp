/*
 * Builds, publishes and frees the two process-wide name maps and answers lookups in them. Each
 * builder fills a local map and moves it into its global pointer when complete; the second one to
 * finish registers the adapter through which the serialisation reads both. Either destroy function
 * withdraws that adapter before it frees its map. The adapter holds no data of its own and goes
 * through the same lookup functions as other callers.
 */
#include "engine/parameters/parameter_name_maps.h"

#include "engine/parameters/modulation_destinations.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/parameters/script_control_tags.h"
#include "engine/serialisation/engine_services.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <string>

// ---------------------------------------------------------------------------
// ParameterNameMap

void ParameterNameMap::setAlias(const char* name, int32_t tag)
{
    // The map stores the pointer, not the text, so the name must outlive the map, as the literals
    // in kAliases do. For an alias that exists, the first pointer stays as key and just the tag
    // changes.
    if (name)
        aliases_.insert_or_assign(name, tag);
}

void ParameterNameMap::insertOwnedName(std::string name, int32_t tag)
{
    // The string is stored before its pointer is taken. Adding at the end of a deque does not move
    // the elements already there, so earlier pointers stay valid; a vector could move short
    // strings and leave the entries dangling.
    owned_.push_back(std::move(name));
    names.insert(owned_.back().c_str(), tag);
}

int32_t ParameterNameMap::tagFromName(const char* name) const noexcept
{
    if (!name)
        return 0;
    int32_t tag = 0;
    // Main entries are searched first, so an alias cannot hide a real parameter name.
    if (names.find(name, tag))
        return tag;
    const auto it = aliases_.find(name);
    return it == aliases_.end() ? 0 : it->second;
}

const char* ParameterNameMap::nameFromTag(int32_t tag) const noexcept { return names.nameOf(tag); }

// ---------------------------------------------------------------------------
// The process-wide maps

namespace {

std::unique_ptr<ParameterNameMap> gParameterNames;
std::unique_ptr<BNameIdMap> gTargetKeys;

struct Alias {
    const char* name;
    int32_t tag;
};

// Several names may share a tag, as the five "_output" names do with 16. The table works from name
// to tag; looking up 16 does not yield one of these names.
constexpr Alias kAliases[] = {
    {"dist_output", 16},      {"lowfi_output", 16}, {"stereo_output", 16}, {"waveshaper_output", 16},
    {"compressor_output", 16}, {"dl_send", 204},    {"ch_send", 205},      {"fl_send", 206},
    {"ph_send", 207},          {"rv_send", 208},    {"dl_return", 244},    {"ch_return", 244},
    {"fl_return", 244},        {"ph_return", 244},  {"rv_return", 244},
};

struct ScriptControlKind {
    const char* prefix;
    int32_t baseTag;
};

// XY pads have no entry, so no names are generated for their tags.
constexpr ScriptControlKind kScriptControlKinds[] = {
    {"pts_script_knob", kScriptKnobTagBase},
    {"pts_script_slider", kScriptSliderTagBase},
    {"pts_script_switch", kScriptSwitchTagBase},
};

// The serialisation's view of the two maps.
class MapNameTables final : public SER::NameTables {
public:
    std::string parameterName(int32_t id) const override
    {
        // A tag without a name becomes an empty string, because building a std::string from null
        // is undefined.
        const char* name = parameterNameFromTag(id);
        return name ? name : std::string();
    }
    int32_t lookupParameterTag(const std::string& name) const override { return parameterTagFromName(name.c_str()); }
    std::string modTargetName(int32_t id) const override
    {
        const char* key = modulationTargetKey(id);
        return key ? key : std::string();
    }
    void lookupModDestination(const std::string& name, int32_t& id, int32_t& side) const override
    {
        // Starts as true, so side is 1 unless the resolver clears the flag.
        bool normalForm = true;
        resolveModulationTargetKey(name.c_str(), id, normalForm);
        side = normalForm ? 1 : 0;
    }
};

const MapNameTables gNameTables;

// Called at the end of both builders, so the maps may be built in either order and the
// serialisation does not see the adapter with one of them absent.
void registerWhenComplete()
{
    if (gParameterNames && gTargetKeys)
        SER::setNameTables(&gNameTables);
}

// Removes the registration just when it is this adapter, so tables installed by someone else stay.
// A second call does nothing.
void withdraw()
{
    if (SER::nameTables() == &gNameTables)
        SER::setNameTables(nullptr);
}

} // namespace

void buildParameterNameMap()
{
    if (gParameterNames)
        return;
    // Filled locally first: if an allocation throws halfway, the global pointer stays null and a
    // later call can start again.
    auto map = std::make_unique<ParameterNameMap>();
    for (BParTag tag = 0; tag < kParDescriptorCount; ++tag) {
        if (const char* name = describedParameterName(tag))
            insertNameId(map->names, name, tag);
    }
    for (const Alias& alias : kAliases)
        map->setAlias(alias.name, alias.tag);
    // "<prefix>_<slot>_<control>" for every script control: thousands of
    // names at start-up, so written with to_chars rather than a format.
    char name[64];
    // The prefix stays in the buffer while the slot and control digits are rewritten behind it.
    // "pts_script_slider_2_7" gets the slider base plus two slots' worth of controls plus 7. The
    // longest prefix has 17 characters, so even two ten-digit numbers would fit in the 64 bytes.
    for (const ScriptControlKind& kind : kScriptControlKinds) {
        const std::size_t prefixLength = std::strlen(kind.prefix);
        std::memcpy(name, kind.prefix, prefixLength);
        char* const slotAt = name + prefixLength;
        *slotAt = '_';
        for (int32_t slot = 0; slot < kScriptSlotCount; ++slot) {
            char* const controlAt = std::to_chars(slotAt + 1, name + sizeof name, slot).ptr;
            *controlAt = '_';
            for (int32_t control = 0; control < kScriptControlsPerSlot; ++control) {
                // to_chars writes no terminator, so the string is built from the range up to end.
                char* const end = std::to_chars(controlAt + 1, name + sizeof name, control).ptr;
                map->insertOwnedName(std::string(name, end), kind.baseTag + kScriptControlsPerSlot * slot + control);
            }
        }
    }
    gParameterNames = std::move(map);
    registerWhenComplete();
}

void buildModulationTargetKeyMap()
{
    if (gTargetKeys)
        return;
    auto map = std::make_unique<BNameIdMap>();
    int32_t count = 0;
    const ModDestinationNames* names = modDestinationNames(count);
    for (int32_t i = 0; i < count; ++i)
        insertNameId(*map, names[i].key, names[i].id);
    gTargetKeys = std::move(map);
    registerWhenComplete();
}

void destroyParameterNameMap()
{
    // Must come before the reset, or the serialisation would keep using the adapter with this map
    // gone. It ends the service for the other map too, until a builder finds both present again.
    withdraw();
    gParameterNames.reset();
}

void destroyModulationTargetKeyMap()
{
    withdraw();
    gTargetKeys.reset();
}

const ParameterNameMap* parameterNameMap() noexcept { return gParameterNames.get(); }
const BNameIdMap* modulationTargetKeyMap() noexcept { return gTargetKeys.get(); }

int32_t parameterTagFromName(const char* name) noexcept
{
    return gParameterNames ? gParameterNames->tagFromName(name) : 0;
}

const char* parameterNameFromTag(int32_t tag) noexcept
{
    return gParameterNames ? gParameterNames->nameFromTag(tag) : nullptr;
}

int32_t modulationTargetFromKey(const char* key) noexcept { return gTargetKeys ? gTargetKeys->idOf(key) : 0; }
