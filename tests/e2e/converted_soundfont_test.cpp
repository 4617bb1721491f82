// A General MIDI SoundFont as a user brings it into the program: Debian's
// TimGM6mb.sf2 converted by the real import library (morvex64.so, loaded at
// run time by the first engine's start and driven through GetSamplerObject
// with the options the program sets), every converted instrument loaded
// into an engine started as the program starts it, and three presets played
// from MIDI files that mido writes: a piano, a string ensemble and the
// standard drum kit; then, each preset converted as the program converts an
// item it lists inside the bank, held notes of a bass and the piano (how far
// they decay, how fast they release) and the drum kit's closed hi-hat beside
// its kick. numpy measures pitch, levels, release and silence; FluidSynth
// plays the same MIDI from the same SoundFont, and its figures are printed
// beside the engine's.
#include "e2e_support.h"

#include "engine/import/sample_import_library.h"
#include "engine/import/sample_import_session.h"
#include "engine/instrument/instrument.h"
#include "engine/midi/midi_file.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/model/sample.h"
#include "engine/paths/path.h"
#include "testsupport/path_test_support.h"
#include "engine/patchio/patch_loading.h"
#include "varave/abcore/interface_base.h"
#include "offline_midi_player.h"
#include "testsupport/allocation_counter.h"

#include "varave/gp/file_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPlayRate = 48000;
constexpr uint32_t kPlayBlock = 512;
const fs::path kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr uint32_t kConvertedInstrument = 271;

// morvex64.so where the build puts it: beside the program.
std::string importLibraryPath()
{
    return (fs::read_symlink("/proc/self/exe").parent_path() / MORVEX64_RELATIVE_FOLDER / "morvex64.so")
        .lexically_normal()
        .string();
}

int keepConverted(const MorvexWrapperData* items, int count, void* user)
{
    for (int i = 0; items != nullptr && i < count; ++i)
        if (items[i].typeCode == kConvertedInstrument)
            static_cast<std::vector<fs::path>*>(user)->push_back(items[i].sourcePath);
    return 1;
}

