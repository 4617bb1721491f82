#pragma once
// The parameter name and modulation target key maps for one test's
// lifetime: records name their destinations, as the program stores them.
#include "engine/parameters/parameter_name_maps.h"

struct ParameterNamesScope {
    ParameterNamesScope()
    {
        buildParameterNameMap();
        buildModulationTargetKeyMap();
    }
    ~ParameterNamesScope()
    {
        destroyModulationTargetKeyMap();
        destroyParameterNameMap();
    }
    ParameterNamesScope(const ParameterNamesScope&) = delete;
    ParameterNamesScope& operator=(const ParameterNamesScope&) = delete;
};
