// The rest of a stand-in REX library's exports, built beside the decoding
// stub of the engine's tests into several libraries that differ by what the
// build defines:
//   REX_STUB_VERSION_MOST, REX_STUB_VERSION_LEAST: the file version's halves
//     (no "REXFileVersion" export when REX_STUB_VERSION_MOST is undefined);
//   REX_STUB_WITHOUT_PREVIEW_TEMPO: no "REXSetPreviewTempo";
//   REX_STUB_OPEN_FAILS: "Open" answers false.
// "Open" and "Close" append a line ("open", "close") to the file that the
// variable REX_STUB_LOG names, so that a test sees them after the library
// has gone.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void logLine(const char* text)
{
    const char* path = std::getenv("REX_STUB_LOG");
    if (!path)
        return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", text);
        std::fclose(file);
    }
}

} // namespace

#define REX_STUB_EXPORT extern "C" __attribute__((visibility("default")))

REX_STUB_EXPORT int32_t Open()
{
    logLine("open");
#ifdef REX_STUB_OPEN_FAILS
    return 0;
#else
    return 1;
#endif
}

REX_STUB_EXPORT void Close() { logLine("close"); }

#ifdef REX_STUB_VERSION_MOST
REX_STUB_EXPORT int32_t REXFileVersion(uint32_t* most, uint32_t* least)
{
    *most = REX_STUB_VERSION_MOST;
    *least = REX_STUB_VERSION_LEAST;
    return 1;
}
#endif

// Never called by the program; present because a library lacking one is refused.
REX_STUB_EXPORT int32_t REXGetInfoFromBuffer() { return 0; }
REX_STUB_EXPORT int32_t REXGetCreatorInfo() { return 0; }
REX_STUB_EXPORT int32_t REXStartPreview() { return 0; }
REX_STUB_EXPORT int32_t REXStopPreview() { return 0; }
REX_STUB_EXPORT int32_t REXRenderPreviewBatch() { return 0; }
#ifndef REX_STUB_WITHOUT_PREVIEW_TEMPO
REX_STUB_EXPORT int32_t REXSetPreviewTempo() { return 0; }
#endif