int keepListed(const MorvexWrapperData* items, int count, void* user)
{
    for (int i = 0; items != nullptr && i < count; ++i)
        static_cast<std::vector<MorvexWrapperData>*>(user)->push_back(items[i]);
    return 1;
}

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }
double keyHz(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

// The start of the python3 scripts that measure a signal: the signal of
// argv[1] at the rate argv[2] read into x, mono (the mean of a 16-bit WAV
// file's channels, of the two channels of FluidSynth's raw float output
// (".raw"), or raw little-endian floats); part(s, e), its part from s to e
// seconds; db(v), a level in dB; pitch(p, hz), the frequency of the
// strongest bin within a semitone of hz of p, Hann-windowed and zero padded
// to 2^20 points, refined by a parabola through the log magnitudes.
constexpr const char* kSignalScript =
    "import sys, wave\n"
    "import numpy as np\n"
    "path, rate = sys.argv[1], float(sys.argv[2])\n"
    "if path.endswith('.wav'):\n"
    "    w = wave.open(path)\n"
    "    x = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(np.float64) / 32768.0\n"
    "    x = x.reshape(-1, w.getnchannels()).mean(axis=1)\n"
    "elif path.endswith('.raw'):\n"
    "    x = np.fromfile(path, dtype='<f4').astype(np.float64).reshape(-1, 2).mean(axis=1)\n"
    "else:\n"
    "    x = np.fromfile(path, dtype='<f4').astype(np.float64)\n"
    "def part(s, e): return x[int(float(s) * rate):int(float(e) * rate)]\n"
    "def db(v): return 20.0 * np.log10(max(v, 1e-12))\n"
    "def pitch(p, hz, n=1 << 20):\n"
    "    m = np.abs(np.fft.rfft(p * np.hanning(len(p)), n)) + 1e-30\n"
    "    lo, hi = int(hz * 2 ** (-1 / 12) * n / rate), int(hz * 2 ** (1 / 12) * n / rate) + 1\n"
    "    k = lo + int(np.argmax(m[lo:hi]))\n"
    "    a, b, c = np.log(m[k - 1]), np.log(m[k]), np.log(m[k + 1])\n"
    "    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / n\n";

// The figures numpy takes of a mono signal (see kSignalScript) at
// kPlayRate, one per query:
//   "pitch S E HZ": pitch() of the part S .. E seconds;
//   "frames S E HZ": the median of that frequency over the 100 ms frames of
//     the part, 20 ms apart: the pitch of an ensemble of detuned layers,
//     whose beating moves the peak of any one window;
//   "rms S E": the RMS level of the part in dBFS;
//   "peak S E": its peak level in dBFS.
std::vector<double> measure(const fs::path& signal, const std::vector<std::string>& queries)
{
    zt::TempDir dir;
    zt::writeFile(dir / "measure.py",
        std::string(kSignalScript) +
        "for q in sys.argv[3:]:\n"
        "    f = q.split()\n"
        "    p = part(f[1], f[2])\n"
        "    if f[0] == 'rms': print(db(np.sqrt(np.mean(p * p))) if len(p) else -240.0)\n"
        "    elif f[0] == 'peak': print(db(np.max(np.abs(p))) if len(p) else -240.0)\n"
        "    elif f[0] == 'pitch': print(pitch(p, float(f[3])))\n"
        "    else:\n"
        "        s, e, step = float(f[1]), float(f[2]), 0.02\n"
        "        starts = np.arange(s, e - 0.1 + 1e-9, step)\n"
        "        print(np.median([pitch(part(t, t + 0.1), float(f[3]), 1 << 16) for t in starts]))\n");
    std::string command = "/usr/bin/python3 '" + (dir / "measure.py").string() + "' '" + signal.string() + "' " +
        std::to_string(kPlayRate);
    for (const std::string& q : queries)
        command += " '" + q + "'";
    const zt::CommandResult r = zt::runCommandWithErrors(command);
    std::vector<double> figures;
    std::istringstream in(r.output);
    for (double v; in >> v;)
        figures.push_back(v);
    EXPECT_EQ(r.exitCode, 0) << "python3 with numpy could not measure " << signal << ": " << r.transcript();
    EXPECT_EQ(figures.size(), queries.size()) << r.transcript();
    figures.resize(queries.size(), -1.0);
    return figures;
}

// The numbers a python3 script prints on its standard output for the
// signal (see kSignalScript, which reads it into x at `rate`) and its further
// arguments, `count` of them; what it writes on its standard error goes into
// the failure message.
std::vector<double> signalFigures(const std::string& script, const fs::path& signal,
                                  const std::vector<double>& arguments, size_t count)
{
    zt::TempDir dir;
    zt::writeFile(dir / "figures.py", std::string(kSignalScript) + script);
    std::string command = "/usr/bin/python3 '" + (dir / "figures.py").string() + "' '" + signal.string() + "' " +
        std::to_string(kPlayRate);
    for (double a : arguments) {
        char text[32];
        std::snprintf(text, sizeof text, " %.6f", a);
        command += text;
    }
    const fs::path errors = dir / "errors.txt";
    const zt::CommandResult r = zt::runCommand(command + " 2>'" + errors.string() + "'");
    std::ifstream errorFile(errors);
    const std::string errorText((std::istreambuf_iterator<char>(errorFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(r.exitCode, 0) << "python3 with numpy could not measure " << signal << ": " << errorText;
    std::vector<double> figures;
    std::istringstream in(r.output);
    for (double v; in >> v;)
        figures.push_back(v);
    EXPECT_EQ(figures.size(), count) << r.output << errorText;
    figures.resize(count, -1.0);
    return figures;
}

// What a held note does, from its note-on at 0 to its note-off at `held`
// seconds and after:
//   sustain: the level of the fundamental (the part of the spectrum within
//     35 % of `hz`, its envelope the magnitude of the analytic signal) over
//     the last 0.7 .. 0.2 s before the note-off, its median, against its
//     peak in the first 0.5 s, in dB: what the volume envelope's decay has
//     brought it to, with the filter, far above the fundamental, out of it;
//   release: the seconds from the note-off until the level (the RMS of
//     5 ms windows) stands 60 dB below that of the last 0.1 s before it;
//   pitch: the frequency of the fundamental from 0.3 s to the note-off.
struct HeldNote {
    double sustain = 0.0;
    double release = 0.0;
    double pitch = 0.0;
};

HeldNote heldNote(const fs::path& signal, double held, double hz)
{
    const std::vector<double> f = signalFigures(
        "held, hz = float(sys.argv[3]), float(sys.argv[4])\n"
        "spectrum = np.fft.fft(x)\n"
        "f = np.abs(np.fft.fftfreq(len(x), 1.0 / rate))\n"
        "spectrum[(f < hz * 0.65) | (f > hz * 1.35)] = 0.0\n"
        "spectrum[len(x) // 2:] = 0.0\n"
        "envelope = 2.0 * np.abs(np.fft.ifft(spectrum))\n"
        "t = np.arange(len(x)) / rate\n"
        "peak = envelope[t <= 0.5].max()\n"
        "held_level = np.median(envelope[(t >= held - 0.7) & (t <= held - 0.2)])\n"
        "print(db(held_level) - db(peak))\n"
        "n, at = int(0.005 * rate), int(held * rate)\n"
        "last = db(np.sqrt(np.mean(x[at - int(0.1 * rate):at] ** 2)))\n"
        "release = -1.0\n"
        "for i in range(at, len(x) - n, n):\n"
        "    if db(np.sqrt(np.mean(x[i:i + n] ** 2))) <= last - 60.0:\n"
        "        release = (i - at) / rate\n"
        "        break\n"
        "print(release)\n"
        "print(pitch(part(0.3, held), hz))\n",
        signal, { held, hz }, 3);
    return { f[0], f[1], f[2] };
}

// A struck drum's peak level (dBFS) and its brightness: the spectral
// centroid (Hz) of its first 0.1 s.
struct Stroke {
    double peak = 0.0;
    double centroid = 0.0;
};

Stroke stroke(const fs::path& signal)
{
    const std::vector<double> f = signalFigures(
        "print(db(np.max(np.abs(x))))\n"
        "p = x[:int(0.1 * rate)]\n"
        "m = np.abs(np.fft.rfft(p * np.hanning(len(p))))\n"
        "print(np.sum(m * np.fft.rfftfreq(len(p), 1.0 / rate)) / max(np.sum(m), 1e-30))\n",
        signal, {}, 2);
    return { f[0], f[1] };
}

std::string query(const char* kind, double start, double end, double hz = 0.0)
{
    char text[96];
    if (hz > 0.0)
        std::snprintf(text, sizeof text, "%s %.4f %.4f %.4f", kind, start, end, hz);
    else
        std::snprintf(text, sizeof text, "%s %.4f %.4f", kind, start, end);
    return text;
}

// One preset of the bank: its converted file and where FluidSynth finds it.
struct Preset {
    const char* name;
    int bank;
    int program;
};

class ConvertedSoundFontTest : public e2e::ProgramTest {
protected:
    void TearDown() override
    {
        player.reset();
        setSampleImportLibraryPath("");
        ProgramTest::TearDown();
    }

    // The MIDI file played by the engine, from the converted instrument at
    // rack address 0, for `seconds`: both channels mixed to mono, written as
    // raw floats.
    fs::path playEngine(const fs::path& instrument, const fs::path& midi, double seconds, const std::string& name)
    {
        player = std::make_unique<zt::OfflineInstrument>(kPlayRate, kPlayBlock);
        EXPECT_EQ(LoadPatchFile(player->instrument(), 0, -1, e2e::enginePath(instrument), true, false, false, false,
                                false, nullptr),
                  PatchLoadResult::kLoaded)
            << instrument;
        QV::MEDIA::MidiFile file;
        EXPECT_TRUE(file.readFile(QV::GP::FileName(midi.string()))) << midi;
        int64_t end = 0;
        zt::OfflineMidiPlayer playing(*player, zt::midiFileFrames(file, kPlayRate, end), int64_t(seconds * kPlayRate), kPlayBlock);
        std::vector<float> out;
        while (!playing.done()) {
            const uint32_t n = playing.renderBlock();
            for (uint32_t i = 0; i < n; ++i)
                out.push_back(0.5f * (player->output(0)[i] + player->output(1)[i]));
        }
        const fs::path raw = dir / (name + ".f32");
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size() * sizeof(float)));
        return raw;
    }

    // The same MIDI file rendered by FluidSynth from the SoundFont, channel 1
    // playing the preset; no reverb, no chorus. A 16-bit WAV file, or with
    // `floats` its raw float output (".raw"), which keeps what lies below
    // the 16 bits' floor.
    fs::path playFluidSynth(const Preset& preset, const fs::path& midi, const std::string& name, bool floats = false)
    {
        const fs::path select = dir / (name + ".txt");
        zt::writeFile(select, "select 0 1 " + std::to_string(preset.bank) + " " + std::to_string(preset.program) + "\n");
        const fs::path wav = dir / (name + (floats ? ".raw" : ".wav"));
        const zt::CommandResult r = zt::runCommand(
            "fluidsynth -ni -q -f '" + select.string() + "'" + (floats ? " -T raw -O float" : "") + " -F '" +
            wav.string() + "' -r " + std::to_string(kPlayRate) +
            " -o synth.reverb.active=0 -o synth.chorus.active=0 '" + kSoundFont.string() + "' '" + midi.string() +
            "' 2>&1");
        EXPECT_EQ(r.exitCode, 0) << "FluidSynth must render " << midi << ": " << r.output;
        return wav;
    }

    // The program's start with the import library beside the program, then
    // the presets of the bank of these names, each converted as the program
    // converts an item it lists inside a file: name → instrument file.
    std::map<std::string, fs::path> convertPresets(const std::vector<std::string>& names)
    {
        setSampleImportLibraryPath(importLibraryPath());
        player = std::make_unique<zt::OfflineInstrument>(kPlayRate, kPlayBlock);
        EXPECT_NE(sampleImportEntryPoint(), nullptr) << importLibraryPath();
        MorvexWrapperData bank;
        bank.sourcePath = kSoundFont.string();
        bank.typeCode = 206;
        std::vector<MorvexWrapperData> listed;
        EXPECT_TRUE(RunSampleImport(bank, SampleImportFlags(), nullptr, nullptr, keepListed, &listed));
        std::map<std::string, fs::path> files;
        for (const std::string& name : names) {
            const auto item = std::find_if(listed.begin(), listed.end(),
                                           [&](const MorvexWrapperData& entry) { return entry.displayName == name; });
            if (item == listed.end()) {
                ADD_FAILURE() << "the bank lists no preset " << name;
                continue;
            }
            MorvexWrapperData preset = *item;
            preset.translate = 1;
            preset.destProgramPath = (dir / "converted").string();
            preset.destSamplePath = preset.destProgramPath;
            SampleImportFlags flags;
            flags.convert = true;
            std::vector<fs::path> converted;
            EXPECT_TRUE(RunSampleImport(preset, flags, nullptr, nullptr, keepConverted, &converted));
            EXPECT_EQ(converted.size(), 1u) << name;
            if (!converted.empty())
                files[name] = converted.front();
        }
        return files;
    }

    std::unique_ptr<zt::OfflineInstrument> player;
};

TEST_F(ConvertedSoundFontTest, TimGM6mbConvertsLoadsAndPlaysAsFluidSynthPlaysIt)
{
    ASSERT_TRUE(fs::exists(kSoundFont)) << "timgm6mb-soundfont is one of the test packages (tools/install-deps)";
    ASSERT_TRUE(zt::haveProgram("fluidsynth")) << "fluidsynth is one of the test packages (tools/install-deps)";

    // The program's start: its services, then the first engine, whose start
    // loads the import library from beside the program.
    setSampleImportLibraryPath(importLibraryPath());
    player = std::make_unique<zt::OfflineInstrument>(kPlayRate, kPlayBlock);
    ASSERT_NE(sampleImportEntryPoint(), nullptr) << importLibraryPath();

    // The whole bank, converted for loading as the program converts a
    // foreign file.
    const fs::path out = dir / "converted";
    MorvexWrapperData bank;
    bank.sourcePath = kSoundFont.string();
    bank.typeCode = 206;
    bank.translate = 1;
    bank.destProgramPath = out.string();
    bank.destSamplePath = out.string();
    SampleImportFlags flags;
    flags.convert = true;
    std::vector<fs::path> instruments;
    ASSERT_TRUE(RunSampleImport(bank, flags, nullptr, nullptr, keepConverted, &instruments));
    ASSERT_EQ(instruments.size(), 136u) << "one instrument per preset";
    std::set<fs::path> folders;
    for (const fs::path& file : instruments)
        folders.insert(file.parent_path());
    EXPECT_EQ(folders, std::set<fs::path>{ out / "TimGM6mb" }) << "one folder named after the bank";

    // Every converted instrument loads.
    std::map<std::string, fs::path> byName;
    for (const fs::path& file : instruments) {
        SCOPED_TRACE(file.string());
        ASSERT_EQ(LoadPatchFile(player->instrument(), 0, -1, e2e::enginePath(file), true, false, false, false, false,
                                nullptr),
                  PatchLoadResult::kLoaded);
        const BProgram* program = player->instrument().rack().program(0);
        ASSERT_NE(program, nullptr);
        EXPECT_GT(program->zoneCount(), 0);
        byName[file.stem().string()] = file;
    }
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);

    const Preset piano { "Piano 1", 0, 0 };
    const Preset strings { "Strings CLP", 0, 48 };
    const Preset drums { "Standard", 128, 0 };
    for (const Preset* p : { &piano, &strings, &drums })
        ASSERT_EQ(byName.count(p->name), 1u) << p->name;

    // A held A4 (1.5 s, 1.5 s after), and a C major scale from C4 to C5.
    const fs::path a4 = e2e::midoFile(dir / "a4.mid", { { 69, 100, 0.0, 1.5 } });
    const int scaleKeys[] = { 60, 62, 64, 65, 67, 69, 71, 72 };
    auto scaleFile = [&](double step) {
        std::vector<e2e::FileNote> notes;
        for (int i = 0; i < 8; ++i)
            notes.push_back({ scaleKeys[i], 100, i * step, step });
        return e2e::midoFile(dir / ("scale" + std::to_string(int(step * 1000)) + ".mid"), notes);
    };
    // The kick (General MIDI key 36) struck for 0.25 s.
    const fs::path kick = e2e::midoFile(dir / "kick.mid", { { 36, 110, 0.0, 0.25 } });

    std::printf("%-44s %12s %12s\n", "converted TimGM6mb.sf2", "engine", "FluidSynth");
    auto row = [](const std::string& what, double engine, double fluid, const char* unit) {
        std::printf("%-44s %9.2f %-2s %9.2f %-2s\n", what.c_str(), engine, unit, fluid, unit);
    };

    for (const Preset* p : { &piano, &strings }) {
        SCOPED_TRACE(p->name);
        const bool ensemble = p == &strings;
        const std::string tag = ensemble ? "strings" : "piano";
        // The held note, then its release: the level 1 s after the note-off
        // against the level while it was held. The ensemble's pitch is the
        // median of its frames, as in its scale below: its layers' beating
        // moves the peak of one long window by several cents either way
        // (FluidSynth's too: -3 over 0.2 .. 1.5 s, +7 over 0.5 .. 1.5 s).
        const std::vector<std::string> heldQueries = { query(ensemble ? "frames" : "pitch", 0.2, 1.5, 440.0),
                                                       query("rms", 0.5, 1.5),
                                                       query("rms", 2.5, 2.6), query("peak", 3.2, 3.3) };
        const auto e = measure(playEngine(byName[p->name], a4, 3.3, tag + "_a4"), heldQueries);
        const auto f = measure(playFluidSynth(*p, a4, tag + "_a4"), heldQueries);
        row(std::string(p->name) + ": A4 from 440 Hz", cents(e[0], 440.0), cents(f[0], 440.0), "ct");
        row(std::string(p->name) + ": level 1 s after note-off", e[2] - e[1], f[2] - f[1], "dB");
        row(std::string(p->name) + ": peak 1.7 s after note-off", e[3], f[3], "dB");
        EXPECT_NEAR(cents(e[0], 440.0), 0.0, 5.0);
        if (ensemble) {
            // The converter writes half the SoundFont's release time (2.38 s
            // here) and the envelope's release ends in silence: 1 s after the
            // note-off it stands about as far down as FluidSynth's.
            EXPECT_LE(e[2] - e[1], -30.0);
            EXPECT_LT(e[3], -90.0) << "its voices have ended 1.7 s after the note-off";
        }

        // The piano plays one sample per key: each note's peak. The string
        // ensemble layers detuned samples, whose beating moves the peak of
        // any one window by some cents (in FluidSynth's render too): its
        // notes are longer, each measured as the median of its frames, and
        // held to the spread of its layers.
        const double step = ensemble ? 0.8 : 0.35;
        std::vector<std::string> scaleQueries;
        for (int i = 0; i < 8; ++i)
            scaleQueries.push_back(query(ensemble ? "frames" : "pitch", i * step + 0.05, (i + 1) * step - 0.02,
                                         keyHz(scaleKeys[i])));
        const fs::path scale = scaleFile(step);
        const auto es = measure(playEngine(byName[p->name], scale, 8 * step + 0.2, tag + "_scale"), scaleQueries);
        const auto fs = measure(playFluidSynth(*p, scale, tag + "_scale"), scaleQueries);
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(scaleKeys[i]);
            const double hz = keyHz(scaleKeys[i]);
            row(std::string(p->name) + ": key " + std::to_string(scaleKeys[i]) + " from equal temperament",
                cents(es[i], hz), cents(fs[i], hz), "ct");
            EXPECT_NEAR(cents(es[i], hz), 0.0, ensemble ? 10.0 : 5.0);
        }

        // The render allocates nothing: the held note again on the engine
        // that has just played the scale (its samples in memory, its target
        // programs compiled at the load), every block under the counter.
        QV::MEDIA::MidiFile held;
        ASSERT_TRUE(held.readFile(QV::GP::FileName(a4.string())));
        int64_t end = 0;
        zt::OfflineMidiPlayer again(*player, zt::midiFileFrames(held, kPlayRate, end), int64_t(3.3 * kPlayRate), kPlayBlock);
        int64_t allocations = 0;
        while (!again.done()) {
            zt::CountAllocations count;
            again.renderBlock();
            allocations += count.count();
        }
        EXPECT_EQ(allocations, 0) << "the audio thread's blocks allocate nothing";
    }

    // The kick's sample does not loop: it has ended 1 s after its note-off.
    const std::vector<std::string> kickQueries = { query("peak", 0.0, 0.25), query("peak", 1.25, 1.5) };
    const auto e = measure(playEngine(byName[drums.name], kick, 1.5, "kick"), kickQueries);
    const auto f = measure(playFluidSynth(drums, kick, "kick"), kickQueries);
    row("Standard: kick peak", e[0], f[0], "dB");
    row("Standard: peak 1 s after note-off", e[1], f[1], "dB");
    EXPECT_GT(e[0], -30.0) << "the kick sounds";
    EXPECT_LT(e[1], -90.0) << "and is silent a second after its note-off";
}

