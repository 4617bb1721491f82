/*
 * Reads Fantom data that is already in memory, working out every position from the bytes on each
 * call. The table functions go from a directory field to a table and from there to an entry; the
 * entry's position is then the base for reading its bit fields and packed names. Byte order and
 * directory places both hang on the file id, so the readers ask IsSVD4 before they fetch a number.
 * Apart from that path, the sample chunk reader fills a CWAVFileInfo and is hooked into the sample
 * readers by a static initializer at the end. Failures are reported and mostly answered with 0.
 */
#include "sampleimport/formats/roland/fantom_files.h"

#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <array>

namespace morvex {
namespace {

constexpr const char* kFantomSource = "basFantom";

// One row of the parameter table. Rows must stay in ascending id order, because GetFantomParam
// finds them by binary search and would miss an id that is out of place. Starts count from the
// base the caller passes, so ids may share bits: 1 and 50 both start at bit 0.
struct FantomField {
    int16_t id;
    // Bit 0 is the highest bit of the base's first byte, so start 14 means byte 1, the bit worth
    // 2.
    int16_t start;
    int8_t width;
};

// Id, start bit, width. Id 130 is kept as the machine's table has it: a
// field of width 0, so it reads 0.
constexpr FantomField kFantomFields[] = {
    {1, 0, 4}, {2, 4, 2}, {3, 6, 4}, {4, 10, 2}, {5, 12, 2}, {6, 14, 1}, {7, 15, 7}, {8, 22, 7}, {9, 29, 7},
    {10, 36, 7}, {11, 43, 7}, {12, 50, 7}, {13, 57, 7}, {14, 64, 7}, {15, 71, 1}, {16, 72, 7}, {17, 79, 7},
    {18, 86, 7}, {19, 93, 7}, {20, 100, 7}, {21, 107, 7}, {22, 114, 7}, {23, 121, 7}, {24, 128, 1}, {25, 129, 7},
    {26, 136, 7}, {27, 143, 7}, {28, 150, 7}, {29, 157, 7}, {30, 164, 7}, {31, 171, 7}, {32, 178, 7},
    {33, 185, 1}, {34, 186, 7}, {35, 193, 7}, {36, 200, 7}, {38, 214, 7}, {39, 221, 7}, {40, 228, 7},
    {41, 235, 7}, {50, 0, 7}, {51, 7, 7}, {52, 14, 7}, {53, 21, 5}, {54, 26, 7}, {55, 33, 5}, {56, 38, 6},
    {57, 44, 7}, {58, 51, 1}, {59, 52, 2}, {60, 54, 8}, {61, 62, 7}, {62, 69, 7}, {63, 76, 7}, {64, 83, 7},
    {66, 97, 4}, {67, 101, 1}, {68, 102, 1}, {69, 103, 1}, {70, 104, 1}, {71, 105, 1}, {72, 138, 2},
    {73, 140, 16}, {74, 156, 16}, {75, 172, 16}, {76, 193, 5}, {77, 198, 1}, {78, 199, 6}, {79, 205, 5},
    {80, 210, 7}, {81, 217, 7}, {82, 224, 7}, {83, 231, 5}, {84, 236, 7}, {85, 243, 7}, {86, 250, 7},
    {87, 257, 7}, {88, 264, 7}, {89, 271, 7}, {90, 278, 7}, {91, 285, 7}, {92, 292, 7}, {93, 299, 3},
    {94, 302, 7}, {95, 309, 6}, {96, 315, 3}, {97, 318, 7}, {98, 325, 7}, {99, 332, 7}, {100, 339, 7},
    {101, 346, 3}, {102, 349, 7}, {103, 356, 7}, {104, 363, 7}, {105, 370, 5}, {106, 375, 7}, {107, 382, 7},
    {108, 389, 7}, {109, 396, 7}, {110, 403, 7}, {111, 410, 7}, {112, 417, 7}, {113, 424, 7}, {114, 431, 7},
    {115, 438, 5}, {116, 443, 7}, {117, 450, 2}, {118, 452, 3}, {119, 455, 7}, {120, 462, 7}, {121, 469, 7},
    {122, 476, 5}, {123, 481, 7}, {124, 488, 7}, {125, 495, 7}, {126, 502, 7}, {127, 509, 7}, {128, 516, 7},
    {129, 523, 7}, {130, 12, 0}, {133, 188, 2}, {134, 190, 16}, {135, 206, 16}, {136, 222, 16}, {137, 187, 1},
    {138, 249, 7}, {139, 256, 7}, {140, 263, 7}, {141, 273, 7}, {142, 280, 7}, {143, 287, 7}, {144, 294, 7},
    {145, 301, 7}, {146, 270, 1}, {147, 271, 2}, {148, 248, 1}, {149, 240, 1}, {150, 241, 2}, {151, 243, 5},
    {152, 309, 2}, {153, 311, 16}, {154, 327, 16}, {155, 343, 16}, {156, 308, 1}, {157, 370, 7}, {158, 377, 7},
    {159, 384, 7}, {160, 394, 7}, {161, 401, 7}, {162, 408, 7}, {163, 415, 7}, {164, 422, 7}, {165, 391, 1},
    {166, 392, 2}, {167, 369, 1}, {168, 361, 1}, {169, 362, 2}, {170, 364, 5}, {171, 430, 2}, {172, 432, 16},
    {173, 448, 16}, {174, 464, 16}, {175, 429, 1}, {176, 491, 7}, {177, 498, 7}, {178, 505, 7}, {179, 515, 7},
    {180, 522, 7}, {181, 529, 7}, {182, 536, 7}, {183, 543, 7}, {184, 512, 1}, {185, 513, 2}, {186, 490, 1},
    {187, 482, 1}, {188, 483, 2}, {189, 485, 5}, {190, 551, 2}, {191, 553, 16}, {192, 569, 16}, {193, 585, 16},
    {194, 550, 1}, {195, 612, 7}, {196, 619, 7}, {197, 626, 7}, {198, 636, 7}, {199, 643, 7}, {200, 650, 7},
    {201, 657, 7}, {202, 664, 7}, {203, 633, 1}, {204, 634, 2}, {205, 611, 1}, {206, 603, 1}, {207, 604, 2},
    {208, 606, 5}, {209, 825, 7}, {210, 832, 7}, {211, 839, 7}, {212, 846, 7}, {213, 853, 7}, {214, 860, 7},
    {215, 867, 7}, {216, 874, 7}, {217, 881, 7}, {218, 888, 3}, {219, 891, 7}, {220, 898, 7}, {221, 905, 7},
    {223, 912, 7}, {225, 926, 7}, {226, 933, 7}, {227, 940, 7}, {228, 947, 7}, {229, 954, 7}, {230, 961, 1},
    {231, 962, 7}, {232, 97, 7}, {233, 84, 7}, {234, 209, 7}, {235, 216, 6}, {236, 222, 7}, {237, 229, 6},
    {238, 235, 7}, {239, 242, 6}, {240, 248, 7}, {241, 255, 6}, {242, 261, 7}, {243, 268, 7}, {244, 275, 6},
    {245, 281, 7}, {246, 288, 6}, {247, 294, 7}, {248, 301, 6}, {249, 307, 7}, {250, 314, 6}, {251, 320, 7},
    {252, 327, 7}, {253, 334, 6}, {254, 340, 7}, {255, 347, 6}, {256, 353, 7}, {257, 360, 6}, {258, 366, 7},
    {259, 373, 6}, {260, 379, 7}, {261, 386, 7}, {262, 393, 6}, {263, 399, 7}, {264, 406, 6}, {265, 412, 7},
    {266, 419, 6}, {267, 425, 7}, {268, 432, 6}, {269, 438, 7}, {270, 106, 2}, {271, 108, 2}, {272, 110, 2},
    {273, 112, 2}, {274, 114, 2}, {275, 116, 2}, {276, 118, 2}, {277, 120, 2}, {278, 122, 2}, {279, 124, 2},
    {280, 126, 2}, {281, 128, 2}, {282, 130, 2}, {283, 132, 2}, {284, 134, 2}, {285, 136, 2}, {286, 530, 4},
    {287, 534, 8}, {288, 542, 3}, {289, 545, 7}, {290, 552, 7}, {291, 559, 5}, {292, 564, 2}, {293, 566, 7},
    {294, 573, 1}, {295, 574, 7}, {296, 581, 7}, {297, 588, 7}, {298, 595, 7}, {299, 602, 4}, {300, 606, 8},
    {301, 614, 3}, {302, 617, 7}, {303, 624, 7}, {304, 631, 5}, {305, 636, 2}, {306, 638, 7}, {307, 645, 1},
    {308, 646, 7}, {309, 653, 7}, {310, 660, 7}, {311, 667, 7}, {312, 238, 2}, {313, 359, 2}, {314, 480, 2},
    {315, 601, 2}, {316, 85, 5}, {317, 176, 6}, {318, 92, 7}, {319, 99, 7}, {320, 106, 1}, {321, 121, 3},
    {322, 107, 7}, {323, 114, 7}, {324, 126, 7}, {325, 157, 7}, {326, 164, 7}, {327, 171, 7}, {328, 178, 7},
    {329, 185, 7}, {330, 196, 1}, {331, 133, 1}, {332, 134, 1}, {333, 135, 1}, {334, 136, 1}, {335, 137, 1},
    {336, 138, 1}, {337, 139, 1}, {338, 140, 7}, {339, 197, 6}, {340, 203, 6}, {341, 111, 5}, {342, 123, 6},
    {343, 129, 7}, {344, 137, 7}, {345, 144, 7}, {346, 151, 7}, {347, 158, 7}, {348, 165, 7}, {349, 156, 1},
    {350, 671, 5}, {351, 676, 7}, {352, 683, 7}, {353, 690, 7}, {354, 697, 7}, {355, 704, 7}, {356, 711, 7},
    {357, 718, 7}, {358, 725, 7}, {359, 732, 7}, {360, 739, 7}, {361, 746, 7}, {362, 753, 7}, {363, 760, 3},
    {364, 763, 7}, {365, 770, 3}, {366, 773, 7}, {367, 780, 7}, {368, 787, 7}, {369, 794, 7}, {370, 801, 3},
    {371, 804, 7}, {373, 91, 1}, {377, 4, 2}, {378, 1, 6}, {379, 9, 4}, {380, 15, 5}, {381, 31, 4}, {382, 39, 3},
    {383, 47, 2}, {384, 55, 1}, {385, 58, 0}, {386, 58, 2}, {387, 61, 4}, {388, 66, 1}, {389, 72, 3},
    {390, 79, 3}, {392, 87, 2}, {393, 183, 0}, {394, 103, 0}, {395, 183, 7}, {396, 191, 6}, {397, 199, 5},
    {398, 99, 7}, {399, 111, 2}, {400, 119, 1}, {401, 127, 0}, {402, 137, 5}, {403, 143, 6}, {404, 151, 5},
    {405, 159, 4}, {406, 164, 3}, {407, 162, 7}, {408, 207, 4}, {409, 215, 3}, {410, 215, 2}, {411, 223, 1},
    {412, 231, 0}, {413, 239, 7}, {414, 247, 6}, {415, 255, 5}, {416, 263, 4}, {417, 271, 3}, {418, 279, 2},
    {419, 287, 1}, {420, 1, 5}, {421, 65, 0}, {422, 65, 1}, {423, 65, 2}, {424, 65, 3}, {425, 65, 4},
    {426, 65, 6}, {427, 65, 7}, {428, 73, 1}, {429, 73, 2}, {430, 73, 3}, {431, 127, 7}, {432, 135, 6},
    {433, 7, 5}, {434, 19, 7}, {435, 31, 2}, {436, 39, 1}, {437, 47, 0}, {438, 55, 1}, {439, 58, 5},
    {440, 58, 7}, {441, 69, 1}, {442, 66, 6}, {443, 80, 1}, {444, 79, 1}, {445, 87, 0}, {446, 87, 7},
    {447, 95, 6}, {448, 103, 5}, {449, 111, 4}, {450, 119, 3}, {451, 127, 2}, {452, 131, 1}, {453, 135, 4},
    {454, 143, 3}, {455, 151, 2}, {456, 153, 1}, {457, 175, 0}, {458, 175, 7}, {459, 183, 6}, {460, 187, 5},
    {461, 193, 0}, {462, 199, 7}, {463, 207, 6}, {464, 215, 5}, {465, 223, 4}, {466, 231, 3}, {467, 239, 2},
    {468, 247, 1}, {469, 255, 0}, {470, 255, 7}, {471, 263, 6}, {472, 271, 5}, {473, 279, 4}, {474, 281, 3},
    {475, 281, 4}, {476, 281, 5}, {477, 281, 6}, {478, 281, 7}, {479, 289, 0}, {480, 311, 1}, {481, 311, 7},
    {482, 324, 2}, {701, 190, 1}, {702, 191, 2},
};

// True when `count` bytes from `position` lie in the file. The sign tests come first, so that the
// cast never turns a negative number into a huge one. In a 16-byte file, 4 bytes from 12 are
// inside and 4 bytes from 13 are not; 0 bytes from 16 still are.
bool inside(const ByteArray& file, int64_t position, int64_t count)
{
    return position >= 0 && count >= 0 && static_cast<uint64_t>(position + count) <= file.size();
}

// A 32-bit value of the file in its byte order; 0, reported, when not all
// four bytes are there.
int64_t fantomFour(const ByteArray& file, int64_t position, bool svd4)
{
    if (!inside(file, position, 4)) {
        AssertFailed(kFantomSource, "GetFantomFour", __LINE__);
        return 0;
    }
    // Made unsigned before it widens, so a value with its top bit set stays a large positive
    // number that the range tests can turn down, instead of a negative position.
    return static_cast<uint32_t>(svd4 ? GetFourIntel(file, position) : GetFourMotorola(file, position));
}

// The order matters: tablePosition uses the value as an index into its two lists, so a new or
// moved enumerator needs the same change in both.
enum class FantomTable { set, patch, rhythm, multisample };

// Gives where a table starts. The directory entry is taken by its fixed place and not by its name,
// unlike in GetFantomChunkLoc.
int64_t tablePosition(const ByteArray& file, FantomTable table)
{
    const bool svd4 = IsSVD4(file);
    // Each number is 24 + 16k for directory entry k, in enumerator order: entry 13 gives 24 + 208
    // = 232, and entry 15 in the older layout gives 264.
    static constexpr int64_t kSvd4Fields[] = { 40, 56, 72, 232 };
    static constexpr int64_t kOlderFields[] = { 24, 40, 56, 264 };
    const auto index = static_cast<size_t>(table);
    return fantomFour(file, svd4 ? kSvd4Fields[index] : kOlderFields[index], svd4);
}

// Bytes per entry, the second number of the table's head.
int32_t tableSize(const ByteArray& file, FantomTable table)
{
    return static_cast<int32_t>(fantomFour(file, tablePosition(file, table) + 4, IsSVD4(file)));
}

// Entries in the table, the first number of its head; valid indexes for tableEntry run from 0 to
// one less.
int32_t tableCount(const ByteArray& file, FantomTable table)
{
    return static_cast<int32_t>(fantomFour(file, tablePosition(file, table), IsSVD4(file)));
}

// Position of entry n, or 0 with a report. An entry that is found lies at 16 or later, since the
// table's 16-byte head precedes it, so 0 cannot be mistaken for a real position.
int32_t tableEntry(const ByteArray& file, FantomTable table, int32_t n)
{
    const bool svd4 = IsSVD4(file);
    const int64_t at = tablePosition(file, table);
    const int64_t count = fantomFour(file, at, svd4);
    const int64_t size = fantomFour(file, at + 4, svd4);
    // Worked out in 64 bits, because n * size can exceed 32. For a table at 4,096 with 200-byte
    // entries, entry 3 is at 4096 + 16 + 600 = 4712.
    const int64_t position = at + 16 + int64_t { n } * size;
    // The whole entry has to be in the file, not just its first byte. The INT32_MAX test protects
    // the narrowing cast in the return.
    if (n < 0 || n >= count || !inside(file, position, size) || position > INT32_MAX) {
        AssertFailed(kFantomSource, "GetFantomEntryLoc", __LINE__);
        return 0;
    }
    return static_cast<int32_t>(position);
}

} // namespace

// Steps through the directory until the name matches, an entry begins with 0 or the bytes run out.
// A chunk whose stored location is 0 looks the same to the caller as a missing one, except that
// only the missing one is reported here.
int32_t GetFantomChunkLoc(const ByteArray& file, const std::u16string& name)
{
    const bool svd4 = IsSVD4(file);
    for (int64_t position = 16;;) {
        // Asking for all 16 bytes also covers the location at +8 to +11, so the read below stays
        // inside.
        if (!inside(file, position, 16))
            break;
        if (GetStringFromByteArray(file, position, 4) == name)
            return static_cast<int32_t>(fantomFour(file, position + 8, svd4));
        position += 16;
        // One byte is enough to recognise the end; the test at the top of the loop checks the rest
        // of the entry.
        if (!inside(file, position, 1) || file[static_cast<uint64_t>(position)] == 0)
            break;
    }
    // Both breaks lead here, so a name that is not found is reported as well.
    AssertFailed(kFantomSource, "GetFantomChunkLoc", __LINE__);
    return 0;
}

// Takes the name, the four points, the root key and the loop mode from fixed places in the chunk.
// The caller must set info.sampleRate beforehand, because the points are scaled with it.
void GetFantomWAVInfo(const ByteArray& file, int64_t position, CWAVFileInfo& info)
{
    // The farthest byte used is the root key at +197, hence 198.
    if (!inside(file, position, 198))
        AssertFailed(kFantomSource, "GetFantomWAVInfo", __LINE__);
    info.name = TrimControlChars(GetStringFromByteArray(file, position + 20, 16, 1, false, true));
    // Little-endian here whatever the file id says, so fantomFour is not used.
    const int32_t points[4] = { GetFourIntel(file, position + 36), GetFourIntel(file, position + 40),
        GetFourIntel(file, position + 44), GetFourIntel(file, position + 48) };
    // Starts as a plain copy, which is what remains when there is no rate to scale by.
    int32_t scaled[4] = { points[0], points[1], points[2], points[3] };
    if (info.sampleRate == 0) {
        AssertFailed(kFantomSource, "GetFantomWAVInfo", __LINE__);
    } else {
        // Equals rate / 44100: at 22,050 the factor is 0.5 and a stored point of 1,000 becomes
        // 500; at 44,100 it is 1.
        const float factor = 1.0f / (44100.0f / static_cast<float>(info.sampleRate));
        for (int i = 0; i < 4; ++i)
            scaled[i] = FloatToInt(static_cast<float>(points[i]) * factor);
    }
    info.sampleStart = scaled[0];
    info.loopStart = scaled[1];
    info.loopEnd = scaled[2];
    info.sampleEnd = scaled[3];
    info.rootKey = file[static_cast<uint64_t>(position + 197)];
    struct Loop {
        int32_t count, mode, flag;
    };
    // Indexed by the chunk's mode byte. The test below must match the number of rows, as it is
    // what keeps the index in range.
    static constexpr Loop kLoops[] = { { 1, 2, 1 }, { 0, 1, 0 }, { 1, 8, 1 }, { 0, 7, 0 } };
    const uint8_t mode = file[static_cast<uint64_t>(position + 195)];
    if (mode < 4) {
        info.loopCount = kLoops[mode].count;
        info.loopMode = kLoops[mode].mode;
        info.loopFlag = kLoops[mode].flag;
    }
}

void ReadFantomSampleChunk(const ByteArray& chunk, CWAVFileInfo& info) { GetFantomWAVInfo(chunk, 0, info); }

// Looks up the id's row, checks that the field's bytes are in the file and then extracts its bits.
uint32_t GetFantomParam(const ByteArray& file, const int32_t& base, const int32_t& id)
{
    const auto* end = std::end(kFantomFields);
    // Finds the first row whose id is not smaller than the wanted one. For an id in a gap that is
    // a neighbour, 37 landing on the row of 38, so the id has to be compared again.
    const auto* field = std::lower_bound(std::begin(kFantomFields), end, id,
        [](const FantomField& f, int32_t wanted) { return f.id < wanted; });
    if (field == end || field->id != id) {
        AssertFailed(kFantomSource, "GetFantomParam", __LINE__);
        return 0;
    }
    // Comes before the range test, so a field without bits gives 0 with no report even at the end
    // of the file.
    if (field->width == 0)
        return 0;
    // Rounds the field's last bit up to whole bytes: id 8 starts at 22 and is 7 wide, so (29 + 7)
    // / 8 = 4 bytes from the base must exist.
    if (!inside(file, base, (field->start + field->width + 7) / 8)) {
        AssertFailed(kFantomSource, "GetFantomParam", __LINE__);
        return 0;
    }
    return GetFantomBits(file, base, 0, field->width, field->start);
}

int32_t FantomParamCount() { return static_cast<int32_t>(std::size(kFantomFields)); }

// Chooses both the byte order in fantomFour and the list of directory places in tablePosition.
bool IsSVD4(const ByteArray& file) { return GetStringFromByteArray(file, 2, 4) == u"SVD4"; }

// The functions from here to GetFantomMultisampleCount only name a table for the shared helpers
// above. In a loop over entries, take the matching count as the limit; a location of 0 means there
// is no such entry.
int32_t GetFantomSetLoc(const ByteArray& file, const int32_t& n) { return tableEntry(file, FantomTable::set, n); }
int32_t GetFantomSetSize(const ByteArray& file) { return tableSize(file, FantomTable::set); }
int32_t GetFantomSetCount(const ByteArray& file) { return tableCount(file, FantomTable::set); }
int32_t GetFantomPatchLoc(const ByteArray& file, const int32_t& n) { return tableEntry(file, FantomTable::patch, n); }
int32_t GetFantomPatchSize(const ByteArray& file) { return tableSize(file, FantomTable::patch); }
int32_t GetFantomPatchCount(const ByteArray& file) { return tableCount(file, FantomTable::patch); }
int32_t GetFantomRhythmLoc(const ByteArray& file, const int32_t& n) { return tableEntry(file, FantomTable::rhythm, n); }
int32_t GetFantomRhythmSize(const ByteArray& file) { return tableSize(file, FantomTable::rhythm); }
int32_t GetFantomRhythmCount(const ByteArray& file) { return tableCount(file, FantomTable::rhythm); }
int32_t GetFantomMultisampleLoc(const ByteArray& file, const int32_t& n)
{
    return tableEntry(file, FantomTable::multisample, n);
}
int32_t GetFantomMultisampleSize(const ByteArray& file) { return tableSize(file, FantomTable::multisample); }
int32_t GetFantomMultisampleCount(const ByteArray& file) { return tableCount(file, FantomTable::multisample); }

std::u16string GetFantomName(const ByteArray& file, const int32_t& position, const int32_t& count)
{
    std::u16string name;
    // Leaves before the range test, which would report a negative count.
    if (count <= 0)
        return name;
    // Bits past the bytes read 0.
    if (!inside(file, position, (7 * int64_t { count } + 7) / 8))
        AssertFailed(kFantomSource, "GetFantomName", __LINE__);
    // Characters ignore byte borders: character 2 starts at bit 14, in the middle of byte 1. A
    // name of 16 takes 112 bits, which is 14 bytes.
    for (int32_t i = 0; i < count; ++i)
        name += ChrStr(static_cast<int32_t>(GetFantomBits(file, position, 0, 7, 7 * i)));
    return RTrimStr(name);
}

} // namespace morvex

namespace morvex {
namespace {

// The sample readers hand "RLND" chunks to the Fantom reader from the
// moment the library is loaded.
[[maybe_unused]] const bool kFantomChunkReaderInstalled = [] {
    // Starts from the hooks in place and changes one member, so that readers installed earlier by
    // other code are kept.
    SampleReaderHooks hooks = InstalledSampleReaderHooks();
    hooks.readRolandChunk = ReadFantomSampleChunk;
    SetSampleReaderHooks(hooks);
    // The value only gives the constant something to hold; the work is in running the initializer.
    return true;
}();

} // namespace
} // namespace morvex
