// Loading a generation-2 text patch from memory: a multi of 64 instruments
// with 1,000 zones each, the document written by python3 the way the import
// library writes its banks and packed behind a 170-byte header, read by the
// Z2 grammar and placed by the object builder into a staged rack. Every zone
// plays one WAV file on disk (its time is checked per zone, its audio comes
// from one shared sample item). Reported as zones per second.
//
// The second load is a bank whose groups hold a full modulator bank each:
// 16 internal modulators (LFOs, envelopes, step modulators, followers and
// glides in turn) and 32 external sources, every one with 16 targets.
// Reported as modulators per second.

#include "bench_engine.h"
#include "bench_shared_sample.h"
#include "bench_work_folder.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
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

constexpr int32_t kModInstruments = 8;
constexpr int32_t kModGroups = 8;
constexpr int32_t kModulatorsPerGroup = 16 + 32;

// argv: output file, instruments, groups.
const char* const kModulatorGenerator = R"PY(
import sys
out, instruments, groups = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
destinations = ['volume', 'pan', 'pitch', 'filterCutoff', 'filterResonance', 'intensity']
kinds = [('LFO', 'triangle', [('frequency', '2.5'), ('pulseWidth', '0.5'), ('normalizeMulti', 'yes')]),
         ('Envelope', 'ahdsr', [('attack', '10'), ('decay', '500'), ('sustain', '0.7'), ('release', '300')]),
         ('Arpegg', '_32step', [('numSteps', '16'), ('frequency', '4')]),
         ('EnvFollow', 'envFollow', [('attack', '5'), ('decay', '50')]),
         ('Glide', 'time', [('coef', '100')])]
def targets(w, n):
    w.append('<Targets>\n')
    for t in range(n):
        w.append('<Target index="%d">\n<V name="target" value="%s"/>\n<V name="intensity" value="0.5"/>\n'
                 '<V name="slotIdx" value="-1"/>\n<V name="flags" value="20"/>\n<V name="name" value="t%d"/>\n'
                 '</Target>\n' % (t, destinations[t % len(destinations)], t))
    w.append('</Targets>\n')
w = ['<?xml version="1.0"?>\n<Z2_Container index="0" name="bench" type="multi_program" version="0.50">\n',
     '<Parameters/>\n<Polyphony/>\n<Programs>\n']
for i in range(instruments):
    w.append('<Z2_Program index="%d" name="Instrument %d" version="0.80">\n<Parameters/>\n<Scripts/>\n' % (i, i))
    w.append('<Polyphony/>\n<ProgramInsertFX/>\n<ProgramSendFX/>\n<Groups>\n')
    for g in range(groups):
        w.append('<Z2_Group index="%d" name="Group %d" version="0.90">\n<Parameters/>\n' % (g, g))
        w.append('<PlayPosOffset version="0.50"/>\n<LoopOffset version="0.50"/>\n<GroupStart/>\n')
        w.append('<PlaybackMode version="1.0"/>\n<GroupInsertFX/>\n<IntModulators>\n')
        for m in range(16):
            element, word, values = kinds[m % len(kinds)]
            w.append('<Z2_IntMod index="%d" version="0.80">\n' % m)
            targets(w, 16)
            w.append('<V name="retrigger" value="yes"/>\n<V name="name" value="mod %d"/>\n' % m)
            w.append('<%s type="%s" version="0.80">\n' % (element, word))
            for name, value in values:
                w.append('<V name="%s" value="%s"/>\n' % (name, value))
            w.append('</%s>\n</Z2_IntMod>\n' % element)
        w.append('</IntModulators>\n<ExtModulators>\n')
        for m in range(32):
            w.append('<Z2_ExtMod index="%d" version="1.0">\n' % m)
            targets(w, 16)
            w.append('<V name="source" value="velocity"/>\n<V name="type" value="extMod"/>\n'
                     '<V name="name" value="ext %d"/>\n</Z2_ExtMod>\n' % m)
        w.append('</ExtModulators>\n</Z2_Group>\n')
    w.append('</Groups>\n<Zones/>\n</Z2_Program>\n')