// A held note plays its volume envelope as the bank says: the level it
// decays to (the sustain, in centibels of attenuation, or the decay of a
// piano that has none), its release and its pitch, beside FluidSynth's.
// FluidSynth reads the sustain's centibels as 0.96 of what the standard
// says (its envelope spans 96 dB): at Synth Bass 1's 328 cB its level stands
// about 1 dB above the engine's.
TEST_F(ConvertedSoundFontTest, HeldNotesDecayAndReleaseAsFluidSynthPlaysThem)
{
    ASSERT_TRUE(fs::exists(kSoundFont)) << "timgm6mb-soundfont is one of the test packages (tools/install-deps)";
    ASSERT_TRUE(zt::haveProgram("fluidsynth")) << "fluidsynth is one of the test packages (tools/install-deps)";
    struct Held {
        Preset preset;
        int key;
        int velocity;
        double seconds; // held
    };
    const Held notes[] = {
        // E1: its zone decays for 5 s to a sustain of 328 cB, its hold is
        // 68 ms; the fundamental lies well below the filter's cutoff.
        { { "Synth Bass 1", 0, 38 }, 28, 127, 6.0 },
        // A4: held for its whole hold (1 s) and half a second of decay
        // towards a sustain of 1000 cB.
        { { "Piano 1", 0, 0 }, 69, 100, 1.5 },
    };
    const auto files = convertPresets({ "Synth Bass 1", "Piano 1" });
    ASSERT_EQ(files.size(), 2u);

    std::printf("%-44s %12s %12s\n", "converted TimGM6mb.sf2, held notes", "engine", "FluidSynth");
    for (const Held& note : notes) {
        SCOPED_TRACE(note.preset.name);
        const std::string tag = std::string(note.preset.name).substr(0, 5) + "_held";
        const fs::path midi = e2e::midoFile(dir / (tag + ".mid"), { { note.key, note.velocity, 0.0, note.seconds } });
        const double hz = keyHz(note.key);
        const HeldNote e = heldNote(playEngine(files.at(note.preset.name), midi, note.seconds + 1.5, tag), note.seconds, hz);
        const HeldNote f = heldNote(playFluidSynth(note.preset, midi, tag, true), note.seconds, hz);
        std::printf("%-44s %9.2f dB %9.2f dB\n", (std::string(note.preset.name) + ": held, below its peak").c_str(),
                    e.sustain, f.sustain);
        std::printf("%-44s %9.3f s  %9.3f s\n", (std::string(note.preset.name) + ": note-off to -60 dB").c_str(),
                    e.release, f.release);
        std::printf("%-44s %9.2f ct %9.2f ct\n", (std::string(note.preset.name) + ": pitch from the key's").c_str(),
                    cents(e.pitch, hz), cents(f.pitch, hz));
        EXPECT_NEAR(e.sustain, f.sustain, 1.5);
        ASSERT_GT(f.release, 0.0) << "FluidSynth's note falls 60 dB";
        EXPECT_GT(e.release, 0.0) << "the engine's note falls 60 dB";
        EXPECT_NEAR(e.release / f.release, 1.0, 0.25);
        EXPECT_NEAR(cents(e.pitch, f.pitch), 0.0, 1.0);
    }
}

