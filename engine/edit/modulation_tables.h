#pragma once
// The text form of a modulation target's 128-value table, as the group
// router panel saves and loads it: one line per step, the step as three
// digits, " -> ", the value printed with "%.9g", a line feed ("064 -> 0.5").
//
// Threads: pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The longest file an import reads (512 KiB).
inline constexpr size_t kModulationTableFileLimit = 524'288;

struct ModulationTablePair {
    int64_t step = 0;  // as written; only 0 .. 127 name a step
    double value = 0.0;
};

// The 128 lines of a table's text.
std::string formatModulationTable(const float (&values)[128]);

// Reads up to 128 (step, value) pairs from `text`, scanning forward: a step
// is the next run of decimal digits; its value is the next signed decimal
// number after it (digits with an optional point, an optional exponent; a
// '-' is a sign only when a digit or a point and a digit follow, so the
// arrow of a line is no minus). A step without a value ends the scan.
std::vector<ModulationTablePair> parseModulationTable(std::string_view text);
