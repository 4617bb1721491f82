#include "e2e_support.h"

#include "engine/base/sample_import_library.h"
#include "engine/base/sample_import_session.h"
#include "engine/instrument/instrument.h"
#include "engine/model/program.h"
#include "engine/model/group.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/modulation/envelopes.h"
#include "engine/patchio/patch_loading.h"
#include "engine/midi/midi_file.h"
#include "offline_midi_player.h"
#include "varave/gp/file_name.h"
#include <cstdlib>

#include <gtest/gtest.h>

namespace {
namespace fs = std::filesystem;

std::string libraryPath()
{
    return (fs::read_symlink("/proc/self/exe").parent_path() / MORVEX64_RELATIVE_FOLDER / "morvex64.so")
        .lexically_normal()
        .string();
}

struct Written {
    std::vector<std::string> files;
};

int keep(const MorvexWrapperData* items, int count, void* user)
{
    for (int i = 0; items && i < count; ++i)
        if (items[i].typeCode == 271)
            static_cast<Written*>(user)->files.push_back(items[i].sourcePath);
    return 1;
}

class ConvertedSoundFontTest : public e2e::ProgramTest {};

static std::vector<float> play(zt::OfflineInstrument& player, const fs::path& midi, double seconds)
{
    QV::MEDIA::MidiFile file;
    EXPECT_TRUE(file.readFile(QV::GP::FileName(midi.string()))) << midi;
    int64_t end = 0;
    zt::OfflineMidiPlayer playing(player, zt::midiFileFrames(file, 48000, end), int64_t(seconds * 48000), 512);
    std::vector<float> out;
    while (!playing.done()) {
        const uint32_t n = playing.renderBlock();
        out.insert(out.end(), player.output(0), player.output(0) + n);
    }
    return out;
}

TEST_F(ConvertedSoundFontTest, Render)
{
    setSampleImportLibraryPath(libraryPath());
    zt::OfflineInstrument player(48000, 512);
    const char* f = getenv("ZQI");
    ASSERT_EQ(LoadPatchFile(player.instrument(), 0, -1, e2e::enginePath(f), true, false, false, false, false, nullptr), PatchLoadResult::kLoaded);
    const int key = getenv("KEY") ? atoi(getenv("KEY")) : 69;
    {
        BProgram& prog = *player.instrument().rack().program(0);
        for (int g = 0; g < prog.groupCount(); ++g) {
            BGroup& grp = *prog.group(g);
            for (int m = 0; m < 16; ++m) {
                const BParInternalMod* b = grp.internalModulators.slot(m);
                if (b) printf("block %d type %d targets %d dest0 %d env %d engine %p\n", m, b->type, b->targetCount, b->targets[0].destination, b->envelope.type, (void*)grp.engine());
            }
            for (int m = 0; m < BGroup::kModulators; ++m) {
                BSoundObj* o = grp.modulatorObjects[m].object;
                if (!o) continue;
                auto* mod = static_cast<BContMod*>(o);
                printf("group %d slot %d class %x targets %d live %d bypass %d\n", g, m, o->classId, mod->targetCount(), grp.modulatorObjects[m].live, mod->bypassed);
                for (int t = 0; t < mod->targetCount(); ++t)
                    printf("  target %d dest %d prog %p int %f\n", t, mod->target(t)->destination, (void*)mod->target(t)->program(), mod->target(t)->intensity);
                if (auto* env = dynamic_cast<BEnvelopeAHDSR*>(mod))
                    printf("  ahdsr lengths %d %d %d %d %d\n", env->stageLength[0], env->stageLength[1], env->stageLength[2], env->stageLength[3], env->stageLength[4]);
            }
            if (g > 0) break;
        }
    }
    const fs::path midi = e2e::midoFile(dir / "a.mid", {{key, 100, 0.0, 1.0}});
    auto out = play(player, midi, 3.0);
    for (size_t b = 0; b < out.size(); b += 4800) {
        double s = 0; for (size_t i = b; i < b + 4800 && i < out.size(); ++i) s += out[i]*out[i];
        printf("%.1f s: %.1f dB\n", b / 48000.0, 10*log10(s/4800 + 1e-20));
    }
    std::vector<float> held(out.begin() + 4800, out.begin() + 48000);
    auto t = e2e::measureTone(held, 48000);
    printf("hz %f peak %f\n", t.hz, t.peak);
}

TEST_F(ConvertedSoundFontTest, Probe)
{
    setSampleImportLibraryPath(libraryPath());
    zt::OfflineInstrument player(48000, 512);
    ASSERT_NE(sampleImportEntryPoint(), nullptr);
    MorvexWrapperData item;
    item.sourcePath = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    item.typeCode = 206;
    item.translate = 1;
    item.destProgramPath = "/tmp/w189/out";
    item.destSamplePath = "/tmp/w189/out";
    SampleImportFlags flags;
    flags.convert = true;
    Written written;
    EXPECT_TRUE(RunSampleImport(item, flags, nullptr, nullptr, keep, &written));
    std::cout << written.files.size() << " files\n";
    int loaded = 0;
    for (const std::string& f : written.files) {
        const int r = LoadPatchFile(player.instrument(), 0, -1, e2e::enginePath(f), true, false, false, false, false, nullptr);
        loaded += r == PatchLoadResult::kLoaded;
        if (r != PatchLoadResult::kLoaded) std::cout << f << " " << r << "\n";
    }
    std::cout << loaded << " loaded\n";
}

} // namespace
