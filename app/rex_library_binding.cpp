/*
 * Loads the REX library at run time, binds its exports by name and puts argument checks in front
 * of the calls the engine makes. One process-wide binding holds the module, the load count and the
 * export pointers. A first load opens the module, checks its version, resolves the exports, calls
 * the library's Open and only then installs the wrappers in RexLibrary; a failure on the way
 * empties the binding again. Later loads just raise the count, and the unload that brings it to
 * zero closes the library. While nothing is loaded, the wrappers do not call into it.
 */
#include "app/rex_library_binding.h"

#include "engine/paths/program_folders.h"
#include "platform/module/module.h"

#include <filesystem>
#include <system_error>

namespace {

extern "C" {
using RexOpenFunction = int32_t (*)();
using RexCloseFunction = void (*)();
}

constexpr std::array<const char*, 14> kExportNames = {
    "Open",           "Close",           "REXCreate",          "REXDelete",
    "REXGetInfo",     "REXGetInfoFromBuffer", "REXGetCreatorInfo", "REXGetSliceInfo",
    "REXSetOutputSampleRate", "REXRenderSlice", "REXStartPreview", "REXStopPreview",
    "REXRenderPreviewBatch",  "REXSetPreviewTempo"};
// Positions in kExportNames, so the two must change together: kGetInfo is 4, entries 5 and 6 have
// no index here, and kGetSliceInfo restarts at 7, which makes kRender 9.
enum ExportIndex : size_t { kOpen, kClose, kCreate, kDelete, kGetInfo, kGetSliceInfo = 7, kSetRate, kRender };

// Tried in this order and the first that opens wins, so a debug or beta library is preferred to
// the plain one beside it.
constexpr std::array<const char*, 3> kFileNames = {"REX Shared Library 64 Debug.so",
                                                   "REX Shared Library 64 Beta.so", "REX Shared Library 64.so"};

struct RexBinding {
    platform::module::Module library;
    int32_t count = 0;
    std::array<void*, 14> exports{};
};

RexBinding& binding()
{
    static RexBinding state;
    return state;
}

template <class Function>
Function exported(size_t index) noexcept
{
    return reinterpret_cast<Function>(binding().exports[index]);
}

// The code of a failed load: the loader says why in its own words.
int32_t failedLoadCode(const std::string& path, const std::string& why)
{
    // With an error code the check does not throw, and a path that cannot be examined counts as
    // not found.
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return kRexNotFound;
    if (why.find("Too many open files") != std::string::npos || why.find("Cannot allocate memory") != std::string::npos
        || why.find("out of memory") != std::string::npos)
        return kRexNoResources;
    return kRexCannotLoad;
}

// 1 for 1.7 up to (not including) 2.0, else the refusal's code.
int32_t versionCode(const platform::module::Module& library)
{
    uint32_t most = 0, least = 0;
    const auto version = reinterpret_cast<RexFileVersionFunction>(library.symbol("REXFileVersion"));
    // A missing or failing version function reads as 0.0, which ends as kRexTooOld.
    if (!version || version(&most, &least) == 0)
        most = least = 0;
    // For example, most 0x00010007 with least 0 gives major 1, minor 7, third 0, and 7 * 1000 + 0
    // = 7000 is accepted; 1.6.5 gives 6005 and is too old.
    const uint32_t major = most >> 16, minor = most & 0xFFFF, third = least >> 16;
    if (major >= 2)
        return kRexTooNew;
    if (major == 1 && minor * 1000 + third >= 7000)
        return kRexOk;
    return kRexTooOld;
}

// The engine's table is withdrawn first, so it no longer leads to the wrappers when the pointers
// are cleared and the module is closed.
void forget(RexBinding& state) noexcept
{
    RexLibrary::instance().unload();
    state.exports.fill(nullptr);
    state.library.close();
    state.count = 0;
}

bool loaded() noexcept { return binding().library.isOpen() && binding().count > 0; }

} // namespace

const std::array<const char*, 14>& rexLibraryExportNames() { return kExportNames; }
const std::array<const char*, 3>& rexLibraryFileNames() { return kFileNames; }

int32_t loadRexLibrary()
{
    const BPath folder = helperFolder();
    return loadRexLibraryFrom(folder.isEmpty() ? std::string() : folder.toFileName().fullPath());
}

