/*
 * Converts raw envelope times and LFO rates to seconds and hertz, and seconds back to raw values.
 * Most codes go through a list that ListBuilder assembles from stated entries and arithmetic runs,
 * filling the gaps between them when it is destroyed. ToTime and ToLFOTime clamp the raw value and
 * index the list, while ToParam walks it in stored order; ConvertTime chains the two directions
 * through seconds. A few codes bypass the lists and use a formula or, for 278, interpolation in a
 * fixed table. Lists live only for one call, so the only data kept between calls are constants.
 */
#include "sampleimport/samples/time_module.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/numeric_helpers.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>

namespace morvex {
namespace {

constexpr const char* kTimeModule = "TimeModule";

// Builds one list: explicit entries, runs given by a rule, and the entries
// in between, which the formats describe only by the rows around them.
// Those are filled so that the list rises smoothly from one stated entry to
// the next: geometrically between two positive entries (times and rates are
// perceived on a log scale), linearly otherwise. Entries after the last
// stated one stay 0.0.
class ListBuilder {
public:
    // The builder writes straight into the caller's vector, which must outlive it. Earlier
    // contents are discarded, and no entry counts as stated yet.
    ListBuilder(std::vector<float>& list, std::size_t size) : list_(list), known_(size, false)
    {
        list_.assign(size, 0.0f);
    }
    // Gaps are filled only here, so the list must not be read while a builder is alive. A
    // temporary ends at its semicolon, a named builder at the end of its block.
    ~ListBuilder() { fillGaps(); }
    // A copy would refer to the same list with flags of its own, and its destructor would fill
    // gaps in that list a second time.
    ListBuilder(const ListBuilder&) = delete;
    ListBuilder& operator=(const ListBuilder&) = delete;

    // Entry i: the nearest single-precision float of `value`.
    ListBuilder& at(std::size_t i, double value)
    {
        list_[i] = static_cast<float>(value);
        // The flag, not the value, marks an entry as stated, so an explicit 0.0 also bounds a gap.
        // Indexes are not checked and must lie below the size. Writing an entry again replaces it,
        // which lets callers correct single entries of a run.
        known_[i] = true;
        return *this;
    }
    // Entries first, first + 1, ... from the stated values.
    ListBuilder& values(std::size_t first, std::initializer_list<double> stated)
    {
        std::size_t i = first;
        for (const double value : stated)
            at(i++, value);
        return *this;
    }
    // Entries first..last by a rule, in single precision: the index
    // difference from `origin` converted to float, times the step, plus the
    // base.
    ListBuilder& run(std::size_t first, std::size_t last, float base, float step, std::size_t origin)
    {
        for (std::size_t i = first; i <= last; ++i) {
            // Each entry is computed from its index rather than by repeated addition, so rounding
            // errors do not build up. The signed subtraction keeps an origin above i from
            // wrapping. With base 1.0, step 0.02 and origin 4, entry 50 is 1.0 + 46 × 0.02 = 1.92.
            list_[i] = base + static_cast<float>(static_cast<int64_t>(i) - static_cast<int64_t>(origin)) * step;
            known_[i] = true;
        }
        return *this;
    }
    ListBuilder& run(std::size_t first, std::size_t last, float base, float step)
    {
        return run(first, last, base, step, first);
    }

private:
    void fillGaps()
    {
        // The size serves as "no stated entry seen yet", since no index can equal it. Entries
        // before the first stated one therefore stay 0.0, just like those after the last.
        std::size_t previous = known_.size();
        for (std::size_t i = 0; i < known_.size(); ++i) {
            if (!known_[i])
                continue;
            // Neighbouring stated entries leave nothing between them to fill.
            if (previous != known_.size() && i - previous > 1)
                fillBetween(previous, i);
            previous = i;
        }
    }
    void fillBetween(std::size_t a, std::size_t b)
    {
        // The ends are read back as the rounded floats already stored, but the interpolation runs
        // in double precision.
        const double va = list_[a];
        const double vb = list_[b];
        const double span = static_cast<double>(b - a);
        for (std::size_t i = a + 1; i < b; ++i) {
            const double t = static_cast<double>(i - a) / span;
            // The geometric form needs a positive start and a higher end; a start at 0 or a level
            // or falling stretch is filled linearly. In the code 5 list entry 32 is 0.44 and entry
            // 48 is 1.0, so entry 40 has t = 0.5 and becomes 0.44 × (1 / 0.44)^0.5, about 0.663.
            const double value = va > 0.0 && vb > va ? va * std::pow(vb / va, t) : va + (vb - va) * t;
            list_[i] = static_cast<float>(value);
        }
    }

