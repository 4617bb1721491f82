#pragma once
// The title of each kind of conversion, which the session hands to the
// program's title callback: "Akai Program Conversion", "SFZ Conversion", ...
//
// Threads: stateless; any thread.

#include <cstdint>
#include <string>

namespace morvex {

// The title of the conversion of a source of type `typeCode`. The source
// path is read only for type 29 (a bulk source on a drive), whose title
// follows the drive's device type: the integer of the path's root masked
// with 0xFC0 and divided by 64 when the root is a number, else the device
// type read from the drive; 13 gives "Kurzweil Bulk Conversion", 15 "Mac HFS
// Conversion", anything else "Bulk Conversion" (reported to AssertFailed). A
// code no rule knows gives "Unspecified Conversion" (reported).
std::u16string ConversionTitle(int32_t typeCode, const std::u16string& source);

} // namespace morvex
