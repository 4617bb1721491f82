// Patch file loading (LoadPatchFile) on a file of the input, silently, as
// the batch tools and the host's state restore run it, with a sample
// loader that loads nothing: every zone keeps its sample unloaded. The
// first input byte picks the file: bits 0-2 its extension (".zqi", ".zqm",
// ".zqb", ".zqg" and the older ".tqk1", ".tqk2", ".tqc2", ".tqk3"), bit 3 a
// load of headers only, bit 4 a merge; the rest is the file. A group-like
// file replaces group 0 of an instrument made for it. The rack is emptied
// and the sample pool freed after each input.

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/samples/sample_pool.h"

#include "engine_paths.h"
#include "fuzz_support.h"
#include "patch_services.h"
#include "varave/gp/message_box.h"

#include <cstdint>
#include <string>

namespace {

// Loads no sample: the zone keeps the file it names, unloaded.
class NoSampleLoads final : public SER::TreeServices {
public:
    int32_t loadZoneSample(BProgram&, BZone&, const BPath&, const PlaybackState*, bool, bool) override
    {
        return -1;
    }
};

const char* const kExtensions[8] = {".zqi", ".zqm", ".zqb", ".zqg", ".tqk1", ".tqk2", ".tqc2", ".tqk3"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    QV::GP::setMessageBoxReplacement([](std::string_view, int, int, int, const char*) { return 0; });
    fuzz::startPatchServices();
    static NoSampleLoads loader;
    SER::setTreeServices(&loader);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static BEngine* engine = new BEngine();
    const std::string extension = kExtensions[data[0] & 7];
    const bool headersOnly = (data[0] & 8) != 0;
    const bool merge = (data[0] & 16) != 0;
    const std::string file = fuzz::writeScratchFile("input" + extension, data + 1, size - 1);

    int address = -1;
    int group = -1;
    if (extension == ".zqg" || extension == ".tqc2") {
        BProgram* instrument = engine->rack().createInstrument(0);
        if (instrument && instrument->addGroup(-1, nullptr, false) == 0) {
            address = 0;
            group = 0;
        }
    }
    LoadPatchFile(*engine, address, group, fuzz::posixPath(file), true, headersOnly, false, false, merge, nullptr);

    // A multi's load puts a new rack in place of the old one.
    for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
        engine->rack().removeBank(slot);
    samplePool().releaseAll();
    return 0;
}
