// The sample file readers and the frame read cache: the input (after a first
// byte that picks the file kind) as a WAV, AIFF, compressed or ".snd" sample
// file, loaded into memory, every frame of every channel read through the
// cache, then read again from the file with the data released.

#include "fuzz_support.h"

#include "engine/memory/pool_mem.h"
#include "engine/model/sample.h"
#include "engine/samples/sample_file_cache.h"
#include "engine/samples/sample_frame_cache.h"
#include "engine/samples/sample_frame_reader.h"
#include "engine/samples/sample_services.h"

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    MemoryFacts facts;
    facts.pageSize = 4096;
    facts.totalPhysicalBytes = std::uint64_t(1) << 30;
    createGlobalPools(facts);
    installSampleServices();
    return 0;
}

namespace {

void readEveryFrame(const BSample& sample)
{
    const int32_t frames = std::min(sample.playback.frameCount, 1 << 16);
    const int32_t channels = std::min(sample.playback.channelCount, 16);
    if (frames <= 0 || channels <= 0)
        return;
    std::vector<float> values(size_t(frames) * size_t(channels));
    readFramesCached(sample, 0, frames, 0, channels, values.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const char* const leaves[] = {"f.wav", "f.aif", "f.qcw", "f.snd"};
    const int32_t kind = data[0] % 4 == 3 ? BSample::kKindSnd : data[0] % 4;
    closeCachedSampleFile();
    const std::string path = fuzz::writeScratchFile(leaves[data[0] % 4], data + 1, size - 1);
    {
        BSample sample(BPath(path.c_str()), kind);
        if (sample.load() == 0) {
            readEveryFrame(sample);
            sample.releaseAudio();
            clearSampleFrameCache();
            readEveryFrame(sample);
        }
    }
    closeCachedSampleFile();
    return 0;
}
