/*
 * Turns a table of sample kinds and channel layouts into ready-made copy and conversion loops at
 * compile time. The rows are flattened into a list of entries, and the routine table and the
 * published pair list follow that list in the same order, so one index means the same pair in all
 * three. A constructor searches the entries by key and keeps the routine found at that index, or
 * an empty one. A conversion loop loads a frame as native values, applies the arithmetic of the
 * kind pair and stores the result.
 */
#include "varave/abcore/sample_converter.h"

#include <array>
#include <cfloat>
#include <cstddef>
#include <cstring>
#include <utility>

namespace QV::AB {
namespace {

enum Kind : int { kInt8, kInt16, kInt24, kInt32, kFloat32 };
// The values index KindRow::codes and are published as they stand in Pair, so their order is
// fixed.
enum Layout : int { kMono, kPlanar, kInterleaved };

constexpr size_t bytesOf(int kind) noexcept
{
    return kind == kInt8 ? 1 : kind == kInt16 ? 2 : kind == kInt24 ? 3 : 4;
}

// One row of the pair table: a kind pair and its codes by source layout
// (first index) and destination layout (second index); -1 = unsupported.
struct KindRow {
    int source;
    int destination;
    // In the int8 to int16 row codes[1][0] is 105: planar source, mono destination.
    int codes[3][3];
};

// clang-format off
constexpr KindRow kRows[] = {
    {kInt8,    kInt8,    {{112, 118, 115}, {114, 120, 117}, {113, 119, 116}}},
    {kInt8,    kInt16,   {{103, 109, 106}, {105, 111, 108}, {104, 110, 107}}},
    {kInt8,    kFloat32, {{1, 7, 4},       {3, 9, 6},       {2, 8, 5}}},
    {kInt16,   kInt16,   {{121, 127, 124}, {123, 129, 126}, {122, 128, 125}}},
    {kInt16,   kInt32,   {{130, 136, 133}, {132, 138, 135}, {131, 137, 134}}},
    {kInt16,   kFloat32, {{19, 25, 22},    {21, 27, 24},    {20, 26, 23}}},
    {kInt24,   kInt16,   {{148, 150, 149}, {154, 156, 155}, {151, 153, 152}}},
    {kInt24,   kInt24,   {{157, -1, -1},   {-1, 165, -1},   {-1, -1, 161}}},
    {kInt24,   kFloat32, {{37, 38, 39},    {40, 41, 42},    {43, 44, 45}}},
    {kInt32,   kInt16,   {{166, 168, 167}, {172, 174, 173}, {169, 171, 170}}},
    {kInt32,   kInt32,   {{175, 177, 176}, {181, 183, 182}, {178, 180, 179}}},
    {kInt32,   kFloat32, {{46, 52, 49},    {48, 54, 51},    {47, 53, 50}}},
    {kFloat32, kInt16,   {{73, 75, 74},    {79, 81, 80},    {76, 78, 77}}},
    {kFloat32, kInt24,   {{91, 92, -1},    {93, -1, -1},    {-1, -1, -1}}},
    {kFloat32, kInt32,   {{94, 100, 97},   {96, 102, 99},   {95, 101, 98}}},
    {kFloat32, kFloat32, {{184, 190, 187}, {186, 192, 189}, {185, 191, 188}}},
};
// clang-format on

struct Entry {
    int source, destination, sourceLayout, destinationLayout, code;
};

// Flattens kRows by row, source layout and destination layout, skipping the -1 cells: 16 rows of 9
// cells less 12 gaps give 132 entries. One code too many would write past the array, which a
// constant expression does not allow, so the build stops; one too few trips the assertion below.
constexpr auto buildEntries()
{
    std::array<Entry, SampleConverter::kSupportedPairs> entries {};
    size_t n = 0;
    for (const auto& row : kRows)
        for (int sl = 0; sl < 3; ++sl)
            for (int dl = 0; dl < 3; ++dl)
                if (row.codes[sl][dl] > 0)
                    entries[n++] = { row.source, row.destination, sl, dl, row.codes[sl][dl] };
    return std::pair { entries, n };
}
constexpr auto kBuilt = buildEntries();
static_assert(kBuilt.second == SampleConverter::kSupportedPairs, "the pair table has 132 entries");
constexpr auto kEntries = kBuilt.first;

// The float product truncated toward zero into 32 bits, saturating at the
// ends of the range; NaN gives 0.
inline int32_t truncateToInt32(float product) noexcept
{
    // NaN is the one value that differs from itself; it has to leave before the cast, which is
    // undefined for it.
    if (product != product)
        return 0;
    // 2^31 is exact as a float while INT32_MAX is not, so the test is against 2^31. From there up
    // the cast would be undefined.
    if (product >= 2147483648.0f)
        return INT32_MAX;
    if (product < -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(product);
}

// Saturates twice: into 32 bits so that the cast is defined, then into 16. 1.5 gives 49150.5,
// truncated to 49150 and held at 32767; -1.0 gives -32767, so -32768 needs an input below -1.
inline int32_t floatToInt16Value(float x) noexcept
{
    const int32_t v = truncateToInt32(x * 32767.0f);
    return v > 32767 ? 32767 : v < -32768 ? -32768 : v;
}
// 1.0 gives 2147483392, or 0x7FFFFF00, whose upper three bytes are the largest int24, 8388607.
inline int32_t floatToInt32Value(float x) noexcept { return truncateToInt32(x * 2147483392.0f); }

// Native values: integers as int32 (int24 sign-extended), floats as float.
template <int K> struct Sample {
    using Value = int32_t;
    static Value load(const uint8_t* base, size_t index) noexcept
    {
        const uint8_t* p = base + index * bytesOf(K);
        if constexpr (K == kInt8) {
            return static_cast<int8_t>(p[0]);
        } else if constexpr (K == kInt16) {
            int16_t v;
            std::memcpy(&v, p, 2);
            return v;
        } else if constexpr (K == kInt24) {
            const uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            // Moves bit 23 into the sign bit and shifts back arithmetically: bytes FF FF FF become
            // 0xFFFFFF00, then -1.
            return static_cast<int32_t>(u << 8) >> 8;
        } else {
            int32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
    // An int24 destination stores bits 8..31 of the value.
    static void store(uint8_t* base, size_t index, Value v) noexcept
    {
        uint8_t* p = base + index * bytesOf(K);
        if constexpr (K == kInt8) {
            p[0] = static_cast<uint8_t>(v);
        } else if constexpr (K == kInt16) {
            const int16_t s = static_cast<int16_t>(v);
            std::memcpy(p, &s, 2);
        } else if constexpr (K == kInt24) {
            // The low byte is dropped: 0x7FFFFF00 is stored as FF FF 7F. A rule with an int24
            // destination must therefore return a value scaled to 32 bits.
            const uint32_t u = static_cast<uint32_t>(v);
            p[0] = uint8_t(u >> 8);
            p[1] = uint8_t(u >> 16);
            p[2] = uint8_t(u >> 24);
        } else {
            std::memcpy(p, &v, 4);
        }
    }
};
template <> struct Sample<kFloat32> {
    using Value = float;
    static Value load(const uint8_t* base, size_t index) noexcept
    {
        float v;
        std::memcpy(&v, base + index * 4, 4);
        return v;
    }
    static void store(uint8_t* base, size_t index, Value v) noexcept { std::memcpy(base + index * 4, &v, 4); }
};

// The one-sample rule and the two-channels-to-mono rule of a kind pair.
template <int S, int D> struct Rule;
template <int K> struct SameIntRule {
    static int32_t one(int32_t a) noexcept { return a; }
    // The sum of two int32 samples can need 33 bits, hence int64_t. The division truncates toward
    // zero: -3 and 0 give -1.
    static int32_t two(int32_t a, int32_t b) noexcept { return int32_t((int64_t(a) + b) / 2); }
};
template <> struct Rule<kInt8, kInt8> : SameIntRule<kInt8> { };
template <> struct Rule<kInt16, kInt16> : SameIntRule<kInt16> { };
template <> struct Rule<kInt32, kInt32> : SameIntRule<kInt32> { };
template <> struct Rule<kInt8, kInt16> {
    static int32_t one(int32_t a) noexcept { return a * 256; }
    // Multiplying the sum by half the scale gives the mean without losing the half: 1 and 2 give
    // 384, which is 1.5 × 256.
    static int32_t two(int32_t a, int32_t b) noexcept { return (a + b) * 128; }
};
template <> struct Rule<kInt8, kFloat32> {
    static float one(int32_t a) noexcept { return float(a) * 0.0078125f; }
    static float two(int32_t a, int32_t b) noexcept { return float(a + b) * 0.00390625f; }
};
template <> struct Rule<kInt16, kInt32> {
    static int32_t one(int32_t a) noexcept { return a * 65536; }
    // The extreme sum, -65536, gives exactly -2^31, so the product stays inside int32.
    static int32_t two(int32_t a, int32_t b) noexcept { return (a + b) * 32768; }
};
template <> struct Rule<kInt16, kFloat32> {
    static float one(int32_t a) noexcept { return float(a) * (1.0f / 32768.0f); }
    static float two(int32_t a, int32_t b) noexcept { return float(a + b) * (1.0f / 65536.0f); }
};
template <> struct Rule<kInt24, kInt16> {
    static int32_t one(int32_t a) noexcept { return a >> 8; }
    static int32_t two(int32_t a, int32_t b) noexcept { return one(a) / 2 + one(b) / 2; }
};
template <> struct Rule<kInt24, kFloat32> {
    // Moves the sample to the top of 32 bits, unsigned so that a negative value shifts cleanly.
    // The float is exact, since at most 24 bits are significant: -8388608 becomes -2^31, and one()
    // makes that -1.0.
    static float upper(int32_t a) noexcept { return float(int32_t(uint32_t(a) << 8)); }
    static float one(int32_t a) noexcept { return upper(a) * (1.0f / 2147483648.0f); }
    static float two(int32_t a, int32_t b) noexcept { return (upper(a) + upper(b)) * (1.0f / 4294967296.0f); }
};
template <> struct Rule<kInt32, kInt16> {
    static int32_t one(int32_t a) noexcept { return a / 65536; }
    static int32_t two(int32_t a, int32_t b) noexcept { return (a / 65536 + b / 65536) / 2; }
};
template <> struct Rule<kInt32, kFloat32> {
    static float one(int32_t a) noexcept { return float(a) * (1.0f / 2147483648.0f); }
    static float two(int32_t a, int32_t b) noexcept { return (float(a) + float(b)) * (1.0f / 4294967296.0f); }
};
template <> struct Rule<kFloat32, kInt16> {
    static int32_t one(float a) noexcept { return floatToInt16Value(a); }
    // Each channel saturates before the mean is taken: 2.0 and 0.0 give (32767 + 0) / 2 = 16383.
    static int32_t two(float a, float b) noexcept { return (one(a) + one(b)) / 2; }
};
// The int24 store keeps bits 8..31, so both functions return the 32-bit value. The mean is taken
// in float before saturating, so 2.0 and 0.0 give the full scale of 1.0.
template <> struct Rule<kFloat32, kInt24> {
    static int32_t one(float a) noexcept { return floatToInt32Value(a); }
    static int32_t two(float a, float b) noexcept { return one((a + b) * 0.5f); }
};
template <> struct Rule<kFloat32, kInt32> {
    static int32_t one(float a) noexcept { return floatToInt32Value(a); }
    static int32_t two(float a, float b) noexcept { return int32_t((int64_t(one(a)) + one(b)) / 2); }
};
template <> struct Rule<kFloat32, kFloat32> {
    static float one(float a) noexcept { return a; }
    static float two(float a, float b) noexcept { return (a + b) * 0.5f; }
};

// Same kind, same layout (and same-kind mono to planar): byte copies, so
// pairs whose samples have the same width share one routine.
template <size_t B, int SL, int DL>
void copyRoutine(const void* const* src, int32_t so, void* const* dst, int32_t d_o, uint32_t n)
{
    const auto* s0 = static_cast<const uint8_t*>(src[0]);
    auto* d0 = static_cast<uint8_t*>(dst[0]);
    if constexpr (SL == kInterleaved) {
        // A stereo frame is two samples, so offset and count double: with 2-byte samples, frame 3
        // starts at byte 12.
        std::memcpy(d0 + size_t(d_o) * 2 * B, s0 + size_t(so) * 2 * B, size_t(n) * 2 * B);
    } else if constexpr (SL == kMono && DL == kMono) {
        std::memcpy(d0 + size_t(d_o) * B, s0 + size_t(so) * B, size_t(n) * B);
    } else if constexpr (SL == kMono) {
        std::memcpy(d0 + size_t(d_o) * B, s0 + size_t(so) * B, size_t(n) * B);
        std::memcpy(static_cast<uint8_t*>(dst[1]) + size_t(d_o) * B, s0 + size_t(so) * B, size_t(n) * B);
    } else {
        std::memcpy(d0 + size_t(d_o) * B, s0 + size_t(so) * B, size_t(n) * B);
        std::memcpy(static_cast<uint8_t*>(dst[1]) + size_t(d_o) * B,
            static_cast<const uint8_t*>(src[1]) + size_t(so) * B, size_t(n) * B);
    }
}

// Kinds and layouts are template arguments, so the branches on them are settled at compile time.
// The offsets must not be negative: converted to size_t they would become huge indexes.
template <int S, int D, int SL, int DL>
void convertRoutine(const void* const* src, int32_t so, void* const* dst, int32_t d_o, uint32_t n)
{
    using In = Sample<S>;
    using Out = Sample<D>;
    using R = Rule<S, D>;
    const auto* s0 = static_cast<const uint8_t*>(src[0]);
    const auto* s1 = SL == kPlanar ? static_cast<const uint8_t*>(src[1]) : nullptr;
    auto* d0 = static_cast<uint8_t*>(dst[0]);
    auto* d1 = DL == kPlanar ? static_cast<uint8_t*>(dst[1]) : nullptr;
    for (uint32_t f = 0; f < n; ++f) {
        const size_t si = size_t(so) + f;
        const size_t di = size_t(d_o) + f;
        typename In::Value a;
        typename In::Value b {};
        if constexpr (SL == kMono) {
            a = In::load(s0, si);
        } else if constexpr (SL == kPlanar) {
            a = In::load(s0, si);
            b = In::load(s1, si);
        } else {
            a = In::load(s0, 2 * si);
            b = In::load(s0, 2 * si + 1);
        }
        if constexpr (DL == kMono) {
            if constexpr (SL == kMono)
                Out::store(d0, di, R::one(a));
            else
                Out::store(d0, di, R::two(a, b));
        } else {
            const auto left = R::one(a);
            const auto right = SL == kMono ? left : R::one(b);
            if constexpr (DL == kPlanar) {
                Out::store(d0, di, left);
                Out::store(d1, di, right);
            } else {
                Out::store(d0, 2 * di, left);
                Out::store(d0, 2 * di + 1, right);
            }
        }
    }
}

template <size_t I> constexpr SampleConverter::Routine routineOf()
{
    constexpr Entry e = kEntries[I];
    // Mono to interleaved is not a plain copy, because a sample has to be written twice in a row.
    constexpr bool copies = e.source == e.destination
        && (e.sourceLayout == e.destinationLayout || (e.sourceLayout == kMono && e.destinationLayout == kPlanar));
    // The condition depends on I, so the branch not taken is not instantiated. int24 to int24
    // relies on this: its entries are copies and it has no Rule.
    if constexpr (copies)
        return &copyRoutine<bytesOf(e.source), e.sourceLayout, e.destinationLayout>;
    else
        return &convertRoutine<e.source, e.destination, e.sourceLayout, e.destinationLayout>;
}

template <size_t... I> constexpr auto routineTable(std::index_sequence<I...>)
{
    return std::array<SampleConverter::Routine, sizeof...(I)> { routineOf<I>()... };
}
constexpr auto kRoutines = routineTable(std::make_index_sequence<SampleConverter::kSupportedPairs>());

// Gives an unmatched format something to call, so callers need no null test.
void emptyRoutine(const void* const*, int32_t, void* const*, int32_t, uint32_t) { }

// Works through typed pointers, not memcpy, so both buffers must be aligned for their types.
// Channel 0 alone is converted.
void float32ToFloat64Routine(const void* const* src, int32_t so, void* const* dst, int32_t d_o, uint32_t n)
{
    const auto* s = static_cast<const float*>(src[0]) + so;
    auto* d = static_cast<double*>(dst[0]) + d_o;
    for (uint32_t f = 0; f < n; ++f)
        d[f] = double(s[f]);
}

void float64ToFloat32Routine(const void* const* src, int32_t so, void* const* dst, int32_t d_o, uint32_t n)
{
    const auto* s = static_cast<const double*>(src[0]) + so;
    auto* d = static_cast<float*>(dst[0]) + d_o;
    for (uint32_t f = 0; f < n; ++f) {
        // Infinities also end at FLT_MAX or -FLT_MAX; NaN fails both tests and passes through as
        // NaN.
        const double v = s[f];
        // A value beyond the float range has no float form: hold it at the end.
        d[f] = v > double(FLT_MAX) ? FLT_MAX : v < -double(FLT_MAX) ? -FLT_MAX : float(v);
    }
}

// One channel is mono whatever the flag says; 3 stands for another channel count and matches no
// entry.
constexpr int layoutOf(int32_t channels, bool interleaved) noexcept
{
    return channels == 1 ? kMono : channels == 2 ? (interleaved ? kInterleaved : kPlanar) : 3;
}

constexpr int kindOf(bool isFloat, int32_t bits) noexcept
{
    if (isFloat)
        return bits == 32 ? kFloat32 : -1;
    return bits == 8 ? kInt8 : bits == 16 ? kInt16 : bits == 24 ? kInt24 : bits == 32 ? kInt32 : -1;
}

constexpr auto buildPairs()
{
    std::array<SampleConverter::Pair, SampleConverter::kSupportedPairs> pairs {};
    for (size_t i = 0; i < pairs.size(); ++i) {
        const Entry& e = kEntries[i];
        pairs[i] = { e.sourceLayout, e.source == kFloat32 ? 1 : 0, int32_t(bytesOf(e.source) * 8),
            e.destinationLayout, e.destination == kFloat32 ? 1 : 0, int32_t(bytesOf(e.destination) * 8), e.code };
    }
    return pairs;
}
constexpr auto kPairs = buildPairs();

} // namespace

SampleConverter::SampleConverter(int32_t sourceChannels, bool sourceInterleaved, bool sourceIsFloat,
    int32_t sourceBits, int32_t destinationChannels, bool destinationInterleaved, bool destinationIsFloat,
    int32_t destinationBits) noexcept
    : convert(&emptyRoutine)
    , code(0)
{
    const int sl = layoutOf(sourceChannels, sourceInterleaved);
    const int dl = layoutOf(destinationChannels, destinationInterleaved);
    const int sk = kindOf(sourceIsFloat, sourceBits);
    const int dk = kindOf(destinationIsFloat, destinationBits);
    // A key occurs once in the table, so the first match is the right one. Falling out of the loop
    // leaves the empty routine and code 0 set above.
    for (size_t i = 0; i < kEntries.size(); ++i) {
        const Entry& e = kEntries[i];
        if (e.sourceLayout == sl && e.destinationLayout == dl && e.source == sk && e.destination == dk) {
            convert = kRoutines[i];
            code = e.code;
            return;
        }
    }
}

SampleConverter SampleConverter::float32ToFloat64() noexcept
{
    return SampleConverter(&float32ToFloat64Routine, kCodeFloat32ToFloat64);
}

SampleConverter SampleConverter::float64ToFloat32() noexcept
{
    return SampleConverter(&float64ToFloat32Routine, kCodeFloat64ToFloat32);
}

bool SampleConverter::convertChecked(const void* const* source, uint32_t sourceFrames, int32_t sourceOffset,
    void* const* destination, uint32_t destinationFrames, int32_t destinationOffset, uint32_t frames) const noexcept
{
    // Has to come first: as uint32_t an offset of -1 would read as 4294967295.
    if (sourceOffset < 0 || destinationOffset < 0)
        return false;
    // Added in 64 bits: offset 100 with 4294967295 frames would wrap to 99 in 32 bits and pass.
    if (uint64_t(uint32_t(sourceOffset)) + frames > sourceFrames
        || uint64_t(uint32_t(destinationOffset)) + frames > destinationFrames)
        return false;
    // The table routines read the channel pointers before they look at the count, so a run of 0
    // frames stays away from them. The answer is still true, as it is for the empty converter when
    // the ranges fit.
    if (frames != 0)
        convert(source, sourceOffset, destination, destinationOffset, frames);
    return true;
}

const SampleConverter::Pair* SampleConverter::supportedPairs() noexcept { return kPairs.data(); }

} // namespace QV::AB
