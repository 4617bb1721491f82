#pragma once
// What the end-to-end tests share: sample files written by sox, the
// program's start-up services and the global pools around each test, the
// numbers numpy measures in a rendered signal, and paths in the engine's
// form.

#include "engine/paths/path.h"
#include "engine/settings/preferences.h"
#include "engine/instrument/instrument.h"
#include "engine/midi/midi_file.h"
#include "engine/model/bank.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_saving.h"
#include "engine/samples/sample_pool.h"
#include "instrument_builder.h"
#include "offline_instrument.h"
#include "offline_midi_player.h"
#include "testsupport/test_support.h"

#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

inline BPath enginePath(const std::filesystem::path& path)
{
    BPath p;
    p.setText(path.string(), BPath::kPosix);
    return p;
}

// A mono 16-bit sine of `frames` frames at `rate` Hz and amplitude 0.5
// (−6 dBFS), written by sox; the test fails when sox does. Undithered:
// sox would add noise of a new seed on every run, so the file, and every
// render of it, would differ from run to run (the efficient stretch moves
// its pitch by a hertz or two with the quietest bits).
inline std::filesystem::path soxTone(const std::filesystem::path& file, double hz, int frames, int rate)
{
    const std::string r = std::to_string(rate);
    const std::string command = "sox -D -n -r " + r + " -b 16 -c 1 '" + file.string() + "' synth " +
        std::to_string(frames) + "s sine " + std::to_string(hz) + " vol 0.5 2>&1";
    const zt::CommandResult result = zt::runCommand(command);
    EXPECT_EQ(result.exitCode, 0) << command << ": " << result.output;
    return file;
}

// One note of a MIDI file: key, velocity, start and length in seconds.
struct FileNote {
    int key = 69;
    int velocity = 127;
    double start = 0.0;
    double length = 1.0;
};

// One controller change of a MIDI file: controller, value, time in seconds.
struct FileController {
    int controller = 64;
    int value = 127;
    double at = 0.0;
};

// A format-0 Standard MIDI file at 120 beats per minute (480 ticks per
// beat) with `notes` and `controllers` on channel 1, written by python3's
// mido. Events at one time keep their order: notes first.
inline std::filesystem::path midoFile(const std::filesystem::path& file, const std::vector<FileNote>& notes,
                                      const std::vector<FileController>& controllers = {})
{
    std::ostringstream events;
    for (const FileNote& n : notes)
        events << "(" << n.start << ", 0x90, " << n.key << ", " << n.velocity << "), (" << n.start + n.length
               << ", 0x80, " << n.key << ", 0), ";
    for (const FileController& c : controllers)
        events << "(" << c.at << ", 0xB0, " << c.controller << ", " << c.value << "), ";
    zt::TempDir scripts;
    zt::writeFile(scripts / "write.py",
        "import sys, mido\n"
        "events = sorted([" + events.str() + "], key=lambda e: e[0])\n"
        "f = mido.MidiFile(type=0, ticks_per_beat=480)\n"
        "t = mido.MidiTrack()\n"
        "f.tracks.append(t)\n"
        "t.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))\n"
        "now = 0\n"
        "for seconds, status, key, velocity in events:\n"
        "    tick = round(seconds * 960)\n"
        "    if status == 0xB0:\n"
        "        t.append(mido.Message('control_change', control=key, value=velocity, time=tick - now))\n"
        "    else:\n"
        "        kind = 'note_on' if status == 0x90 else 'note_off'\n"
        "        t.append(mido.Message(kind, note=key, velocity=velocity, time=tick - now))\n"
        "    now = tick\n"
        "f.save(sys.argv[1])\n");
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const zt::CommandResult r
        = zt::runCommand(python + " '" + (scripts / "write.py").string() + "' '" + file.string() + "' 2>&1");
    EXPECT_EQ(r.exitCode, 0) << "python3 with mido must run: " << r.output;
    return file;
}

// The measures numpy takes of a mono signal at `rate` Hz: the frequency of
// the strongest bin of its Hann-windowed spectrum (zero padded to 2^20
// points, refined by a parabola through the log magnitudes around it), the
// signal's peak and its RMS level, and the median of the same frequency
// measured in windows of 0.1 s (half overlapping), with each window's own
// figure, and the frequency of each cycle between two rising zero crossings
// (interpolated) of a sine. All −1 when python3 or numpy fail.
struct Tone {
    double hz = -1.0;
    double peak = -1.0;
    double rms = -1.0;
    double windowedHz = -1.0;
    std::vector<double> windowHz;
    std::vector<double> cycleHz;