// The closed hi-hat's filter is opened by its modulation envelope, which
// stands at its full level while the key is down: it sounds beside the kick
// as FluidSynth plays it, as loud within 4 dB (the engine reads its 90 cB of
// attenuation as 6 dB, FluidSynth as 3.6) and as bright within a quarter.
TEST_F(ConvertedSoundFontTest, TheClosedHiHatStandsBesideTheKickAsFluidSynthPlaysIt)
{
    ASSERT_TRUE(fs::exists(kSoundFont)) << "timgm6mb-soundfont is one of the test packages (tools/install-deps)";
    ASSERT_TRUE(zt::haveProgram("fluidsynth")) << "fluidsynth is one of the test packages (tools/install-deps)";
    const Preset drums { "Standard", 128, 0 };
    const auto files = convertPresets({ drums.name });
    ASSERT_EQ(files.size(), 1u);
    const fs::path kit = files.at(drums.name);
    const fs::path kickMidi = e2e::midoFile(dir / "kick.mid", { { 36, 110, 0.0, 0.25 } });
    const fs::path hatMidi = e2e::midoFile(dir / "hat.mid", { { 42, 110, 0.0, 0.25 } });
    const Stroke kick = stroke(playEngine(kit, kickMidi, 1.0, "kick"));
    const Stroke hat = stroke(playEngine(kit, hatMidi, 1.0, "hat"));
    const Stroke fluidKick = stroke(playFluidSynth(drums, kickMidi, "kick", true));
    const Stroke fluidHat = stroke(playFluidSynth(drums, hatMidi, "hat", true));
    std::printf("%-44s %12s %12s\n", "converted TimGM6mb.sf2, drum kit", "engine", "FluidSynth");
    std::printf("%-44s %9.2f dB %9.2f dB\n", "Standard: closed hi-hat against the kick", hat.peak - kick.peak,
                fluidHat.peak - fluidKick.peak);
    std::printf("%-44s %9.0f Hz %9.0f Hz\n", "Standard: closed hi-hat's centroid", hat.centroid, fluidHat.centroid);
    EXPECT_NEAR(hat.peak - kick.peak, fluidHat.peak - fluidKick.peak, 4.0);
    EXPECT_NEAR(hat.centroid / fluidHat.centroid, 1.0, 0.25);
}

