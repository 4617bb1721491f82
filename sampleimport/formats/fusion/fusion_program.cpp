/*
 * Turns a program header into the byte position of an oscillator block, and a file's path into the
 * paths of its volume's six folders. The two jobs share no state. The block search adds up the
 * sizes of the tables in front of the blocks, in one way for the fixed old layout and in another
 * for headers that state their own sizes, then lets the four-letter kind decide how the blocks
 * follow one another. The folder search tries the text of the path first and looks at the disk
 * only after that.
 */
#include "sampleimport/formats/fusion/fusion_program.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/support/text_lists.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace morvex {

namespace {

constexpr const char* kFusionSource = "Alesis";
constexpr int32_t kMostVariableRecords = 32;

int64_t fusionTwo(const ByteArray& bytes, int64_t at) { return GetTwoIntelSigned(bytes, at); }

} // namespace

int32_t FindFusionOscLoc(const ByteArray& program, const int32_t& index)
{
    const int64_t size = static_cast<int64_t>(program.size());
    const int64_t format = fusionTwo(program, 8);
    const int64_t headerWords = fusionTwo(program, 10);
    const int32_t variable = GetIntelBytes(program, 53, 1);
    if (variable > kMostVariableRecords) {
        AssertFailed(kFusionSource, "FindFusionOscLoc", __LINE__);
        return 0;
    }
    const int64_t g = fusionTwo(program, 22);
    const int64_t h = fusionTwo(program, 24);
    int64_t area = 0;
    int64_t block = 0;
    if (format == 0 && headerWords <= 0) {
        // Fixed sizes; the second and third tables hold one record more
        // than the highest index the first table's kind-7 and kind-8
        // records name.
        constexpr int64_t kStart = 52;
        const int64_t first = std::max<int64_t>(fusionTwo(program, 48), 0);
        int64_t second = 0;
        int64_t third = 0;
        for (int64_t r = 0; r < first && kStart + 108 * r < size; ++r) {
            const int64_t record = kStart + 108 * r;
            const int64_t kind = GetFourIntel(program, record);
            const int64_t number = GetFourIntel(program, record + 4);
            if (kind == 7)
                second = std::max(second, number + 1);
            else if (kind == 8)
                third = std::max(third, number + 1);
        }
        // The stated count enters the sum in full, even where the walk above ended early at the
        // end of the bytes. Records of kinds 7, 7 and 8 with numbers 0, 2 and 0 give 52 + 324 + 3
        // × 40 + 36 + 8 = 540.
        area = kStart + first * 108 + second * 40 + third * 36 + 8;
        block = 96;
    } else {
        const int64_t start = 8 + 4 * headerWords;
        area = start + std::max<int64_t>(fusionTwo(program, 34), 0) * 4 * fusionTwo(program, 16)
            + std::max<int64_t>(fusionTwo(program, 36), 0) * 4 * fusionTwo(program, 18)
            + std::max<int64_t>(fusionTwo(program, 38), 0) * 4 * fusionTwo(program, 20);
        for (int32_t v = 0; v < variable; ++v) {
            // The count is read 4 bytes into the record, so 8 bytes must be present. Stopping
            // keeps the position reached so far, even one past the end.
            if (area < 0 || area + 8 > size) {
                AssertFailed(kFusionSource, "FindFusionOscLoc", __LINE__);
                break;
            }
            // A record takes 12 bytes and 8 more per unit of its count: a count of 3 gives 36.
            area += 12 + 8 * static_cast<int64_t>(GetFourIntel(program, area + 4));
        }
        block = std::max<int64_t>(4 * fusionTwo(program, 32), 104);
    }
    const std::u16string kind = GetStringFromByteArray(program, 12, 4);
    int64_t at = 0;
    if (kind == u"murd") {
        at = area + static_cast<int64_t>(index) * block;
    } else if (kind == u"pmas") {
        // Blocks 2 and 3 lie behind a gap of g + h words after block 1, and index 4 names the
        // start of that gap. With g 3 and h 5 the gap is 32 bytes.
        if (index == 0 || index == 1)
            at = area + index * block;
        else if (index == 2 || index == 3)
            at = area + index * block + 4 * g + 4 * h;
        else if (index == 4)
            at = area + 2 * block;
        else {
            AssertFailed(kFusionSource, "FindFusionOscLoc", __LINE__);
            at = area;
        }
    } else {
        AssertFailed(kFusionSource, "FindFusionOscLoc", __LINE__);
        return 0;
    }
    // The 64-bit sum is held to the 32-bit range instead of wrapping, so the answer can lie past
    // the end of the program.
    return static_cast<int32_t>(std::clamp<int64_t>(at, INT32_MIN, INT32_MAX));
}

void GetFusionPaths(const std::u16string& path, std::u16string& programs, std::u16string& multisamples,
                    std::u16string& samples, std::u16string& mixes, std::u16string& songs,
                    std::u16string& patterns)
{
    std::vector<std::u16string> names;
    SplitBarList(u"Programs|Multisamples|Samples|Mixes|Songs|Patterns", names);
    std::u16string root;
    // InStr counts from 1 and gives 0 for no match. A match at 10 in D:\Fusion\Volume1\Programs
    // keeps 17 characters, D:\Fusion\Volume1.
    const int32_t volume = InStr(LCaseStr(path), u"\\volume");
    if (volume > 0) {
        root = LeftStr(path, volume + 7);
    } else {
        const std::u16string candidate = (IsFolder(path) ? AddPathSeparator(path) : GetFolderPart(path)) + u"Volume";
        root = candidate;
        if (!FileExists(candidate)) {
            // Up from the path to the parent of a folder named like one of
            // the six; a root without a parent ends the walk.
            std::u16string current = path;
            for (;;) {
                const std::u16string component = GetFileNamePart(current);
                const std::u16string parent = RemovePathSeparator(GetFolderPart(current));
                if (parent.empty() || parent == current)
                    break;
                // Unlike the volume search above, this comparison is exact in letter case. It
                // starts with the last component of the path itself.
                if (std::find(names.begin(), names.end(), component) != names.end()) {
                    root = parent;
                    break;
                }
                current = parent;
            }
        }
    }
    const std::u16string base = AddPathSeparator(root);
    // Paired with the names by position, so the order here must be that of the list above.
    std::u16string* outputs[] = { &programs, &multisamples, &samples, &mixes, &songs, &patterns };
    for (std::size_t k = 0; k < names.size() && k < 6; ++k)
        *outputs[k] = base + names[k];
}

} // namespace morvex
