#include "output_configuration_files.h"

#include "engine/files/file.h"
#include "engine/base/message_box.h"
#include "engine/files/patch_header.h"
#include "engine/paths/program_folders.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/patchio/bin_patch_data.h"
#include "engine/patchio/instrument_restore.h"
#include "engine/patchio/patch_data_writers.h"
#include "engine/samples/replacing_file.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/serializable.h"

#include "varave/gp/message_box.h"
#include "varave/gp/stream.h"

#include <atomic>
#include <exception>
#include <memory>

namespace {

std::atomic<OutputConfigurationServices*> gServices{nullptr};

constexpr uint32_t kStreamStartBytes = 10'240;
constexpr float kStreamGrowth = 1.5f;
// The strips that return the four aux sends after a read.
constexpr int32_t kActiveStrips = 4;

uint32_t byteSwapped(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// The aux returns are the strips with channels and an aux index; a preset
// that does not have exactly four of them (but some) is laid out again from
// its first one, so that the four sends always find their returns.
void normaliseActiveStrips(BOutputConfiguration& outputs)
{
    int32_t active = 0;
    int32_t first = -1;
    for (int32_t i = 0; i < BOutputConfiguration::kStrips; ++i) {
        const OutputPartition& strip = outputs.strips[i];
        if (strip.numChannels > 0 && strip.auxIdx >= 0) {
            if (first < 0)
                first = i;
            ++active;
        }
    }
    if (active == kActiveStrips || first < 0)
        return;
    for (int32_t k = 0; k < kActiveStrips && first + k < BOutputConfiguration::kStrips; ++k) {
        OutputPartition& strip = outputs.strips[first + k];
        strip.auxIdx = int16_t(k);
        if (strip.numChannels < 1)
            strip.numChannels = 2;
    }
    for (int32_t i = first + kActiveStrips; i < BOutputConfiguration::kStrips; ++i)
        outputs.strips[i].reset();
}

// The patch-file form: header, payload, one output section chunk.
bool readPatchForm(BEngine& engine, BFile& file, const BPath& path)
{
    if (file.seek(0, false) != BFileBase::kOk)
        return false;
    BPatchHeader header;
    QV::GP::MemoryStream stream;
    if (SER::readPatchPayload(file, header, stream) != SER::PatchDataStatus::kValid)
        return false;
    const std::unique_ptr<SER::ReadContext> context = SER::makePatchReadContext(&engine, path, header);
    try {
        SER::readObjectChunk(stream, engine.rack().outputs, *context);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace

bool OutputConfigurationServices::readTextForm(BEngine&, const BPath&) { return false; }

// An instrument keeps its strip while that strip is an ordinary one in use
// (1 to 16 channels); on an aux return, or past the strips in use, it plays
// into strip 0. Either way its buffers and programs take the strip's channel
// count. The caller holds the engine lock.
void OutputConfigurationServices::rerouteInstruments(BEngine& engine)
{
    BBank& rack = engine.rack();
    const BOutputConfiguration& outputs = rack.outputs;
    int32_t used = 0;
    while (used < BOutputConfiguration::kStrips && outputs.strips[used].numChannels > 0)
        ++used;
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        BProgramContainer* slot = rack.slot(s);
        if (!slot || slot->kind() == BProgramContainer::kEmpty)
            continue;
        int32_t strip = slot->outputStrip;
        if (strip < 0 || strip >= used || outputs.strips[strip].auxIdx >= 0 || outputs.strips[strip].numChannels > 16)
            strip = 0;
        slot->setOutputStrip(strip, true);
        // A group or bus routed straight to a strip the new layout no longer
        // offers (gone, or now an aux return) would play into strip 0 while
        // its output menu ticks nothing: it goes back to its instrument's own
        // output, as when its strip is deleted.
        const auto offered = [&](int32_t target) { return target < used && outputs.strips[target].auxIdx < 0; };
        for (int32_t n = 0; n < BProgramContainer::kPrograms; ++n)
            if (BProgram* program = slot->program(n))
                program->moveStripRoutings(BOutputConfiguration::kStrips,
                                           [&](int32_t target) { return offered(target) ? target : -1; });
    }
    rack.syncOutputEffectObjects(true, true, false, -1, -1, true);
}

OutputConfigurationServices& outputConfigurationServices()
{
    static OutputConfigurationServices defaults;
    OutputConfigurationServices* services = gServices.load(std::memory_order_acquire);
    return services ? *services : defaults;
}

void setOutputConfigurationServices(OutputConfigurationServices* services)
{
    gServices.store(services, std::memory_order_release);
}

bool readOutputConfiguration(BEngine& engine, const BPath& path, bool rerouteInstruments)
{
    EngineLock lock(engine, -1);
    BOutputConfiguration& outputs = engine.rack().outputs;
    outputs.resetToDefaultLayout();

    BFile file;
    if (file.open(path, false, false) != BFileBase::kOk || !file.isOpen())
        return false;
    uint8_t first[8];
    if (file.read(first, sizeof first) != sizeof first)
        return false;
    const uint32_t magic = uint32_t(first[0]) | uint32_t(first[1]) << 8 | uint32_t(first[2]) << 16
        | uint32_t(first[3]) << 24;
    if (magic == kOutputConfigurationTextMagic || byteSwapped(magic) == kOutputConfigurationTextMagic) {
        file.close();
        // The older form needs its instruments attached again as much as
        // the newer one does.
        const bool read = outputConfigurationServices().readTextForm(engine, path);
        if (read && rerouteInstruments)
            outputConfigurationServices().rerouteInstruments(engine);
        return read;
    }
    if (!readPatchForm(engine, file, path))
        return false;
    file.close();

    for (OutputPartition& strip : outputs.strips) {
        for (BParFX& effect : strip.effects)
            effect.reset();
    }
    normaliseActiveStrips(outputs);
    if (rerouteInstruments)
        outputConfigurationServices().rerouteInstruments(engine);
    return true;
}

bool writeOutputConfiguration(BEngine& engine, const BPath& path, bool replace)
{
    // A preset the user marked read-only stays as it is: the new file would
    // be renamed over it whatever its mode.
    if (isReadOnlyFile(path))
        return false;
    BPatchHeader header;
    header.initForCopy(PatchKind::kOutputSectionPreset);
    QV::GP::MemoryStream stream;
    if (!stream.memoryStorage().open(QV::GP::kModeReadWrite, kStreamStartBytes, kStreamGrowth))
        return false;
    const SER::PatchContextNumbers numbers = SER::patchContextNumbers(header);
    SER::WriteContext context(&engine, BPath(), numbers.fileVersion, numbers.libraryId, 0);
    try {
        SER::writeObjectChunk(stream, engine.rack().outputs, context);
    } catch (const std::exception&) {
        return false;
    }
    // Written beside the target and renamed over it: a failure never leaves
    // an empty or partial preset where a good one was.
    BReplacingFile output;
    if (!output.open(path))
        return false;
    if (!SER::writeCompressedPatchData(output.file(), header, stream)) {
        output.discard();
        return false;
    }
    return output.commit(replace);
}

void resetOutputConfiguration(BEngine& engine, bool rerouteInstruments)
{
    const BPath folder = defaultDataFolder();
    if (folder.isEmpty())
        return;
    if (!folder.isFolderOnDisk() && (folder.createFolders(false) != 0 || !folder.isFolderOnDisk()))
        return;
    BPath file = folder;
    if (!file.append(engine.outputConfigFile))
        return;
    if (readOutputConfiguration(engine, file, rerouteInstruments))
        return;
    {
        EngineLock lock(engine, -1);
        engine.rack().outputs.applyDefaultLayout();
        if (rerouteInstruments)
            outputConfigurationServices().rerouteInstruments(engine);
    }
    // A default that exists but cannot be read (damaged, or written by a
    // newer program) is left for the user: the fallback is written only
    // where there is no file, and never over one that appeared meanwhile.
    if (!file.exists())
        writeOutputConfiguration(engine, file, false);
}

bool loadOutputConfigurationFile(BEngine& engine, const BPath& path)
{
    const auto tell = [](const char* text) {
        BMessageBox().show(BString(text), QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok, 0);
    };
    if (path.isEmpty() || !path.exists()) {
        tell(kOutputConfigurationMissingText);
        return false;
    }
    if (readOutputConfiguration(engine, path, false))
        return true;
    resetOutputConfiguration(engine, false);
    tell(kOutputConfigurationFallbackText);
    return false;
}

bool saveDefaultOutputConfiguration(BEngine& engine)
{
    const BPath folder = defaultDataFolder();
    if (folder.isEmpty())
        return false;
    if (!folder.isFolderOnDisk() && (folder.createFolders(false) != 0 || !folder.isFolderOnDisk()))
        return false;
    BPath file = folder;
    if (!file.append(engine.outputConfigFile))
        return false;
    return writeOutputConfiguration(engine, file, true);
}
