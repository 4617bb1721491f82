// Loading a generation-2 text patch from memory: a multi of 64 instruments
// with 1,000 zones each, the document written by python3 the way the import
// library writes its banks and packed behind a 170-byte header, read by the
// Z2 grammar and placed by the object builder into a staged rack. Every zone
// plays one WAV file on disk (its time is checked per zone, its audio comes
// from one shared sample item). Reported as zones per second.
//
// The second load is a bank whose groups hold 16 internal and 32 external
// modulators, each with 16 targets: the modulator readers, their targets
// and the conversions and default names, reported as modulators per second.

#include "bench_engine.h"
#include "bench_shared_sample.h"
#include "bench_work_folder.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/parameter_name_maps.h"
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

// argv: output file, instruments, groups per instrument. Every group holds
// 16 internal modulators (LFO, envelope, step modulator, envelope follower,
// glide in turn; half of them of an old version, so the conversions run) and
// 32 external sources, each with 16 targets.
const char* const kModulatorGenerator = R"PY(
import sys
out, instruments, groups = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
destinations = ['volume', 'pan', 'pitch', 'filterCutoff', 'intensity', 'sendLevel0', 'filterBandwidth', 'volume']
kinds = [('LFO', 'sine', ['frequency', 'pulseWidth', 'startPhase', 'delay']),
         ('Envelope', 'ahdsr', ['attack', 'decay', 'hold', 'release', 'sustain']),
         ('Arpegg', '_32step', ['numSteps', 'frequency'] + ['step_%d' % n for n in range(32)]),
         ('EnvFollow', 'envFollower', ['attack', 'decay', 'gain', 'adaptionSpeed']),
         ('Glide', 'time', ['coef'])]
sources = ['velocity', 'midiCC', 'pitchBend', 'keyPos', 'randomValBi', 'monoAfterTouch']
def targets(w, m):
    w.append('<Targets>\n')
    for t in range(16):
        w.append('<Target index="%d">\n' % t)
        for name, value in (('target', destinations[(m + t) % len(destinations)]), ('intensity', '-0.%02d' % (t + 1)),
                            ('slotIdx', -1), ('flags', 20), ('smoothingCoef', 0), ('name', ''), ('tableOpen', 'no')):
            w.append('<V name="%s" value="%s"/>\n' % (name, value))
        if t == 0:
            w.append('<ModTable version="1.0">\n<V name="t0" value="-1"/>\n<V name="t127" value="1"/>\n</ModTable>\n')
        w.append('</Target>\n')
    w.append('</Targets>\n')
w = ['<?xml version="1.0"?>\n<Z2_Bank name="mods" version="0.60">\n<Parameters>\n<V name="masterVolume" value="1"/>\n',
     '</Parameters>\n<Outputs/>\n<Slots>\n']
for i in range(instruments):
    w.append('<Z2_Container index="%d" name="(null)" type="single_program" version="0.50">\n<Parameters>\n' % i)
    w.append('<V name="volume" value="0.500000"/>\n</Parameters>\n<Polyphony/>\n<Programs>\n')
    w.append('<Z2_Program index="0" name="Instrument %d" version="0.80">\n<Parameters>\n' % i)
    w.append('<V name="volume" value="0.500000"/>\n</Parameters>\n<Scripts/>\n<Polyphony/>\n<ProgramInsertFX/>\n')
    w.append('<ProgramSendFX/>\n<Groups>\n')
    for g in range(groups):
        w.append('<Z2_Group index="%d" name="Group %d" version="0.90">\n<Parameters>\n' % (g, g + 1))
        w.append('<V name="volume" value="1"/>\n</Parameters>\n<PlayPosOffset version="0.50"/>\n')
        w.append('<LoopOffset version="0.50"/>\n<GroupStart/>\n<PlaybackMode version="1.0">\n')
        w.append('<V name="speed" value="1"/>\n</PlaybackMode>\n<GroupInsertFX/>\n<IntModulators>\n')
        for m in range(16):
            element, word, keys = kinds[m % len(kinds)]
            w.append('<Z2_IntMod index="%d" version="%s">\n' % (m, '0.80' if m % 2 else '0.50'))
            targets(w, m)
            w.append('<V name="retrigger" value="yes"/>\n<V name="frequency" value="2.5"/>\n')
            w.append('<V name="name" value="Mod %d"/>\n' % m)
            w.append('<%s type="%s" version="%s">\n' % (element, word, '0.80' if m % 2 else '0.50'))
            for n, key in enumerate(keys):
                w.append('<V name="%s" value="%d"/>\n' % (key, n % 16 + 1))
            w.append('</%s>\n</Z2_IntMod>\n' % element)
        w.append('</IntModulators>\n<ExtModulators>\n')
        for m in range(32):
            w.append('<Z2_ExtMod index="%d" version="%s">\n' % (m, '1.0' if m % 2 else '0.90'))
            targets(w, m)
            for name, value in (('source', sources[m % len(sources)]), ('ccNumber', m), ('type', 'extMod'),
                                ('delay', '12.5'), ('initialValue', m - 1), ('name', 'Source %d' % m)):
                w.append('<V name="%s" value="%s"/>\n' % (name, value))
            w.append('</Z2_ExtMod>\n')
        w.append('</ExtModulators>\n</Z2_Group>\n')
    w.append('</Groups>\n<Zones/>\n</Z2_Program>\n</Programs>\n</Z2_Container>\n')
