#pragma once
// What the product database asks of the resource manager when a monolith
// file adds its product: register the resources the file holds. The resource
// manager implements it; tests count the calls.

#include "varave/gp/file_name.h"

#include <cstdint>

namespace QV::Pelvar {

class MonolithResourceScanner {
public:
    virtual ~MonolithResourceScanner() = default;
    // 0 when the file's resources were registered; the product database
    // goes on whatever it answers.
    virtual std::uint32_t scanMonolith(const GP::FileName& file) = 0;
};

} // namespace QV::Pelvar
