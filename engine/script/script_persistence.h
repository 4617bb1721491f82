#pragma once
// The text forms of persistent script values: the stored real form, the
// conversions back, and the application of one stored line ("name values")
// to the variable it names. The lines themselves are built by
// ScriptProcessor::collectPersistentValues.
//
// Threads: the conversions are pure; applying a line runs on the thread
// that runs the slot's init callback (or restores its values) and
// allocates only what a text value needs.

#include <cstdint>
#include <string>

class ScriptProcessor;

namespace ScriptPersistence {

// A real in its stored form: "nan" / "-nan", "inf" / "-inf", else "%.17g".
std::string formatReal(double value);
// The stored text of a real back to the double: an optional sign, then
// "nan", "nan(...)", "inf" or "infinity" in any case, or one whole decimal
// number in the "C" locale. False (value untouched) for anything else and
// for a text ending in "e", "E", "+" or "-".
bool parseReal(const char* text, double& value) noexcept;
// The C runtime's decimal reading: blanks skipped, a sign, digits up to
// the first other character (none: 0), held to the signed 32-bit range.
int32_t parseInt(const char* text) noexcept;

// Applies one stored line to the processor's variable of that name (letter
// case ignored, references followed); a line for no user variable, or for a
// kind that keeps nothing, changes nothing.
void applyLine(ScriptProcessor& processor, const char* line);

} // namespace ScriptPersistence