w.append('</Slots>\n</Z2_Bank>\n')
open(out, 'w').write(''.join(w))
)PY";

// A document written by python3 into the work folder, packed behind a multi
// header; empty when python3 failed.
std::vector<uint8_t> packedDocument(
    const char* generator, const std::string& name, const std::string& arguments)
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
    const std::vector<uint8_t> text { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    uint8_t header[morvex::kPatchHeaderSize];
    morvex::InitPatchHeader(header, morvex::PatchHeaderKind::kMulti);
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
        return packedDocument(kGenerator, "bank",
            std::to_string(kInstruments) + " " + std::to_string(kZones) + " '"
                + samplePath.toStoredString().text() + "'");
    }();
    return file;
}

// Loads `file` as a multi into a fresh staged rack per iteration, timing
// only the load, and reports `what` per second: `counted` answers how many
// a loaded rack holds (negative: not what the document wrote).
template <class Counted>
void timedMultiLoads(benchmark::State& state, const std::vector<uint8_t>& file, const char* what, Counted&& counted)
{
    if (file.empty()) {
        state.SkipWithError("python3 could not write the document");
        return;
    }
    BEngine& engine = bench::sharedEngine(1);
    int64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto staging = std::make_unique<BPatchStaging>(engine);
        BZ2PatchParser parser(staging->access());
        state.ResumeTiming();
        const int32_t result
            = parser.loadFromMemory(file.data(), file.size(), nullptr, BZ2PatchParser::kLoadMulti, -1, -1);
        state.PauseTiming();
        const int64_t count = result == BZ2PatchParser::kLoaded ? counted(staging->rack()) : -1;
        if (count < 0) {
            state.SkipWithError("the document did not load");
            break;
        }
        total += count;
        staging.reset();
        state.ResumeTiming();
    }
    state.counters[what] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    state.counters["packed MB"] = double(file.size()) / 1e6;
}

void BM_Z2MultiLoad(benchmark::State& state)
{
    bench::sharedEngine(1); // the pools the shared sample comes from
    const bench::SharedSample loader;
    timedMultiLoads(state, patchFile(), "zones/s", [](const BBank& rack) {
        int64_t zones = 0;
        for (int32_t slot = 0; slot < kInstruments; ++slot)
            if (const BProgram* p = rack.program(slot * 128))
                zones += p->zoneCount();
        return zones;
    });
}
BENCHMARK(BM_Z2MultiLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int32_t kModInstruments = 8;
constexpr int32_t kModGroups = 8;

// Internal and external modulators the rack's groups hold.
int64_t modulatorsIn(const BBank& rack)
{
    int64_t count = 0;
    for (int32_t slot = 0; slot < kModInstruments; ++slot) {
        const BProgram* program = rack.program(slot * 128);
        for (int32_t g = 0; program && g < program->groupCount(); ++g) {
            const BGroup* group = program->group(g);
            for (int32_t m = 0; m < 16; ++m)
                count += group->internalModulators.slot(m) && group->internalModulators.slot(m)->type != 0;
            for (int32_t m = 0; m < 32; ++m)
                count += group->externalModulators.slot(m) && group->externalModulators.slot(m)->sourceType != 0;
        }
    }
    return count;
}

void BM_Z2ModulatorLoad(benchmark::State& state)
{
    static const std::vector<uint8_t> file = packedDocument(
        kModulatorGenerator, "modulators", std::to_string(kModInstruments) + " " + std::to_string(kModGroups));
    buildParameterNameMap();
    buildModulationTargetKeyMap();
    timedMultiLoads(state, file, "modulators/s", [](const BBank& rack) {
        const int64_t loaded = modulatorsIn(rack);
        return loaded == int64_t(kModInstruments) * kModGroups * 48 ? loaded : -1;
    });
}
BENCHMARK(BM_Z2ModulatorLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
