#pragma once
// The program's binding of the REX loop library: the outside shared object
// that decodes REX loops (rex, rcy, rx2). The program does not contain it;
// at start-up it is looked for in the maker's "Helper" folder of the common
// program files under three names, tried in this order:
//   "REX Shared Library 64 Debug.so", "REX Shared Library 64 Beta.so",
//   "REX Shared Library 64.so"
// (the shared-object forms of the library's ".dll" names). No such library
// exists on Linux, so the program runs with REX files unsupported.
//
// A library is accepted from version 1.7 on within the 1.x line. The version
// is the library's own answer: the export "REXFileVersion" (below) fills the
// two halves of the fixed version record; a library without it has no
// version information and counts as major 0. An accepted library must
// export all fourteen functions by name, and its "Open" must answer true.
//
// Once loaded, the engine's reader (engine/samples/rex_library.h) is given
// the bounded wrappers below, never the library's own functions: the
// records handed to the library are ours and of our size, and a frame count
// the library reports or is asked for must lie within 0..kRexMaxSliceFrames.
//
// Threads: load and unload on the GUI thread while no engine thread runs
// (start-up and exit); the wrappers on any thread while loaded.

#include "engine/model/process_state.h"
#include "engine/samples/rex_library.h"

#include <array>
#include <cstdint>
#include <string>

// Codes of the binding (1 is success).
enum RexBindingCode : int32_t {
    kRexOk = 1,
    kRexNoResources = 100,   // too little memory or too many open files
    kRexCannotLoad = 101,    // not loadable, an export missing, "Open" failed
    kRexTooOld = 102,        // before 1.7, or no version information
    kRexNotFound = 103,      // no file of any of the names
    kRexTooNew = 104,        // 2.0 or later
    kRexNotLoaded = 200,     // a wrapper called while nothing is loaded
    kRexAlreadyLoaded = 201, // loaded before: the count was raised
    kRexCallRefused = 202,   // a size or frame count outside its bounds
};

// The most frames of one slice: the floats of a stereo slice stay within a
// signed 32-bit byte count.
inline constexpr int32_t kRexMaxSliceFrames = INT32_MAX / 8;

// The export that gives the library's file version: the most significant
// half (high word major, low word minor) and the least significant half
// (high word patch, low word build). Answers non-zero when it has them.
extern "C" {
using RexFileVersionFunction = int32_t (*)(uint32_t* mostSignificant, uint32_t* leastSignificant);
}

// The fourteen exports, in the order they are resolved.
const std::array<const char*, 14>& rexLibraryExportNames();
// The three file names, in the order they are tried.
const std::array<const char*, 3>& rexLibraryFileNames();

// Loads from the "Helper" folder (above).
int32_t loadRexLibrary();
// The same from `folder` (a POSIX folder path): where the names are tried.
int32_t loadRexLibraryFrom(const std::string& folder);
// Lowers the count; at 0 calls "Close", forgets the functions and lets the
// library go. Safe when nothing is loaded.
void unloadRexLibrary() noexcept;
// How many loads the current library has had (0 when none is loaded).
int32_t rexLibraryLoadCount() noexcept;

// The wrappers: the library's answer, or kRexNotLoaded while nothing is
// loaded (rexDelete then does nothing), or kRexCallRefused for a record size
// other than ours or a frame count outside 0..kRexMaxSliceFrames.
int32_t rexCreate(void** handle, const void* buffer, int32_t size);
void rexDelete(void** handle);
int32_t rexGetInfo(void* handle, int32_t size, RexInfo* info);
int32_t rexGetSliceInfo(void* handle, int32_t slice, int32_t size, RexSliceInfo* info);
int32_t rexSetOutputSampleRate(void* handle, int32_t rate);
int32_t rexRenderSlice(void* handle, int32_t slice, int32_t frames, float* const* outputs);

// What the engine's start-up asks: loadRexLibrary().
class ShellRexLibraryBinder final : public BRexLibraryBinder {
public:
    int32_t bind() override { return loadRexLibrary(); }
};
