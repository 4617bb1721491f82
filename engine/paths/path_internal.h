#pragma once
// Helpers shared by the path sources; not part of the path's interface.

#include "varave/gp/string_utils.h"

#include <cstdint>
#include <string>

class BPath;

namespace bpath_detail {

// System-code-page text to UTF-8 (up to its first zero byte).
std::string fromAnsi(const char* ansi);
inline std::string fromAnsi(const std::string& ansi) { return fromAnsi(ansi.c_str()); }
// UTF-8 to the system code page with "_" for what it lacks.
std::string toAnsi(const std::string& utf8);
// The value of a hex digit in either case; -1 for anything else.
inline int hexValue(char c)
{
    int value = 0;
    return QV::GP::hexDigitValue(c, value) ? value : -1;
}

} // namespace bpath_detail

// The injected services (see the hooks in path.h).
BPath contentLibraryFolder(uint16_t libraryId, int32_t subId);
BPath factoryFolder();
