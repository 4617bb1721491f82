// A stand-in for the REX library, loaded by the tests: it reads files of its
// own small layout (little-endian): "REXS", i32 channels, i32 rate, i32 slice
// count, then one i32 frame count per slice; optionally then i32 PPQ length,
// original tempo x 1,000, meter numerator, denominator and bit depth and one
// i32 PPQ position per slice (else 15,360, 120,000, 4, 4, 16 and slice k at
// k x 3,840). Slice k renders frames of value
// (k + 1) / 8 + channel / 2. Each handle is heap-allocated, so a handle the
// binding forgets to give back shows up as a leak.

#include <cstdint>
#include <cstring>
#include <vector>

// The binding's record types, by name: a call through a function pointer of
// another type is undefined (clang's sanitizer checks it), so the exports
// take the pointer types the binding calls them with.
struct RexInfo;
struct RexSliceInfo;

namespace {

struct StubInfo {
    int32_t channels, sampleRate, sliceCount, tempo, originalTempo, ppqLength, numerator, denominator, bitDepth;
};

struct StubHandle {
    int32_t channels = 0;
    int32_t rate = 0;
    int32_t outputRate = 0;
    std::vector<int32_t> slices;
    int32_t info[5] = {15360, 120000, 4, 4, 16};
    std::vector<int32_t> positions;
};

int32_t le32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t REXCreate(void** handle, const void* bytes, int32_t count)
{
    const auto* b = static_cast<const uint8_t*>(bytes);
    if (count < 16 || std::memcmp(b, "REXS", 4) != 0)
        return 0;
    const int32_t sliceCount = le32(b + 12);
    if (sliceCount < 0 || sliceCount > (count - 16) / 4)
        return 0;
    auto* h = new StubHandle;
    h->channels = le32(b + 4);
    h->rate = le32(b + 8);
    for (int32_t i = 0; i < sliceCount; ++i)
        h->slices.push_back(le32(b + 16 + 4 * i));
    const int32_t extra = 16 + 4 * sliceCount;
    if (count >= extra + 20 + 4 * sliceCount) {
        for (int32_t i = 0; i < 5; ++i)
            h->info[i] = le32(b + extra + 4 * i);
        for (int32_t i = 0; i < sliceCount; ++i)
            h->positions.push_back(le32(b + extra + 20 + 4 * i));
    }
    *handle = h;
    return 1;
}

__attribute__((visibility("default"))) void REXDelete(void* handle) { delete static_cast<StubHandle*>(handle); }

__attribute__((visibility("default"))) int32_t REXGetInfo(void* handle, int32_t size, RexInfo* info)
{
    if (size != int32_t(sizeof(StubInfo)))
        return 0;
    const auto* h = static_cast<const StubHandle*>(handle);
    StubInfo out{h->channels, h->rate, int32_t(h->slices.size()), h->info[1], h->info[1], h->info[0],
                 h->info[2], h->info[3], h->info[4]};
    std::memcpy(info, &out, sizeof out);
    return 1;
}

__attribute__((visibility("default"))) int32_t REXSetOutputSampleRate(void* handle, int32_t rate)
{
    if (rate < 1)
        return 0;
    static_cast<StubHandle*>(handle)->outputRate = rate;
    return 1;
}

__attribute__((visibility("default"))) int32_t REXGetSliceInfo(void* handle, int32_t slice, int32_t size, RexSliceInfo* info)
{
    const auto* h = static_cast<const StubHandle*>(handle);
    if (size != 8 || slice < 0 || slice >= int32_t(h->slices.size()))
        return 0;
    const int32_t position = h->positions.empty() ? slice * 3840 : h->positions[size_t(slice)];
    const int32_t out[2] = {position, h->slices[size_t(slice)]};
    std::memcpy(info, out, sizeof out);
    return 1;
}

__attribute__((visibility("default"))) int32_t REXRenderSlice(void* handle, int32_t slice, int32_t frames,
                                                              float* const* outputs)
{
    const auto* h = static_cast<const StubHandle*>(handle);
    if (h->outputRate == 0 || slice < 0 || slice >= int32_t(h->slices.size()) || frames < h->slices[size_t(slice)])
        return 0;
    for (int32_t c = 0; c < h->channels; ++c)
        for (int32_t i = 0; i < h->slices[size_t(slice)]; ++i)
            outputs[c][i] = float(slice + 1) / 8.0f + float(c) / 2.0f;
    return 1;
}

} // extern "C"
