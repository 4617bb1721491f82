#pragma once
// Morph layers and maps as the morph dialogs' tests write them.

#include "engine/serialisation/blocks/morph_blocks.h"

#include <algorithm>
#include <string>
#include <vector>

namespace morphtest {

inline BDyxMorphGroup layer(int32_t id, const char* name)
{
    BDyxMorphGroup made;
    made.id = id;
    made.name = name;
    return made;
}

// A map of the type whose first slots hold `layers`, the rest empty.
inline BDyxMorphMap map(int32_t id, int32_t type, const std::vector<int32_t>& layers, const char* name = "m")
{
    BDyxMorphMap made;
    made.id = id;
    made.type = type;
    made.name = name;
    std::fill(std::begin(made.groupIds), std::end(made.groupIds), -1);
    std::copy(layers.begin(), layers.end(), made.groupIds);
    return made;
}

// The opener's copies of an instrument's layers and maps.
struct Copies {
    std::vector<BDyxMorphGroup> layers{layer(0, "soft"), layer(1, "mid"), layer(2, "hard")};
    std::vector<BDyxMorphMap> maps;
};

} // namespace morphtest