    // Whether most cycles of a recorded sine measure `hz` within
    // `tolerance`. A recording spliced by missed periods on a loaded machine
    // spoils the cycle at each splice, and with frequent splices nearly every
    // 0.1 s window, but most cycles stay whole; a wrong pitch shows in every
    // cycle.
    bool mostCyclesNear(double hz, double tolerance) const
    {
        const auto near = std::count_if(cycleHz.begin(), cycleHz.end(),
                                        [&](double c) { return std::abs(c - hz) <= tolerance; });
        return !cycleHz.empty() && near * 2 >= std::ptrdiff_t(cycleHz.size());
    }
};

inline Tone measureTone(const std::vector<float>& signal, double rate)
{
    zt::TempDir dir;
    const std::filesystem::path samples = dir / "signal.f32";
    std::ofstream(samples, std::ios::binary)
        .write(reinterpret_cast<const char*>(signal.data()), std::streamsize(signal.size() * sizeof(float)));
    zt::writeFile(dir / "tone.py",
        "import sys\n"
        "import numpy as np\n"
        "x = np.fromfile(sys.argv[1], dtype='<f4').astype(np.float64)\n"
        "n = 1 << 20\n"
        "r = float(sys.argv[2])\n"
        "def peak(y, n):\n"
        "    m = np.abs(np.fft.rfft(y * np.hanning(len(y)), n))\n"
        "    k = int(np.argmax(m))\n"
        "    a, b, c = np.log(m[k - 1]), np.log(m[k]), np.log(m[k + 1])\n"
        "    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * r / n\n"
        "w = max(int(r / 10), 16)\n"
        "parts = [peak(x[i:i + w], 1 << 17) for i in range(0, len(x) - w + 1, w // 2)] or [peak(x, n)]\n"
        "print(peak(x, n), np.max(np.abs(x)), np.sqrt(np.mean(x * x)), np.median(parts), *parts)\n"
        "i = np.where((x[:-1] < 0) & (x[1:] >= 0))[0]\n"
        "t = i + -x[i] / (x[i + 1] - x[i])\n"
        "print(*(r / np.diff(t)))\n");
    // Debian's interpreter, which python3-numpy serves.
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const zt::CommandResult r = zt::runCommand(python + " '" + (dir / "tone.py").string() + "' '" +
                                               samples.string() + "' " + std::to_string(rate));
    Tone tone;
    std::istringstream out(r.output);
    std::string measures, cycles;
    std::getline(out, measures);
    std::getline(out, cycles);
    std::istringstream in(measures);
    if (r.exitCode != 0 || !(in >> tone.hz >> tone.peak >> tone.rms >> tone.windowedHz)) {
        ADD_FAILURE() << "python3 with numpy could not measure the signal: " << r.output;
        return Tone{};
    }
    for (double hz = 0.0; in >> hz;)
        tone.windowHz.push_back(hz);
    std::istringstream cycleIn(cycles);
    for (double hz = 0.0; cycleIn >> hz;)
        tone.cycleHz.push_back(hz);
    return tone;
}

// Builds `what` in a fresh engine at `rate` Hz and saves it as `file` in
// `mode` (1: the samples copied into a folder "Samples" beside it, 2: a
// monolith); a failure reports the questions the save asked (`messages`).
inline void buildAndSave(const zt::InstrumentRecipe& what, const std::filesystem::path& file, int32_t mode,
                         uint32_t rate, uint32_t block, const std::vector<std::string>& messages)
{
    zt::OfflineInstrument maker(rate, block);
    std::string error;
    ASSERT_NE(zt::buildInstrument(maker.instrument(), what, 0, error), nullptr) << error;
    std::filesystem::create_directories(file.parent_path());
    const BPath samplesFolder = mode == 1 ? enginePath(file.parent_path() / "Samples") : BPath();
    ASSERT_EQ(SavePatch(maker.instrument(), 0, -1, enginePath(file), samplesFolder, mode, false, true, -1,
                        false, false, nullptr),
              PatchSaveResult::kSaved)
        << ::testing::PrintToString(messages);
}