    std::vector<float>& list_;
    // Parallel to list_: true where an entry was stated or came from a run.
    std::vector<bool> known_;
};

// Entries 0 to 56 of the three Unity DS-1 lists.
void unityHead(ListBuilder& b)
{
    // The three callers add 43 values of their own from entry 57, which ends at 99 and leaves
    // entry 100 at 0.0. The list must have at least 101 entries.
    b.at(0, 0.0025)
        .run(1, 6, 0.005f, 0.001f)
        .run(7, 11, 0.0105f, 0.0005f)
        .run(12, 19, 0.013f, 0.001f)
        .run(20, 29, 0.022f, 0.002f)
        .values(30, { 0.0425, 0.045, 0.05, 0.055, 0.06, 0.07, 0.08, 0.09, 0.1, 0.15 })
        .run(40, 53, 0.175f, 0.025f)
        .values(54, { 0.55, 0.6, 0.65 })
        .at(100, 0.0);
}

// These codes share one list in GetTimeParams, which asks here only after its switch has found no
// match.
bool isYamahaCode(int32_t code)
{
    switch (code) {
    case 279: case 376: case 421: case 422: case 426: case 427: case 507: case 508: return true;
    default: break;
    }
    return (code >= 310 && code <= 317) || (code >= 442 && code <= 449) || (code >= 497 && code <= 504);
}

// The code-204 list is stored to four decimals.
double fourDecimals(double value) { return std::round(value * 10000.0) / 10000.0; }

void buildSeerList(std::vector<float>& list)
{
    // The pieces cover all 988 entries, so the destructor finds no gap. The first rule gives
    // 1/300, stored as 0.0033, at entry 0 and 0.92 at entry 275.
    ListBuilder b(list, 988);
    for (std::size_t i = 0; i <= 275; ++i)
        b.at(i, fourDecimals(static_cast<double>(i + 1) / 300.0));
    b.at(276, 0.3);
    for (std::size_t i = 277; i <= 287; ++i)
        b.at(i, fourDecimals(static_cast<double>(i + 13) / 300.0));
    // Continues from 1.0 at entry 287 in steps of 0.015, so entry 288 is 1.015. The single
    // corrections below must come after this loop, or it would overwrite them.
    for (std::size_t i = 288; i <= 887; ++i)
        b.at(i, fourDecimals(1.0 + static_cast<double>(i - 287) * 0.015));
    // The instrument's table holds these two a hair below the rule.
    b.at(549, 4.9299).at(887, 9.9999);
    // The last run ends at 59.9953 rather than at 10.496 + 99 × 0.5.
    for (std::size_t i = 888; i <= 987; ++i)
        b.at(i, fourDecimals(10.496 + (59.9953 - 10.496) * static_cast<double>(i - 888) / 99.0));
}

// NN-XT: (raw value, seconds). Table B's 30th raw entry (5310) lies below
// the 29th; the walk keeps the stored order.
constexpr std::array<double, 35> kNNXTRawA = { -14400, -8458, -7110, -6807, -5880, -5162, -4496, -3896, -3450,
                                               -3173,  -2851, -2515, -2198, -1856, -1537, -1528, -1200, -939,
                                               -536,   -211,  0,     117,   335,   831,   1162,  1493,  1823,
                                               2151,   2483,  2813,  3474,  4794,  5784,  6444,  6774 };
// Paired by index with kNNXTRawA, so both arrays must keep the same length and order: ToTime
// passes only the raw array's size. Raw value 0 sits at index 20 and means 4 s.
constexpr std::array<double, 35> kNNXTTimeA = { 0.001, 0.0302, 0.0535, 0.0784, 0.0948, 0.2,  0.3,  0.4,   0.5,
                                                0.6,   0.8,    0.9,    1.1,    1.4,    1.6,  1.7,  2,    2.4,
                                                2.9,   3.5,    4,      4.3,    5.3,    6.5,  7.8,  9.5,  11.5,
                                                13.9,  16.8,   20.3,   29.8,   63.8,   113,  165.4, 200.2 };
constexpr std::array<double, 31> kNNXTRawB = { -14400, -10440, -8129, -7138, -5818, -5159, -4498, -4197,
                                               -3178,  -2187,  -1392, -868,  -538,  -208,  0,     134,
                                               464,    794,    1124,  1454,  1786,  2117,  2447,  2776,
                                               3107,   3768,   4098,  4758,  5418,  5310,  6774 };
// Paired by index with kNNXTRawB in the same way; here raw value 0 means 1 s.
constexpr std::array<double, 31> kNNXTTimeB = { 0.001, 0.002, 0.0091, 0.0162, 0.0347, 0.0508, 0.0744, 0.09,
                                                0.2,   0.3,   0.4,    0.6,    0.7,    0.9,    1,      1.1,
                                                1.3,   1.6,   1.9,    2.3,    2.8,    3.4,    4.1,    5,
                                                6,     8.8,   10.7,   15.6,   22.9,   33.5,   50 };

// The LFO list of codes 192, 1 and 215 (100 entries, 0.05 to 21 Hz).
void ensoniqLfoList(std::vector<float>& list)
{
    // The statement ends the temporary builder, so the list is complete on return. The entry
    // stated last replaces the value that the run put at 62.
    ListBuilder(list, 100)
        .values(0, { 0.05, 0.05, 0.06, 0.06, 0.06, 0.07, 0.07, 0.08, 0.08, 0.09, 0.1, 0.11, 0.13, 0.14, 0.17, 0.2,
                     0.25, 0.33, 0.5, 1 })
        .run(20, 99, 1.25f, 0.25f)
        .at(62, 10.75);
}

// Maps a raw value of code 220 to an index in the ensoniqLfoList list, so no element may exceed
// 99. Raw value 19 maps to entry 29, which is 1.25 + 9 × 0.25 = 3.5 Hz.
constexpr std::array<uint8_t, 100> kSoundLfoMap = {
    1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  2,  2,  3,  3,  4,  5,  7,  9,  15, 29, 31, 33, 35, 37, 39,
    41, 43, 45, 47, 49, 51, 53, 55, 57, 59, 60, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75,
    75, 76, 76, 77, 77, 78, 78, 79, 79, 80, 80, 80, 81, 81, 81, 82, 82, 82, 83, 83, 83, 84, 84, 84, 85,
    85, 85, 86, 86, 86, 87, 87, 88, 88, 89, 89, 90, 90, 91, 92, 93, 94, 94, 95, 96, 97, 97, 98, 98, 99,
};

} // namespace

void GetTimeParams(int32_t code, std::vector<float>& list)
{
    // The whole code is compared, so one with kTimeVariantFlag set matches no list here.
    switch (code) {
    case 1: case 192: case 227:
        ListBuilder(list, 100)
            .values(0, { 0, 0.01, 0.02, 0.03, 0.04, 0.06, 0.07, 0.08, 0.08, 0.09, 0.1, 0.11, 0.11 })
            .values(43, { 1.0, 1.0 })
            .run(45, 52, 1.1f, 0.1f)
            .run(77, 86, 10.0f, 1.0f)
            .values(97, { 42, 45, 49 });
        return;
    case 2: case 207: case 208: case 239:
        ListBuilder(list, 100)
            .run(0, 32, 0.0f, 0.001f)
            .values(33, { 0.034, 0.035 })
            .run(35, 47, 0.04f, 0.005f)
            .values(48, { 0.125, 0.15, 0.175, 0.12 })
            .run(52, 59, 0.125f, 0.025f)
            .at(69, 1.0)
            .run(90, 99, 6.0f, 2.0f);
        return;
    case 4: case 209:
        // Where two runs meet at one index, both rules give the same time: entry 48 is 0.08 + 24 ×
        // 0.005 = 0.2, which is also the base of the next run. Changing one of them means changing
        // its neighbour too.
        ListBuilder(list, 128)
            .values(0, { 0, 0.003, 0.007, 0.01, 0.012, 0.017 })
            .run(24, 48, 0.08f, 0.005f)
            .run(48, 58, 0.2f, 0.01f)
            .run(58, 65, 0.3f, 0.02f)
            .at(74, 1.05)
            .run(92, 100, 6.0f, 0.5f)
            .run(100, 105, 10.0f, 1.0f)
            .values(123, { 100.87, 112.09, 125.65, 142.36, 163.69 });
        return;
    case 5: case 211: case 237:
        ListBuilder(list, 128)
            .run(0, 20, 0.0f, 0.01f)
            .run(20, 32, 0.2f, 0.02f)
            .at(48, 1.0)
            .run(80, 91, 4.2f, 0.2f)
            .run(99, 109, 8.5f, 0.4f)
            .run(120, 127, 30.0f, 10.0f);
        return;
    case 6: case 212:
        // Entries 50 to 104 lie above entry 105: the list falls back from
        // 3.0 to 2.0 there, as the instrument's own table does.
        ListBuilder(list, 256)
            .values(0, { 0, 0.01, 0.0133, 0.0166 })
            .run(4, 49, 0.02f, 0.02f)
            .run(50, 104, 1.0f, 0.02f, 4)
            .run(105, 179, 2.0f, 0.04f)
            .run(180, 227, 5.0f, 0.1f)
            .run(228, 237, 10.0f, 0.5f)
            .run(238, 247, 15.0f, 1.0f)
            .run(248, 255, 25.0f, 5.0f);
        return;
    case 210: case 303:
        ListBuilder(list, 128)
            .values(0, { 0, 0.012, 0.024, 0.036, 0.048, 0.054, 0.06, 0.066, 0.072, 0.078, 0.084, 0.09 })
            .values(12, { 0.108, 0.114, 0.126 })
            .at(48, 1.044)
            .at(64, 2.586)
            .at(89, 10.446)
            .values(125, { 125.652, 142.362, 163.6 });
        return;
    case 232:
        ListBuilder(list, 101)
            .values(0, { 0, 0.002, 0.004, 0.006, 0.008, 0.01 })
            .at(50, 1.0)
            .run(60, 72, 3.0f, 0.5f)
            .values(98, { 45, 46, 47 });
        return;
    case 305:
        ListBuilder(list, 128)
            .values(0, { 0, 0.01, 0.02, 0.025, 0.03, 0.035 })
            .at(63, 1.0)
            .run(78, 90, 2.0f, 0.1f)
            .run(90, 99, 3.2f, 0.2f)
            .values(125, { 24, 27, 30 });
        return;
    case 204:
        buildSeerList(list);
        return;
    case 225:
        ListBuilder(list, 128)
            .values(0, { 0, 0.000009, 0.000024, 0.000049, 0.000092, 0.000157 })
            .at(71, 1.033)
            .at(101, 4.0)
            .at(127, 10.0);
        return;
    case 215:
        // Falls back at entries 78 and 91, as the instrument's table does.
        ListBuilder(list, 100)
            .values(0, { 0, 0.01 })
            .run(2, 19, 0.015f, 0.005f)
            .at(20, 0.11)
            .run(21, 37, 0.12f, 0.005f)
            .run(49, 60, 0.45f, 0.05f)
            .values(74, { 2.55, 2.8, 2.95, 3.075, 2.25, 2.375, 3.5 })
            .values(88, { 7.7, 8.8, 10, 8, 10, 14, 21, 28, 39, 51, 64, 78 });
        return;
    case 251:
        ListBuilder(list, 1000).run(0, 999, 0.0f, 0.01f);
        return;
    case 275: {
        // A named builder lets unityHead and the values below write to the same list; it is
        // destroyed on return, before the caller reads anything.
        ListBuilder b(list, 101);
        unityHead(b);
        // Entry 70 lies below its neighbours in the instrument's own table.
        b.values(57, { 0.6675, 0.675, 0.695, 0.715, 0.735, 0.755, 0.775, 0.785, 0.8,  0.825, 0.845,
                       0.865,  0.875, 0.805, 0.935, 0.945, 0.955, 0.965, 0.975, 1,    1.1,   1.3,
                       1.6,    1.9,   2.3,   2.6,   3,     4,     5,     7,     10,   15,    22.5,
                       33,     45,    60,    80,    110,   150,   200,   250,   320,  400 });
        return;
    }
    case 201: {
        ListBuilder b(list, 101);
        unityHead(b);
        b.values(57, { 0.7, 0.75, 0.8, 0.85, 0.9,  0.95, 1,    1.05, 2.3,  2.4,  2.5,  2.6,  2.8,  3,    3.3,
                       3.8, 4.8,  5.8, 7,    9,    11.6, 15,   18.6, 24,   32,   44,   58,   78,   110,  150,
                       190, 250,  330, 430,  510,  590,  700,  860,  1040, 1260, 1420, 1600, 1800 });
        return;
    }
    case 270: {
        ListBuilder b(list, 101);
        unityHead(b);
        // Equal to the 201 list up to entry 64; from entry 65 on each value is half of that
        // list's, such as 1.15 against 2.3.
        b.values(57, { 0.7, 0.75, 0.8, 0.85, 0.9, 0.95, 1,   1.05, 1.15, 1.2, 1.25, 1.3, 1.4, 1.5, 1.65,
                       1.9, 2.4,  2.9, 3.5,  4.5, 5.8,  7.5, 9.3,  12,   16,  22,   29,  39,  55,  75,
                       95,  125,  165, 215,  255, 295,  350, 430,  520,  630, 710,  800, 900 });
        return;
    }
    case 202:
        // GigaStudio times are timecents (ToParam); there is no list.
        return;
    default:
        break;
    }
    if (isYamahaCode(code)) {
        ListBuilder(list, 128)
            .values(0, { 0, 0.004, 0.006, 0.008, 0.01, 0.012 })
            .at(73, 1.0)
            .run(77, 90, 1.4f, 0.2f)
            .run(90, 100, 4.0f, 0.4f)
            .values(125, { 67, 70, 80 });
        return;
    }
    // The list is left untouched here, and the callers depend on that: ToTime hands in zeros,
    // ToParam an empty list.
    AssertFailed(kTimeModule, "GetTimeParams", __LINE__);
}

void GetLFOTimes(std::vector<float>& list, int32_t code)
{
    switch (code) {
    case 209:
        // The instrument defines 128 rates; the list is zero-filled to 256.
        ListBuilder(list, 256)
            .values(0, { 0.08, 0.11, 0.15, 0.18, 0.21, 0.25 })
            .at(24, 1.04)
            .run(37, 43, 1.79f, 0.07f)
            .at(64, 4.13)
            .at(100, 10.0)
            .values(125, { 17.38, 17.76, 18.14 });
        return;
    case 1: case 192: case 215:
        ensoniqLfoList(list);
        return;
    case 220: {
        // A separate vector is needed because the map reads base entries in an order unlike the
        // one in which the result is written.
        std::vector<float> base;
        ensoniqLfoList(base);
        list.assign(kSoundLfoMap.size(), 0.0f);
        for (std::size_t i = 0; i < kSoundLfoMap.size(); ++i)
            list[i] = base[kSoundLfoMap[i]];
        return;
    }
    case 225:
        ListBuilder(list, 128)
            .run(0, 6, 0.0f, 0.001f)
            .values(7, { 0.008, 0.01 })
            .run(37, 44, 0.14f, 0.01f)
            .at(72, 1.08)
            .values(125, { 27.5, 30, 35 });
        return;
    case 208:
        // Entry 55 is a gap of one between 6.84 and 7.0 and becomes their geometric mean, about
        // 6.92.
        ListBuilder(list, 100)
            .values(0, { 0.35, 0.48, 0.6, 0.72, 0.86, 0.95, 1.05 })
            .run(47, 54, 6.0f, 0.12f)
            .run(56, 64, 7.0f, 0.1f)
            .at(79, 10.0)
            .run(94, 99, 12.0f, 0.1f);
        return;
    case 211:
        ListBuilder(list, 128)
            .values(0, { 0.001, 0.005, 0.008, 0.01, 0.011, 0.0125 })
            .run(8, 23, 0.016f, 0.002f)
            .run(76, 87, 1.0f, 0.1f)
            .run(117, 122, 10.0f, 0.2f)
            .values(125, { 12.1, 12.3, 12.5 });
        return;
    case 305:
        // Entry 16 falls back, as the instrument's own table does.
        ListBuilder(list, 128)
            .values(0, { 0.001, 0.005, 0.008, 0.02, 0.06, 0.065 })
            .values(14, { 0.099, 0.105, 0.011, 0.115 })
            .run(60, 66, 1.0f, 0.07f)
            .run(96, 111, 6.0f, 0.2f)
            .values(122, { 11, 13, 15, 18, 21, 23 });
        return;
    case 239:
        ListBuilder(list, 10000).run(0, 9999, 0.001f, 0.0025f);
        return;
    default:
        // The stated values end at entry 27 and the run begins at 28, so this list has no gap; it
        // ends at 1.25 + 99 × 0.25 = 26 Hz.
        ListBuilder(list, 128)
            .values(0, { 0.05, 0.05, 0.06, 0.06, 0.06, 0.07, 0.07, 0.08, 0.08, 0.09, 0.1, 0.11, 0.13, 0.17,
                         0.2,  0.23, 0.27, 0.3,  0.33, 0.37, 0.4,  0.45, 0.5,  0.6,  0.7, 0.8,  0.9,  1 })
            .run(28, 127, 1.25f, 0.25f);
        return;
    }
}

float ToTime(int32_t value, int32_t code)
{
    // The mask lets 278 match with or without the variant flag.
    switch (code & 0xFFFF) {
    case 206:
        // Raw value 0 is 1 s, and every 1200 steps double or halve the time.
        return std::pow(2.0f, static_cast<float>(value) * (1.0f / 1200.0f));
    case 372:
        AssertFailed(kTimeModule, "ToTime", __LINE__);
        return std::pow(30000.0f, static_cast<float>(value)) * 0.001f;
    case 278:
        // Below the first raw entry both tables answer their first time.
        if ((code & kTimeVariantFlag) != 0)
            return static_cast<float>(InterpolateTable(kNNXTRawA.data(), static_cast<int32_t>(kNNXTRawA.size()),
                                                       kNNXTTimeA.data(), value));
        return static_cast<float>(InterpolateTable(kNNXTRawB.data(), static_cast<int32_t>(kNNXTRawB.size()),
                                                   kNNXTTimeB.data(), value));
    default:
        break;
    }
    // A code without a list leaves these 100 zeros in place, so every raw value then reads 0.0.
    // Starting from an empty vector would leave no valid index to clamp to.
    std::vector<float> list(100, 0.0f);
    GetTimeParams(code, list);
    const int32_t last = static_cast<int32_t>(list.size()) - 1;
    return list[static_cast<std::size_t>(ClampInt(value, 0, last))];
}

int32_t ToParam(float time, int32_t code)
{
    switch (code) {
    case 256:
        return FloatToInt(time * 1000.0f);
    case 206:
        // The logarithm of 0 is minus infinity, so zero gets a fixed result before the formula.
        if (time == 0.0f)
            return -32768;
        // A negative time has no logarithm: the NaN converts to the
        // integer minimum.
        return FloatToInt(std::log(time) / std::log(2.0f) * 1200.0f);
    case 372:
        AssertFailed(kTimeModule, "ToParam", __LINE__);
        return 0;
    case 202:
        // Zero is caught here too, before the logarithm. The comparison is made in double, where
        // the float nearest to 0.001 is slightly above 0.001 and so goes on to the formula.
        if (static_cast<double>(time) >= 0.0 && static_cast<double>(time) < 0.001)
            return INT32_MIN;
        return FloatToInt(std::log(time) / std::log(2.0f) * 65536.0f * 1200.0f);
    default:
        break;
    }
    // Starts empty, unlike in ToTime: without a list the walk is skipped and the final line
    // returns -1.
    std::vector<float> list;
    GetTimeParams(code, list);
    // Lists may fall back (212, 215, 2): the walk stops at the first greater
    // entry, wherever it lies.
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The step back gives the entry below the time. On code 1, 0.025 s passes 0.02 at index 2
        // and stops at 0.03, giving 2; a time below entry 0 gives -1.
        if (list[i] > time)
            return static_cast<int32_t>(i) - 1;
        // Exact equality works for times read from the same list, as they are the same floats. Of
        // equal entries the first wins: raw value 8 of code 1 is 0.08 s and comes back as 7.
        if (list[i] == time)
            return static_cast<int32_t>(i);
    }
    return static_cast<int32_t>(list.size()) - 1;
}

int32_t ConvertTime(int32_t value, int32_t fromCode, int32_t toCode)
{
    // Raw value 50 of code 232 is 1.0 s, which is 63 on scale 305 and 1000 on scale 256. A time
    // between two list entries goes to the lower one, so a round trip can lose precision.
    return ToParam(ToTime(value, fromCode), toCode);
}

float ToLFOTime(int32_t value, int32_t code)
{
    std::vector<float> list;
    GetLFOTimes(list, code);
    // GetLFOTimes fills a list for every code, so the last index is never negative.
    const int32_t last = static_cast<int32_t>(list.size()) - 1;
    return list[static_cast<std::size_t>(ClampInt(value, 0, last))];
}

} // namespace morvex
