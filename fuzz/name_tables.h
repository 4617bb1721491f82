#pragma once
// A few parameter and modulation-target names, so that the name-coded
// fields of the stored blocks resolve to ids as they do in the program.

#include "engine/serialisation/engine_services.h"

#include <string>

namespace fuzz {

class NameTables : public SER::NameTables {
public:
    std::string parameterName(int32_t id) const override { return id == 1 ? "Volume" : id == 2 ? "Pan" : ""; }
    int32_t lookupParameterTag(const std::string& name) const override
    {
        return name == "Volume" ? 1 : name == "Pan" ? 2 : 0;
    }
    std::string modTargetName(int32_t id) const override
    {
        return id == 18 ? "Cutoff" : id == 21 ? "Volume" : id == 23 ? "Pitch" : "";
    }
    void lookupModDestination(const std::string& name, int32_t& id, int32_t& side) const override
    {
        id = name == "Cutoff" ? 18 : name == "Volume" ? 21 : name == "Pitch" ? 23 : 0;
        side = name == "Pitch" ? 1 : 0;
    }
};

} // namespace fuzz
