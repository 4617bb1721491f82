// The sample overview cache: the input as a ".qov" file beside a sample of
// the target's own, for samples of several lengths, and as a sample file
// holding the overview at a few offsets.

#include "fuzz_support.h"

#include "engine/paths/path.h"
#include "engine/model/sample.h"
#include "engine/samples/sample_overview_cache.h"

#include <cstdint>
#include <string>

namespace {

BPath scratchPath(const std::string& leaf)
{
    BPath path;
    path.setText((fuzz::scratchFolder() + "/" + leaf).c_str(), BPath::kPosix);
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The sample first, so that the cache written after it is not older.
    static const uint8_t kSample[4] = { 'R', 'I', 'F', 'F' };
    fuzz::writeScratchFile("s.wav", kSample, sizeof kSample);
    fuzz::writeScratchFile("s.qov", data, size);
    BSampleOverview overview;
    for (int64_t frames : { int64_t(0), int64_t(128), int64_t(100000), int64_t(INT32_MAX) })
        readSampleOverview(overview, scratchPath("s.wav"), 0, frames);

    fuzz::writeScratchFile("inside.wav", data, size);
    for (int64_t offset : { int64_t(1), int64_t(4), int64_t(100) })
        readSampleOverview(overview, scratchPath("inside.wav"), offset, 1 << 20);
    return 0;
}
