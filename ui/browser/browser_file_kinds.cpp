/*
 * Turns files and source-type codes into the kind numbers of the browser's rows, and those numbers
 * into icons. fileKind goes by extension and looks into the file only where the extension leaves
 * the kind open; kindOfSourceType searches a table of number ranges. The functions share no
 * changing state, only the kind codes that rowIcon and isOwnKind take.
 */
#include "ui/browser/browser_file_kinds.h"

#include "engine/files/file_type_detection.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace browserkinds {

int32_t fileKind(const BPath& path)
{
    // Checked first, so the content checks below run only on paths that passed as files.
    if (path.isEmpty() || !path.isFile() || path.hasImplementation())
        return kNone;
    const std::string ext = path.extensionUpper();
    // A WAV with a slice chunk gives 13, one without gives 2.
    if (ext == "WAV")
        return hasSliceChunk(path) ? kSlicedWav : kWav;
    if (ext == "AIF" || ext == "AIFF")
        return hasTransientChunk(path) ? kSlicedAiff : kAiff;
    if (ext == "TXT")
        return isOldSampleFile(path) ? kNone : kHiddenText;
    // Built once, on the first call that gets this far. The keys must be upper case, as the
    // extension is upper-cased before the comparison.
    static const std::array<std::pair<const char*, int32_t>, 14> table = {{
        {"SND", kSnd}, {"SD2", kSd2}, {"QCW", kCompressed}, {"REX", kLoop}, {"RCY", kLoop}, {"RX2", kLoop},
        {"ZGR", kGrid}, {"ZQI", kInstrument}, {"ZQSN", kSnapshot}, {"ZQM", kMulti}, {"ZQB", kBank},
        {"TQK1", kKit1}, {"TQK2", kKit2}, {"TQK3", kKit3},
    }};
    for (const auto& [extension, kind] : table)
        if (ext == extension)
            return kind;
    return kNone;
}

// Repeats by hand the kinds fileKind can return, so a kind added there needs a case here too.
bool isOwnKind(int32_t kind) noexcept
{
    switch (kind) {
    case kWav: case kSnd: case kAiff: case kSd2: case kCompressed: case kLoop: case kGrid: case kSlicedWav:
    case kSlicedAiff: case kInstrument: case kKit1: case kKit2: case kKit3: case kSnapshot: case kMulti:
    case kBank: case kHiddenText:
        return true;
    default:
        return false;
    }
}

int32_t kindOfSourceType(int32_t t) noexcept
{
    struct Range {
        int32_t first;
        int32_t last;
        int32_t kind;
    };
    // Both ends of a range belong to it, and the first match wins. Type 34 lies in 32 .. 35 and
    // gives 19; type 36 lies in none and gives 42. Types 29 and 304 give 57, the folder kind, and
    // so get the folder icon.
    static constexpr Range ranges[] = {
        {0, 0, 0}, {81, 81, 7}, {198, 199, 7}, {201, 201, 7}, {218, 218, 7}, {226, 226, 7}, {245, 245, 7},
        {10, 10, 19}, {32, 35, 19}, {38, 38, 19}, {207, 208, 19}, {223, 224, 19}, {232, 233, 19},
        {9, 9, 20}, {11, 11, 20}, {40, 45, 20}, {47, 48, 20}, {209, 210, 20}, {222, 222, 20}, {276, 277, 20},
        {14, 14, 21}, {26, 26, 21}, {60, 63, 21}, {65, 69, 21}, {211, 211, 21}, {264, 265, 21},
        {30, 30, 22}, {192, 197, 22}, {220, 220, 22},
        {227, 227, 23}, {345, 345, 24}, {285, 285, 25}, {200, 200, 26}, {259, 259, 26},
        {202, 202, 27}, {242, 242, 27}, {281, 281, 28}, {206, 206, 29}, {243, 244, 29},
        {212, 212, 30}, {241, 241, 30}, {291, 298, 31}, {278, 278, 32},
        {270, 270, 33}, {275, 275, 33}, {290, 290, 33}, {351, 351, 33},
        {221, 221, 34}, {267, 269, 35}, {8, 8, 36}, {239, 239, 36}, {326, 326, 36},
        {235, 236, 37}, {279, 280, 37}, {361, 363, 37},
        {225, 225, 39}, {251, 251, 40}, {263, 263, 41}, {29, 29, 57}, {304, 304, 57},
    };
    for (const Range& r : ranges)
        if (t >= r.first && t <= r.last)
            return r.kind;
    return 42;
}

int32_t rowIcon(int32_t kind) noexcept
{
    // Plain samples share icon 0. Kinds without a case of their own, such as the loop kinds 11 ..
    // 14 and the kits, end at 9.
    if (kind >= 2 && kind <= 6)
        return 0;
    switch (kind) {
    case kForeignItem: return 4;
    case kInstrument: return 1;
    case kSnapshot: return 16;
    case kMulti: return 2;
    case kBank: return 5;
    case kFolder: return 6;
    default: return 9;
    }
}

} // namespace browserkinds
