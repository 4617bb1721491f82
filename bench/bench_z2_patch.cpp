// Loading a generation-2 text patch from memory: a multi of 64 instruments
// with 1,000 zones each, the document written by python3 the way the import
// library writes its banks and packed behind a 170-byte header, read by the
// Z2 grammar and placed by the object builder into a staged rack. Every zone
// plays one WAV file on disk (its time is checked per zone, its audio comes
// from one shared sample item). Reported as zones per second.

#include "bench_engine.h"
#include "bench_shared_sample.h"
#include "bench_work_folder.h"
#include "engine/model/bank.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_staging.h"
#include "engine/patchio/textpatch/z2_patch_parser.h"
#include "sampleimport/writer/patch_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int32_t kInstruments = 64;
constexpr int32_t kZones = 1000;

// argv: output file, instruments, zones, stored path of the sample.
const char* const kGenerator = R"PY(
import sys
out, instruments, zones, sample = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
w = []
w.append('<?xml version="1.0"?>\n<Z2_Bank name="bench" version="0.60">\n<Parameters>\n')
w.append('<V name="loadPurged" value="no"/>\n<V name="masterVolume" value="1"/>\n</Parameters>\n')
w.append('<Outputs/>\n<Slots>\n')
for i in range(instruments):
    w.append('<Z2_Container index="%d" name="(null)" type="single_program" version="0.50">\n' % i)
    w.append('<Parameters>\n<V name="volume" value="0.500000"/>\n<V name="hasBeenSaved" value="yes"/>\n</Parameters>\n')
    w.append('<Polyphony/>\n')
    w.append('<Programs>\n<Z2_Program index="0" name="Instrument %d" version="0.80">\n<Parameters>\n' % i)
    w.append('<V name="volume" value="0.500000"/>\n<V name="tune" value="0"/>\n<V name="catIconIdx" value="28"/>\n')
    w.append('</Parameters>\n<Scripts/>\n<Polyphony/>\n<ProgramInsertFX/>\n<ProgramSendFX/>\n<Groups>\n')
    for g in range(2):
        w.append('<Z2_Group index="%d" name="Group %d" version="0.90">\n<Parameters>\n' % (g, g + 1))
        w.append('<V name="volume" value="1"/>\n<V name="tune" value="0"/>\n<V name="outputMask" value="-1"/>\n')
        w.append('<V name="outRouting_2" value="00000000000000040000000000000040"/>\n</Parameters>\n')
        w.append('<PlayPosOffset version="0.50"/>\n<LoopOffset version="0.50"/>\n<GroupStart/>\n')
        w.append('<PlaybackMode version="1.0">\n<V name="speed" value="1"/>\n</PlaybackMode>\n')
        w.append('<GroupInsertFX/>\n<IntModulators/>\n<ExtModulators/>\n</Z2_Group>\n')
    w.append('</Groups>\n<Zones>\n')
    for z in range(zones):
        key = z % 128
        w.append('<Z2_Zone index="%d" groupIdx="%d" version="0.80">\n<Parameters>\n' % (z, z % 2))
        for name, value in (('sampleStart', 0), ('sampleEnd', 0), ('lowVelocity', 1), ('highVelocity', 127),
                            ('lowKey', key), ('highKey', key), ('rootKey', key), ('zoneVolume', '1.000000'),
                            ('zonePan', 0), ('zoneTune', '1.000000'), ('gridMode', 'grid_mode_none'),
                            ('tempoScaling', 4), ('selected', 'no')):
            w.append('<V name="%s" value="%s"/>\n' % (name, value))
        w.append('</Parameters>\n<Loops>\n<Loop index="0" version="0.60">\n<V name="loopStart" value="1000"/>\n')
        w.append('<V name="loopLength" value="500"/>\n<V name="mode" value="until_end"/>\n</Loop>\n</Loops>\n')
        w.append('<Sample><V name="file_ex2" value="%s" /><V name="purged" value="no" /></Sample>\n' % sample)
        w.append('<Slices/>\n<ZLEs/>\n</Z2_Zone>\n')
    w.append('</Zones>\n</Z2_Program>\n</Programs>\n</Z2_Container>\n')
w.append('</Slots>\n</Z2_Bank>\n')
open(out, 'w').write(''.join(w))
)PY";

// The packed patch file, made once per process; empty when python3 failed.
const std::vector<uint8_t>& patchFile()
{
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> packed;
        const auto folder = bench::workFolder();
        if (folder.empty())
            return packed;
        const auto wav = folder / "sample.wav";
        std::ofstream(wav, std::ios::binary) << "RIFF";
        BPath samplePath;
        samplePath.setText(wav.string(), BPath::kPosix);
        const std::string script = (folder / "make_bank.py").string();
        std::ofstream(script) << kGenerator;
        const std::string document = (folder / "bank.xml").string();
        const std::string command = "python3 '" + script + "' '" + document + "' " + std::to_string(kInstruments)
                                  + " " + std::to_string(kZones) + " '" + samplePath.toStoredString().text() + "'";
        if (std::system(command.c_str()) != 0)
            return packed;
        std::ifstream in(document, std::ios::binary);
        const std::vector<uint8_t> text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        uint8_t header[morvex::kPatchHeaderSize];
        morvex::InitPatchHeader(header, morvex::PatchHeaderKind::kMulti);
        morvex::PackPatchFile(header, text.data(), text.size(), packed);
        return packed;
    }();
    return file;
}

void BM_Z2MultiLoad(benchmark::State& state)
{
    const std::vector<uint8_t>& file = patchFile();
    if (file.empty()) {
        state.SkipWithError("python3 could not write the document");
        return;
    }
    BEngine& engine = bench::sharedEngine(1);
    const bench::SharedSample loader;
    int64_t zones = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto staging = std::make_unique<BPatchStaging>(engine);
        BZ2PatchParser parser(staging->access());
        state.ResumeTiming();
        const int32_t result = parser.loadFromMemory(file.data(), file.size(), nullptr, BZ2PatchParser::kLoadMulti,
                                                     -1, -1);
        state.PauseTiming();
        if (result != BZ2PatchParser::kLoaded) {
            state.SkipWithError("the multi did not load");
            break;
        }
        for (int32_t slot = 0; slot < kInstruments; ++slot)
            if (const BProgram* p = staging->rack().program(slot * 128))
                zones += p->zoneCount();
        staging.reset();
        state.ResumeTiming();
    }
    state.counters["zones/s"] = benchmark::Counter(double(zones), benchmark::Counter::kIsRate);
    state.counters["packed MB"] = double(file.size()) / 1e6;
}
BENCHMARK(BM_Z2MultiLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
