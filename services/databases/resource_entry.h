#pragma once
// A resource of a product (a content item of a library) as the registry's
// resource cache knows it: its version, the vendor and name that key it, and
// its type.

#include "varave/gp/version_number.h"

#include <string>

namespace QV::Pelvar {

struct ResourceEntry {
    qv::commons::VersionNumber version;
    std::string vendor;
    std::string name;
    std::string type;
};

} // namespace QV::Pelvar