// The engine locked while a converted drum kit's strokes sound: the kit
// streamed from disk, a key of every drum held down, and the lock asked for
// from another thread while the audio thread renders. The lock fades the
// strokes out, whatever their envelopes and note-off handling would do, and
// returns in a few blocks with no voice left.
TEST_F(ConvertedSoundFontTest, LockingTheEngineWhileTheOrchestraKitSoundsEndsItsVoicesAndReturns)
{
    ASSERT_TRUE(fs::exists(kSoundFont)) << "timgm6mb-soundfont is one of the test packages (tools/install-deps)";
    const auto files = convertPresets({ "Orchestra" });
    ASSERT_EQ(files.size(), 1u);
    player = std::make_unique<zt::OfflineInstrument>(kPlayRate, kPlayBlock);
    BInstrument& engine = player->instrument();
    ASSERT_EQ(LoadPatchFile(engine, 0, -1, e2e::enginePath(files.at("Orchestra")), true, false, false, false, false,
                            nullptr),
              PatchLoadResult::kLoaded);
    const BProgram* program = engine.rack().program(0);
    ASSERT_NE(program, nullptr);
    ASSERT_GT(program->zoneCount(), 0);
    ASSERT_TRUE(program->zone(0)->sample && program->zone(0)->sample->isStreamed()) << "the kit streams from disk";

    for (int key = 27; key < 88; ++key)
        player->queueMidi(0, 0x90, uint8_t(key), 100);
    for (int i = 0; i < 8; ++i)
        player->process(kPlayBlock);
    const int32_t sounding = engine.activeVoiceCount;
    ASSERT_GE(sounding, 8) << "the held strokes sound";

    // A device that runs: the host reports processing, the lock hands over.
    player->host().running.store(true);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!stop.load()) {
            player->process(kPlayBlock);
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // From here on the engine knows the audio thread as that one.
    while (blocks.load() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = std::chrono::steady_clock::now();
    engine.lockEngine(false);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int32_t left = engine.activeVoiceCount;
    engine.unlockEngine();
    stop.store(true);
    audio.join();
    player->host().running.store(false);
    std::printf("%d voices sounding, the lock returned after %.3f s\n", sounding, waited);
    EXPECT_EQ(left, 0);
    EXPECT_LT(waited, 0.5) << "the strokes' release ended them; no voice was left for the lock to free";
}

} // namespace

