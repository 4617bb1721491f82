#pragma once
// The binding to the REX library, the outside component that reads REX loop
// files and renders their slices as floats. It is a shared object loaded by
// name through the platform's module loader; until something loads it (the
// application shell, or a test with its stub) it is "not loaded" and REX
// files are unsupported. No such library exists on this platform.
//
// The library's exports (C calling convention), each answering 1 on success:
//   REXCreate(handle out, file bytes, byte count)
//   REXGetInfo(handle, info size 36, RexInfo out)
//   REXSetOutputSampleRate(handle, rate)
//   REXGetSliceInfo(handle, slice index, slice info size 8, RexSliceInfo out)
//   REXRenderSlice(handle, slice index, frames, one float buffer per channel)
// A handle is given back through the optional export REXDelete(handle) when
// the library has it.
//
// Threads: load and unload while no reader runs (start-up, exit, tests);
// readers on any control threads, one handle per thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class BFileBase;

// The 36-byte file information.
struct RexInfo {
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t sliceCount = 0;
    int32_t tempo = 0;
    int32_t originalTempo = 0;
    int32_t ppqLength = 0;
    int32_t timeSignatureNumerator = 0;
    int32_t timeSignatureDenominator = 0;
    int32_t bitDepth = 0;
};
static_assert(sizeof(RexInfo) == 36);

// The 8-byte information of one slice.
struct RexSliceInfo {
    int32_t ppqPosition = 0;
    int32_t frameCount = 0;
};
static_assert(sizeof(RexSliceInfo) == 8);

extern "C" {
using RexCreateFunction = int32_t (*)(void** handle, const void* bytes, int32_t byteCount);
using RexDeleteFunction = void (*)(void* handle);
using RexGetInfoFunction = int32_t (*)(void* handle, int32_t infoSize, RexInfo* info);
using RexSetOutputSampleRateFunction = int32_t (*)(void* handle, int32_t sampleRate);
using RexGetSliceInfoFunction = int32_t (*)(void* handle, int32_t slice, int32_t infoSize, RexSliceInfo* info);
using RexRenderSliceFunction = int32_t (*)(void* handle, int32_t slice, int32_t frames, float* const* outputs);
}

class RexLibrary {
public:
    static constexpr int32_t kSuccess = 1;

    // The process's binding.
    static RexLibrary& instance();

    // Loads the object (a path with "/" or a bare name) and resolves its five
    // functions. False, staying unloaded, when it cannot be loaded or an
    // export is missing. A loaded library is let go first.
    bool load(const std::string& pathOrName);
    // Lets the library go; safe when nothing is loaded.
    void unload() noexcept;

    // The functions of a library that a binding holds open itself (the
    // application shell's, which resolves the library's whole export set):
    // installed together, the library then counts as loaded until unload(),
    // which only forgets them. A library this object loaded is let go first.
    // Refused (false, staying unloaded) when a required one is null.
    struct Functions {
        RexCreateFunction create = nullptr;
        RexDeleteFunction release = nullptr; // optional
        RexGetInfoFunction getInfo = nullptr;
        RexSetOutputSampleRateFunction setOutputSampleRate = nullptr;
        RexGetSliceInfoFunction getSliceInfo = nullptr;
        RexRenderSliceFunction renderSlice = nullptr;
    };
    bool install(const Functions& functions) noexcept;
    bool isLoaded() const noexcept { return loaded_.load(std::memory_order_acquire); }

    RexCreateFunction create = nullptr;
    RexDeleteFunction release = nullptr; // optional
    RexGetInfoFunction getInfo = nullptr;
    RexSetOutputSampleRateFunction setOutputSampleRate = nullptr;
    RexGetSliceInfoFunction getSliceInfo = nullptr;
    RexRenderSliceFunction renderSlice = nullptr;

    RexLibrary();
    ~RexLibrary();
    RexLibrary(const RexLibrary&) = delete;
    RexLibrary& operator=(const RexLibrary&) = delete;

private:
    struct Module;
    Module* module_;
    std::atomic<bool> loaded_{false};
};

// One REX handle, given back when it goes.
class RexHandle {
public:
    RexHandle() = default;
    ~RexHandle();
    RexHandle(const RexHandle&) = delete;
    RexHandle& operator=(const RexHandle&) = delete;

    // Reads the stream from its position to its end and creates the handle
    // from those bytes. False when the library is not loaded, the bytes
    // cannot be read or the library refuses them.
    bool open(BFileBase& file);
    void* get() const noexcept { return handle_; }

    // The frame count of each of `sliceCount` slices; false when the library
    // refuses one or gives a negative length.
    bool sliceLengths(int32_t sliceCount, std::vector<int32_t>& lengths) const;

private:
    void* handle_ = nullptr;
};
