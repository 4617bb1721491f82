#pragma once
// Akai MPC programs written from their byte layouts, for the MPC tests and
// the fuzz seeds: the older layout (kind 7, version 0 .. 3: 128 slots of 17
// bytes from 2, the program name at 2,690, pad records at 2,752, values at
// 4,288, 64 bytes at 4,544) and the 7/4 layout (a count at 2 and 17-byte
// names from 4, the program name behind them). Plain bytes only.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace morvex::test {

using MpcBytes = std::vector<uint8_t>;

inline void mpcText(MpcBytes& out, std::size_t at, const std::string& text, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        out[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

struct MpcOldProgram {
    int version = 1;
    std::map<int, std::string> slots; // slot number -> sample name
    std::string name = "PROGRAM";
    std::map<int, uint8_t> padSlots; // pad record -> its first byte (the slot)
};

// 4,608 bytes; every byte the upgrade copies as it is carries its own
// offset's low byte, so that a test sees where it went.
inline MpcBytes mpcOldProgram(const MpcOldProgram& spec)
{
    MpcBytes out(4608, 0);
    out[0] = 7;
    out[1] = static_cast<uint8_t>(spec.version);
    for (const auto& [slot, name] : spec.slots) {
        const std::size_t at = 2 + 17 * static_cast<std::size_t>(slot);
        mpcText(out, at, name, 16);
        out[at + 16] = 0;
    }
    mpcText(out, 2690, spec.name, 16);
    for (std::size_t i = 2707; i < 2716; ++i)
        out[i] = static_cast<uint8_t>(i);
    for (std::size_t m = 0; m < 64; ++m) {
        const std::size_t at = 2752 + 24 * m;
        for (std::size_t i = 0; i < 24; ++i)
            out[at + i] = static_cast<uint8_t>(at + i);
        const auto slot = spec.padSlots.find(static_cast<int>(m));
        out[at] = slot != spec.padSlots.end() ? slot->second : 0xFF;
    }
    for (std::size_t i = 4288; i < 4608; ++i)
        out[i] = static_cast<uint8_t>(i);
    return out;
}

// A 7/4 program naming `names` (the first slot is not left empty here).
inline MpcBytes mpcProgram(const std::vector<std::string>& names, const std::string& name = "PROGRAM")
{
    MpcBytes out(6 + 17 * names.size() + 16 + 2284, 0);
    out[0] = 7;
    out[1] = 4;
    out[2] = static_cast<uint8_t>(names.size());
    out[3] = static_cast<uint8_t>(names.size() >> 8);
    for (std::size_t k = 0; k < names.size(); ++k)
        mpcText(out, 4 + 17 * k, names[k], 16);
    mpcText(out, 6 + 17 * names.size(), name, 16);
    return out;
}

} // namespace morvex::test