int32_t loadRexLibraryFrom(const std::string& folder)
{
    RexBinding& state = binding();
    // A repeated load also counts and needs its own unload: after two loads the first unload only
    // takes the count from 2 to 1. The folder is ignored in this case.
    if (state.library.isOpen()) {
        ++state.count;
        return kRexAlreadyLoaded;
    }
    int32_t code = kRexNotFound;
    bool opened = false;
    for (const char* name : kFileNames) {
        const std::string path = (std::filesystem::path(folder) / name).string();
        // Without a folder the path would be a bare file name, tied to no place; leaving the loop
        // keeps kRexNotFound.
        if (folder.empty())
            break;
        if (state.library.open(path)) {
            opened = true;
            break;
        }
        // Overwritten on each pass, so a search that opens nothing reports the code of the last
        // name tried.
        code = failedLoadCode(path, state.library.error());
    }
    if (!opened)
        return code;
    // A refused version ends the load; the remaining file names are not tried.
    code = versionCode(state.library);
    if (code != kRexOk) {
        forget(state);
        return code;
    }
    state.count = 1;
    bool complete = true;
    for (size_t i = 0; i < kExportNames.size(); ++i) {
        state.exports[i] = state.library.symbol(kExportNames[i]);
        complete = complete && state.exports[i] != nullptr;
    }
    // Open is called only when all 14 names were resolved, as the test stops at the first true
    // part. If Open returns 0, the module is closed without calling Close.
    if (!complete || exported<RexOpenFunction>(kOpen)() == 0) {
        forget(state);
        return kRexCannotLoad;
    }
    // The engine's reader goes through the bounded wrappers.
    RexLibrary::Functions functions;
    functions.create = [](void** handle, const void* bytes, int32_t count) { return rexCreate(handle, bytes, count); };
    // rexDelete clears the pointer it is given, which here is the lambda's own copy; the engine's
    // handle keeps its value.
    functions.release = [](void* handle) { rexDelete(&handle); };
    functions.getInfo = rexGetInfo;
    functions.setOutputSampleRate = rexSetOutputSampleRate;
    functions.getSliceInfo = rexGetSliceInfo;
    functions.renderSlice = rexRenderSlice;
    RexLibrary::instance().install(functions);
    return kRexOk;
}

void unloadRexLibrary() noexcept
{
    RexBinding& state = binding();
    if (state.count < 0)
        return;
    // Only the last user goes past this line. With nothing loaded the count is 0 and the Close
    // pointer is null, so just the reset runs.
    if (state.count > 0 && --state.count > 0)
        return;
    if (state.exports[kClose])
        exported<RexCloseFunction>(kClose)();
    forget(state);
}

int32_t rexLibraryLoadCount() noexcept { return binding().library.isOpen() ? binding().count : 0; }

int32_t rexCreate(void** handle, const void* buffer, int32_t size)
{
    if (!loaded())
        return kRexNotLoaded;
    // An empty buffer may be null, but a positive size needs a pointer.
    if (!handle || size < 0 || (size > 0 && !buffer))
        return kRexCallRefused;
    return exported<RexCreateFunction>(kCreate)(handle, buffer, size);
}

void rexDelete(void** handle)
{
    // Since a deleted handle is set to null, a second call with the same variable does nothing.
    if (!loaded() || !handle || !*handle)
        return;
    exported<RexDeleteFunction>(kDelete)(*handle);
    *handle = nullptr;
}

int32_t rexGetInfo(void* handle, int32_t size, RexInfo* info)
{
    if (!loaded())
        return kRexNotLoaded;
    // The size must equal this build's struct exactly, so the library is never told of a different
    // layout than the one it fills.
    if (size != int32_t(sizeof(RexInfo)) || !info)
        return kRexCallRefused;
    return exported<RexGetInfoFunction>(kGetInfo)(handle, size, info);
}

int32_t rexGetSliceInfo(void* handle, int32_t slice, int32_t size, RexSliceInfo* info)
{
    if (!loaded())
        return kRexNotLoaded;
    if (size != int32_t(sizeof(RexSliceInfo)) || !info)
        return kRexCallRefused;
    const int32_t result = exported<RexGetSliceInfoFunction>(kGetSliceInfo)(handle, slice, size, info);
    // The library's answer is checked as well: a frame count outside 0 to kRexMaxSliceFrames
    // becomes a refusal, although info has already been written.
    if (result == kRexOk && (info->frameCount < 0 || info->frameCount > kRexMaxSliceFrames))
        return kRexCallRefused;
    return result;
}

int32_t rexSetOutputSampleRate(void* handle, int32_t rate)
{
    if (!loaded())
        return kRexNotLoaded;
    return exported<RexSetOutputSampleRateFunction>(kSetRate)(handle, rate);
}

int32_t rexRenderSlice(void* handle, int32_t slice, int32_t frames, float* const* outputs)
{
    if (!loaded())
        return kRexNotLoaded;
    // The same frame limit as in rexGetSliceInfo; zero frames are passed on, and the individual
    // output pointers are not examined.
    if (frames < 0 || frames > kRexMaxSliceFrames || !outputs)
        return kRexCallRefused;
    return exported<RexRenderSliceFunction>(kRender)(handle, slice, frames, outputs);
}
