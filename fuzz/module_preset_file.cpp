// Module preset and snapshot files: the input (after a selector byte) as a
// ".zqp" preset applied to an instrument of three groups (`loadPresetFile`),
// the selector picking the kind (bits 0-3, modulo 10) and the target
// (bits 4-5: a group, the instrument's own chain, bus chain 4 with its buses
// linked, an output strip), or, with bit 6, as a ".zqsn" snapshot read for
// its identity and applied (`readSnapshotFile`, `loadSnapshotFile`). The
// rack is emptied after each input.

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/patchio/preset_files.h"
#include "engine/patchio/records/snapshot_records.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/patchio/snapshot_files.h"
#include "engine/samples/sample_pool.h"

#include "engine_paths.h"
#include "fuzz_support.h"
#include "patch_services.h"
#include "varave/gp/message_box.h"

#include <cstdint>
#include <string>

namespace {

class NoSampleLoads final : public SER::TreeServices {
public:
    int32_t loadZoneSample(BProgram&, BZone&, const BPath&, const PlaybackState*, bool, bool) override
    {
        return -1;
    }
};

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
    BProgram* program = engine->rack().createInstrument(0);
    if (!program)
        return 0;
    for (int32_t g = 0; g < 3; ++g)
        program->addGroup(-1, nullptr, false);
    engine->rack().outputs.strips[0].numChannels = 2;
    const uint8_t selector = data[0];
    if (selector & 0x40) {
        const std::string file = fuzz::writeScratchFile("input.zqsn", data + 1, size - 1);
        BSnapshotMetaData metadata;
        readSnapshotFile(*engine, fuzz::posixPath(file), metadata);
        loadSnapshotFile(*engine, fuzz::posixPath(file), 0);
    } else {
        const std::string file = fuzz::writeScratchFile("input.zqp", data + 1, size - 1);
        const int32_t kind = (selector & 0x0F) % 10;
        int32_t address = 0, group = -1, subIndex = 1;
        switch ((selector >> 4) & 3) {
        case 0: group = 1; break;
        case 1: break;
        case 2: subIndex = 7; program->editAllBuses = true; break;
        default: address = 8192; subIndex = 0; break;
        }
        loadPresetFile(*engine, fuzz::posixPath(file), address, group, 1, subIndex, kind);
    }
    for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
        engine->rack().removeBank(slot);
    samplePool().releaseAll();
    return 0;
}
