#pragma once
// A sound's metadata as the program edits it: names, bank path, category
// tree, modes, properties, tempo, resource figures and the hidden fields that
// travel as properties in the flat form (sound_info_record.h).
//
// All sorted containers order their keys by unsigned byte comparison, which
// std::string's operator< is. A record belongs to one thread at a time.

#include "varave/gp/version_number.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace QV::SOUND {

// soundType values the program gives its file kinds; others mean none.
enum SoundType : int32_t {
    kSoundTypeMulti = 5,
    kSoundTypeBank = 6,
    kSoundTypeInstrument = 7,
    kSoundTypeGroup = 8,
    kSoundTypePreset = 9,
};

// deviceTypeFlags bits.
constexpr uint32_t kDeviceInstrument = 1;
constexpr uint32_t kDeviceEffect = 2;

// The taxonomy kind of device-type flags: 1 with bit 0, else 2 with bit 1,
// else 0.
int32_t taxonomyKindOf(uint32_t deviceTypeFlags);
// tempo x 10 rounded to the nearest integer, ties to even; 0 for a negative
// or NaN tempo, the largest value for one too large.
uint32_t tempoTenthsOf(float tempo);

class SoundInfoData {
public:
    using Categories = std::map<std::string, std::map<std::string, std::set<std::string>>>;

    // Cleared at once.
    SoundInfoData() { clear(); }

    // Every field back to the values noted below; then taxonomyKind from
    // deviceTypeFlags and tempoTenths from tempo (both 0).
    void clear();

    // True and a copy of item `index` when it exists; otherwise false and
    // text untouched.
    bool bankPathItem(std::size_t index, std::string& text) const;
    // Empties bankPath, then copies at most the first three items, stopping
    // at the first empty one.
    void setBankPath(const std::vector<std::string>& path);
    // Stores the flags and sets taxonomyKind from them.
    void setDeviceTypeFlags(uint32_t flags);
    // Adds a module name to the module set; an empty name is ignored.
    void addModule(const std::string& module);

    std::string name, author, vendor, comment;
    std::vector<std::string> bankPath; // at most three items
    std::set<std::string> unparsedAttributes; // attribute texts kept as found
    Categories categories; // Type -> SubType -> third-level entries
    std::set<std::string> modes;
    // The modules the sound belongs to (the engine adds its instrument's).
    std::set<std::string> modules;
    std::map<std::string, std::string> properties; // user-visible
    std::map<std::string, std::string> unparsedProperties; // kept as found
    uint32_t deviceTypeFlags = 0; // kDeviceInstrument, kDeviceEffect
    int32_t soundType = 0; // SoundType, other values none
    float tempo = 0.0f; // exact tempo
    int32_t color = 0;
    uint64_t visibility = 0;
    // The sound layer version that last wrote the item; raised on every
    // write. verm: at least verl's first three parts after a write.
    qv::commons::VersionNumber verl;
    qv::commons::VersionNumber verm;
    std::string icon;
    uint32_t majorVersion = 1;
    uint32_t minorVersion = 0;
    int32_t taxonomyKind = 0; // derived from deviceTypeFlags
    int32_t numInputs = -1; // -1: not set
    int32_t numOutputs = -1;
    uint32_t tempoTenths = 0; // tempo x 10, rounded half to even
    uint32_t cpuUsage = 0;
    uint32_t memUsage = 0;
    uint32_t loadTime = 0;
};

} // namespace QV::SOUND