// A new engine at `rate` Hz with `file` loaded at rack address 0, as the
// program loads it (the samples go to the "BGLoading" thread).
inline std::unique_ptr<zt::OfflineInstrument> loadInstrument(const std::filesystem::path& file, uint32_t rate,
                                                             uint32_t block)
{
    auto player = std::make_unique<zt::OfflineInstrument>(rate, block);
    const int loaded =
        LoadPatchFile(player->instrument(), 0, -1, enginePath(file), true, false, false, false, false, nullptr);
    EXPECT_EQ(loaded, PatchLoadResult::kLoaded) << file;
    EXPECT_NE(player->instrument().rack().program(0), nullptr);
    return player;
}

// The left channel of the MIDI file played through `player` for `seconds`
// at `rate` in blocks of `block`, the file read by the engine's MIDI file
// reader.
inline std::vector<float> playMidiFileLeft(zt::OfflineInstrument& player, const std::filesystem::path& midi,
                                           double seconds, uint32_t rate, uint32_t block)
{
    QV::MEDIA::MidiFile file;
    EXPECT_TRUE(file.readFile(QV::GP::FileName(midi.string()))) << midi;
    int64_t end = 0;
    zt::OfflineMidiPlayer playing(player, zt::midiFileFrames(file, rate, end), int64_t(seconds * rate), block);
    std::vector<float> out;
    while (!playing.done()) {
        const uint32_t n = playing.renderBlock();
        out.insert(out.end(), player.output(0), player.output(0) + n);
    }
    return out;
}

// Whether every zone's sample of `program` is wholly in memory within 20
// seconds. A load hands the samples to the background loader and blocks
// rendered offline take no time, while a time machine pro group starts no
// note on a sample that is not yet in memory: a test that plays one waits for
// the loader first, as a player waits for the load to finish.
inline bool waitForResidentSamples(const BProgram& program)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto resident = [&program] {
        for (int32_t z = 0; z < program.zoneCount(); ++z)
            if (const BZone* zone = program.zone(z); zone && zone->sample && !zone->sample->audioInMemory())
                return false;
        return true;
    };
    while (!resident() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return resident();
}

// The samples of a mono 16-bit WAV file (as jack_rec writes it), read by
// python3's wave module, from -1 to 1; empty when it cannot be read.
inline std::vector<float> wavSamples(const std::filesystem::path& wav)
{
    const zt::CommandResult r = zt::runCommand(
        "python3 -c \"import wave,struct,sys\nw = wave.open(sys.argv[1])\nn = w.getnframes()\n"
        "print(' '.join(str(x / 32768) for x in struct.unpack('<%dh' % n, w.readframes(n))))\" '"
        + wav.string() + "' 2>/dev/null");
    std::vector<float> out;
    std::istringstream in(r.output);
    for (double v; in >> v;)
        out.push_back(float(v));
    return out;
}

// The first audio output port of the program's JACK client, as another
// client lists it (jack_lsp, against the server JACK_DEFAULT_SERVER names);
// empty when there is none after `seconds`. The listing is asked again
// until then: on a busy machine the server can answer a new client late,
// and jack_lsp then gives up with an empty list.
inline std::string firstJackOutputPort(double seconds = 10.0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        std::string port;
        for (std::istringstream ports(zt::runCommand("jack_lsp 2>/dev/null").output); std::getline(ports, port);)
            if (port.rfind("Quorvane:", 0) == 0 && port.find("Out") != std::string::npos)
                return port;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

// Records `seconds` of a JACK port into a mono 16-bit WAV file with
// jack_rec; returns when the recording ends. A ring of 2^18 frames holds the
// whole recording, so a busy machine that delays jack_rec's disk writer
// cannot make it drop frames (which would shorten a note and raise its
// measured pitch).
inline void recordJackPort(const std::filesystem::path& wav, const std::string& port, int seconds)
{
    zt::runCommand("jack_rec -f '" + wav.string() + "' -d " + std::to_string(seconds) + " -b 16 -B 262144 '" + port +
                   "' >/dev/null 2>&1");
}

// The sum of squares of x[from, to).
inline double energy(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        sum += double(x[i]) * x[i];
    return sum;
}

// The program's start-up services, the global pools and one processing
// thread for the length of each test; a question a load or save would ask
// is recorded and answered with its default, and the test sees it.
class ProgramTest : public enginetest::PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        gPreferences.numCPUsInUse = 1;
        zt::startProgramServices();
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            messages.push_back(std::string(text));
            return QV::GP::MessageBoxResult::ok;
        });
    }
    void TearDown() override
    {
        QV::GP::setMessageBoxReplacement(nullptr);
        samplePool().releaseAll();
        PoolsTest::TearDown();
    }

    zt::TempDir dir;
    std::vector<std::string> messages;
};

} // namespace e2e
