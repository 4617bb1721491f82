/*
 * Turns the processor's flag words into the space-separated group names numpy uses. processorFlags
 * takes the raw text from /proc/cpuinfo; numpyAvx512Groups splits such text into words and tests
 * the groups from the smallest up, each larger one starting from the result of those below it.
 * Neither keeps state, so the grouping can be checked with made-up flags.
 */
#include "numpy_features.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>

namespace zt {

std::string numpyAvx512Groups(const std::string& cpuFlags)
{
    std::set<std::string> flags;
    std::istringstream words(cpuFlags);
    for (std::string word; words >> word;)
        flags.insert(word);
    const auto all = [&flags](std::initializer_list<const char*> names) {
        return std::all_of(names.begin(), names.end(), [&flags](const char* n) { return flags.count(n) != 0; });
    };
    // Each group as numpy detects it: the processor has every feature of it.
    const bool f = all({"avx512f"});
    const bool cd = f && all({"avx512cd"});
    const bool skx = cd && all({"avx512bw", "avx512dq", "avx512vl"});
    const bool clx = skx && all({"avx512_vnni"});
    const bool cnl = skx && all({"avx512ifma", "avx512vbmi"});
    // clx and cnl are separate branches above skx, and a processor may have either alone; icl
    // needs both besides its own three flags.
    const bool icl = clx && cnl && all({"avx512_vbmi2", "avx512_bitalg", "avx512_vpopcntdq"});
    const std::array<std::pair<bool, const char*>, 6> groups{{{f, "AVX512F"},
                                                             {cd, "AVX512CD"},
                                                             {skx, "AVX512_SKX"},
                                                             {clx, "AVX512_CLX"},
                                                             {cnl, "AVX512_CNL"},
                                                             {icl, "AVX512_ICL"}}};
    std::string names;
    // The array's order is the order of the names, with a space before each but the first.
    for (const auto& [has, name] : groups)
        if (has)
            names += (names.empty() ? "" : " ") + std::string(name);
    return names;
}

std::string processorFlags()
{
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string label = line.substr(0, colon);
        // Padding between label and colon would defeat the comparison below. For a blank label
        // npos + 1 wraps to 0, which erases it all.
        label.erase(label.find_last_not_of(" \t") + 1);
        if (label == "flags")
            return line.substr(colon + 1);
    }
    return {};
}

} // namespace zt