w.append('</Programs>\n</Z2_Container>\n')
open(out, 'w').write(''.join(w))
)PY";

// Runs a generator script into `name` in the work folder and packs the
// document behind a header of `kind`; empty when python3 failed.
std::vector<uint8_t> generate(const char* generator, const std::string& name, const std::string& arguments,
                              int32_t kind)
{
    std::vector<uint8_t> packed;
    const auto folder = bench::workFolder();
    if (folder.empty())
        return packed;
    const std::string script = (folder / (name + ".py")).string();
    std::ofstream(script) << generator;
    const std::string document = (folder / (name + ".xml")).string();
    const std::string command = "python3 '" + script + "' '" + document + "' " + arguments;
    if (std::system(command.c_str()) != 0)
        return packed;
    std::ifstream in(document, std::ios::binary);
    const std::vector<uint8_t> text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    uint8_t header[morvex::kPatchHeaderSize];
    morvex::InitPatchHeader(header, kind);
    morvex::PackPatchFile(header, text.data(), text.size(), packed);
    return packed;
}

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
        return generate(kGenerator, "bank",
                        std::to_string(kInstruments) + " " + std::to_string(kZones) + " '"
                            + samplePath.toStoredString().text() + "'",
                        morvex::PatchHeaderKind::kMulti);
    }();
    return file;
}

const std::vector<uint8_t>& modulatorFile()
{
    static const std::vector<uint8_t> file
        = generate(kModulatorGenerator, "modulators",
                   std::to_string(kModInstruments) + " " + std::to_string(kModGroups), morvex::PatchHeaderKind::kBank);
    return file;
}

// Loads `file` as `loadKind` into a fresh staged rack per iteration;
// `count` tells what one load built, reported as `counter` per second.
template <class Count>
void loadRepeatedly(benchmark::State& state, const std::vector<uint8_t>& file, int32_t loadKind, int32_t address,
                    Count count, const char* counter)
{
    if (file.empty()) {
        state.SkipWithError("python3 could not write the document");
        return;
    }
    BEngine& engine = bench::sharedEngine(1);
    int64_t built = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto staging = std::make_unique<BPatchStaging>(engine);
        BZ2PatchParser parser(staging->access());
        state.ResumeTiming();
        const int32_t result = parser.loadFromMemory(file.data(), file.size(), nullptr, loadKind, address, -1);
        state.PauseTiming();
        if (result != BZ2PatchParser::kLoaded) {
            state.SkipWithError("the patch did not load");
            break;
        }
        built += count(staging->rack());
        staging.reset();
        state.ResumeTiming();
    }
    state.counters[counter] = benchmark::Counter(double(built), benchmark::Counter::kIsRate);
    state.counters["packed MB"] = double(file.size()) / 1e6;
}

void BM_Z2MultiLoad(benchmark::State& state)
{
    // The sample item comes from the engine's pools.
    bench::sharedEngine(1);
    const bench::SharedSample loader;
    loadRepeatedly(state, patchFile(), BZ2PatchParser::kLoadMulti, -1, [](const BBank& rack) {
        int64_t zones = 0;
        for (int32_t slot = 0; slot < kInstruments; ++slot)
            if (const BProgram* p = rack.program(slot * 128))
                zones += p->zoneCount();
        return zones;
    }, "zones/s");
}
BENCHMARK(BM_Z2MultiLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Z2ModulatorBank(benchmark::State& state)
{
    loadRepeatedly(state, modulatorFile(), BZ2PatchParser::kLoadBank, 0, [](const BBank& rack) {
        int64_t modulators = 0;
        for (int32_t i = 0; i < kModInstruments; ++i)
            if (const BProgram* p = rack.program(i))
                for (int32_t g = 0; g < p->groupCount(); ++g)
                    for (int32_t m = 0; m < kModulatorsPerGroup; ++m)
                        modulators += (m < 16 ? p->group(g)->internalModulators.slot(m) != nullptr
                                              : p->group(g)->externalModulators.slot(m - 16) != nullptr)
                                        ? 1 : 0;
        return modulators;
    }, "modulators/s");
}
BENCHMARK(BM_Z2ModulatorBank)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
