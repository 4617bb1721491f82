#pragma once
// The service engine's own version: the log banner and the HTTP client's
// identification carry it, and product-hint documents bound their products
// by it ("minTorvVersion", "maxTorvVersion").

#include "varave/gp/version_number.h"

namespace QV::Pelvar {

inline qv::commons::VersionNumber serviceEngineVersion() { return qv::commons::VersionNumber(0, 11, 16, 0); }

} // namespace QV::Pelvar