namespace {

// The first sample listed inside a foreign file (a SoundFont bank, an SFZ
// file), as the Files tab lists it: the listing the import library gives for
// the file's own record.
BPath firstListedSample(const fs::path& file, MorvexWrapperData& listedItem)
{
    MorvexWrapperData source;
    if (!e2e::enginePath(file).isForeignSamplerFile(source)) {
        ADD_FAILURE() << "the import library reads " << file;
        return BPath();
    }
    std::vector<MorvexWrapperData> listed;
    EXPECT_TRUE(RunSampleImport(source, SampleImportFlags(), nullptr, nullptr, keepListed, &listed));
    constexpr uint32_t kSoundFontPreset = 243;
    const auto sample = std::find_if(listed.begin(), listed.end(), [](const MorvexWrapperData& entry) {
        return !entry.container && entry.typeCode != kSoundFontPreset;
    });
    if (sample == listed.end()) {
        ADD_FAILURE() << file << " lists no sample";
        return BPath();
    }
    listedItem = *sample;
    BPath item;
    item.setForeignPath(*sample);
    return item;
}

// The browser's preview on an engine started as the program starts it, with
// nothing loaded: a sample file, a sample an SFZ file lists and a sample a
// SoundFont bank lists each play once to their end, and then the preview is
// free. The bank's sample plays from the file the import library writes out
// of the bank, held in memory: that file is gone once the preview started.
// An item whose sample cannot be written leaves the preview free, without a
// sample.
TEST_F(ConvertedSoundFontTest, ThePreviewPlaysASampleFileAndSamplesListedInsideAnSfzFileOrABank)
{
    setSampleImportLibraryPath(importLibraryPath());
    player = std::make_unique<zt::OfflineInstrument>(kPlayRate, kPlayBlock);
    ASSERT_NE(sampleImportEntryPoint(), nullptr) << importLibraryPath();
    const fs::path tone = e2e::soxTone(dir / "tone.wav", 440.0, 22050, 44100);
    zt::writeFile(dir / "kit.sfz", "<region> sample=tone.wav lokey=60 hikey=72\n");
    MorvexWrapperData sfzItem;
    MorvexWrapperData bankItem;
    struct Case {
        const char* what;
        BPath item;
        int32_t frames; // 0: as many as the sample file holds
        bool inMemory;
    };
    const Case cases[] = {
        {"a sample file", e2e::enginePath(tone), 0, false},
        {"a sample the SFZ file lists", firstListedSample(dir / "kit.sfz", sfzItem), 0, false},
        {"a sample the bank lists", firstListedSample(kSoundFont, bankItem), int32_t(bankItem.size / 2), true},
    };
    BEngine& engine = player->instrument();
    const fs::path temporary = nativeText(temporaryConversionsFolder());
    int32_t toneFrames = -1;
    for (const Case& c : cases) {
        ASSERT_TRUE(engine.isPreviewFree()) << c.what;
        engine.previewFile(c.item);
        ASSERT_EQ(engine.previewRunState.load(), BPreviewRequest::kStartNow) << c.what;
        ASSERT_NE(engine.previewZone.sample, nullptr) << c.what;
        const BSample& played = *engine.previewZone.sample;
        if (c.frames == 0 && toneFrames < 0)
            toneFrames = played.playback.frameCount;
        EXPECT_EQ(played.playback.frameCount, c.frames ? c.frames : toneFrames) << c.what;
        EXPECT_GT(played.playback.frameCount, 4410) << c.what;
        EXPECT_EQ(!played.isStreamed(), c.inMemory) << c.what;
        EXPECT_TRUE(fs::is_empty(temporary)) << c.what << ": no written sample stays";

        const double seconds = double(played.playback.frameCount) / played.playback.sampleRate;
        float peak = 0.0f;
        int32_t blocks = 0;
        const int32_t limit = int32_t((seconds + 1.0) * kPlayRate / kPlayBlock);
        for (; blocks < limit && !engine.isPreviewFree(); ++blocks) {
            player->process(kPlayBlock);
            for (uint32_t i = 0; i < kPlayBlock; ++i)
                peak = std::max({peak, std::fabs(player->output(0)[i]), std::fabs(player->output(1)[i])});
        }
        EXPECT_GT(peak, 0.01f) << c.what << " sounds";
        EXPECT_TRUE(engine.isPreviewFree()) << c.what << " ends";
        EXPECT_LE(blocks * double(kPlayBlock) / kPlayRate, seconds + 0.5) << c.what;
        engine.stopSamplePreview();
        EXPECT_EQ(engine.previewZone.sample, nullptr) << c.what << ": let go after it ended";
    }

    // A sample header the bank does not hold: nothing is written or played.
    MorvexWrapperData broken = bankItem;
    broken.location = 0x7FFFFF00u;
    BPath brokenItem;
    brokenItem.setForeignPath(broken);
    engine.previewFile(brokenItem);
    EXPECT_EQ(engine.previewRunState.load(), BPreviewRequest::kIdle);
    EXPECT_EQ(engine.previewZone.sample, nullptr);
    EXPECT_TRUE(engine.isPreviewFree());
    EXPECT_TRUE(fs::is_empty(temporary));
}

} // namespace
