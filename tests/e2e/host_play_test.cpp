// The saved instrument played as the standalone program plays it: through
// the standalone host into an ALSA file PCM (no sound card), and through the
// JACK driver against a private `jackd -d dummy` while `jack_rec` records
// the port. Each host starts and stops twice in a row with a fresh
// instrument that loads the file; the recorded note is measured by numpy,
// and the instrument's process calls on the device thread allocate nothing.
#include "e2e_support.h"

#include "engine/instrument/instrument.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_saving.h"
#include "engine/render/engine_block_services.h"
#include "host/host_processing_load.h"
#include "host/interface_qsa.h"
#include "host/jack_driver.h"
#include "host/tests/idle_clock.h"
#include "host/tests/jack_server.h"
#include "host/wasapi_driver.h"
#include "instrument_builder.h"
#include "platform/audio/alsa_backend.h"
#include "platform/audio/tests/alsa_test_config.h"
#include "platform/jack/jack_library.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

namespace fs = std::filesystem;
using QV::AB::InterfaceBase;

constexpr uint32_t kRate = 48000;

// The engine's instrument, counting what its process calls allocate once
// armed (the device thread's blocks while the note plays).
class CountingInstrument final : public BInstrument {
public:
    explicit CountingInstrument(InterfaceBase* host) : BInstrument(host) { setBlockServices(&render); }
    void process() override
    {
        if (!armed.load(std::memory_order_acquire)) {
            BInstrument::process();
            return;
        }
        zt::CountAllocations count;
        BInstrument::process();
        allocations.fetch_add(count.count(), std::memory_order_relaxed);
        countedBlocks.fetch_add(1, std::memory_order_relaxed);
    }

    BEngineRenderServices render;
    std::atomic<bool> armed{false};
    std::atomic<int64_t> allocations{0};
    std::atomic<int64_t> countedBlocks{0};
};

class HostPlayTest : public e2e::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Samples are loaded with the instrument: no "BGLoading" thread runs
        // here to load them later.
        savedBackground = gPreferences.loadSamplesInBackground;
        gPreferences.loadSamplesInBackground = false;
        zt::InstrumentRecipe recipe;
        recipe.zones.push_back({e2e::soxTone(dir / "a440.wav", 440.0, 4 * kRate, kRate), 69});
        zt::OfflineInstrument maker(kRate, 512);
        std::string error;
        ASSERT_NE(zt::buildInstrument(maker.instrument(), recipe, 0, error), nullptr) << error;
        fs::create_directories(dir / "saved");
        file = dir / "saved" / "A440.zqi";
        ASSERT_EQ(SavePatch(maker.instrument(), 0, -1, e2e::enginePath(file), e2e::enginePath(dir / "saved" / "Samples"),
                            1, false, true, -1, false, false, nullptr),
                  PatchSaveResult::kSaved);
    }
    void TearDown() override
    {
        gPreferences.loadSamplesInBackground = savedBackground;
        ProgramTest::TearDown();
    }

    static QV::AB::HostClockMaker idleClocks()
    {
        return [](InterfaceBase& h, float bpm) {
            QV::AB::HostClocks clocks;
            clocks.midi = std::make_shared<zt::IdleClock>(&h, bpm);
            return clocks;
        };
    }

    // Starts `host` with a new instrument that loads the saved file, on the
    // host's only device; null when something failed (reported).
    CountingInstrument* startWithInstrument(QV::AB::InterfaceQSA& host)
    {
        auto* instrument = new CountingInstrument(&host);
        host.instrument = instrument;
        instrument->setSampleRate(kRate);
        EXPECT_EQ(LoadPatchFile(*instrument, 0, -1, e2e::enginePath(file), true, false, false, false, false, nullptr),
                  PatchLoadResult::kLoaded);
        if (!host.start()) {
            ADD_FAILURE() << "the host did not start";
            return nullptr;
        }
        std::map<QV::QSA::AudioDevice*, std::string> devices;
        host.listDevices(devices, "");
        if (devices.size() != 1 || !host.useDevice(devices.begin()->first)) {
            ADD_FAILURE() << devices.size() << " devices, or the device did not start (" << (devices.empty() ? std::string() : devices.begin()->second) << ")";
            return nullptr;
        }
        return instrument;
    }

    // Plays note 69 at velocity 127 through the host's MIDI input for about
    // `seconds` of device blocks, the instrument's allocations counted.
    static void playNote(QV::AB::InterfaceQSA& host, CountingInstrument& instrument, double seconds)
    {
        const uint64_t perSecond = host.getSampleRate() / uint64_t(std::max(host.getBlockSize(), 1));
        waitForBlocks(host, perSecond / 10 + 2); // the device runs
        instrument.armed.store(true, std::memory_order_release);
        sendMidi(host, 0x90, 69, 127);
        waitForBlocks(host, uint64_t(double(perSecond) * seconds) + 2);
        sendMidi(host, 0x80, 69, 0);
        waitForBlocks(host, 4);
        instrument.armed.store(false, std::memory_order_release);
    }
    static void sendMidi(QV::AB::InterfaceQSA& host, uint8_t status, uint8_t data1, uint8_t data2)
    {
        QV::AB::MidiEvent event;
        event.kind = QV::AB::MidiEvent::kMidiMessage;
        event.status = status;
        event.data1 = data1;
        event.data2 = data2;
        host.midiEventReceived(nullptr, &event);
    }
    // Waits (at most 20 s) for `count` more device blocks.
    static void waitForBlocks(QV::AB::InterfaceQSA& host, uint64_t count)
    {
        const uint64_t wanted = host.processedBlocks() + count;
        for (int i = 0; i < 20000 && host.processedBlocks() < wanted; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GE(host.processedBlocks(), wanted) << "the device stopped delivering blocks";
    }

    // The recorded note: from the first sample that is not silent, one
    // second, measured as the offline renders are.
    static void expectNote(const std::vector<float>& recorded, double level)
    {
        const auto first = std::find_if(recorded.begin(), recorded.end(), [](float v) { return v != 0.0f; });
        ASSERT_GE(recorded.end() - first, std::ptrdiff_t(kRate)) << "less than a second of the note was recorded";
        const std::vector<float> note(first, first + kRate);
        const e2e::Tone tone = e2e::measureTone(note, kRate);
        // A busy machine can make the server skip periods of the graph, which
        // splices the recording and spoils a cycle or two at each splice; a
        // wrong note shows in every cycle, so most of them at 440 Hz is the
        // sign of the right one.
        EXPECT_TRUE(tone.mostCyclesNear(440.0, 1.0))
            << "median of the 0.1 s windows " << tone.windowedHz << " Hz; cycles: " << ::testing::PrintToString(tone.cycleHz);
        EXPECT_FALSE(tone.windowHz.empty());
        EXPECT_NEAR(tone.rms, level / std::sqrt(2.0), 0.05 * level);
    }

    static double levelOf(const BInstrument& instrument)
    {
        const BProgram& program = *instrument.rack().program(0);
        return 0.5 * program.group(0)->volume * program.volume;
    }

    bool savedBackground = true;
    fs::path file;
};

TEST_F(HostPlayTest, TheStandaloneHostPlaysTheNoteIntoAnAlsaFilePcmTwiceInARow)
{
    if (!zt::haveProgram("python3"))
        GTEST_SKIP() << "python3 measures the recording";
    QV::QSA::DriverFactories factories;
    factories.wasapi = QV::QSA::WASAPIDriver::overAlsaPcms({{"zt_float_file", false}});
    QV::AB::InterfaceQSA host(0, 128, idleClocks());
    host.setDriverFactories(factories);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const fs::path recording = dir / ("float" + std::to_string(run) + ".raw");
        zt::AlsaTestConfig config(dir.path(), recording, dir / "int.raw");
        CountingInstrument* instrument = startWithInstrument(host);
        ASSERT_NE(instrument, nullptr);
        for (int j = 2; j < 128; ++j)
            ASSERT_TRUE(host.setChannelRoute(j, -1, true));
        ASSERT_EQ(host.getSampleRate(), kRate);
        const double level = levelOf(*instrument);
        // The host's render timing is the engine's CPU figure; with
        // profiling on, the playing group's source stage is measured too.
        QV::AB::HostProcessingLoad load(host);
        instrument->setProcessingLoadSource(&load);
        instrument->setCpuProfiling(true);
        BGroup& played = *instrument->rack().program(0)->group(0);
        const auto sourceLoad = [&played] {
            return std::atomic_ref<float>(played.sourceMode.cpuLoad).load(std::memory_order_relaxed);
        };
        EXPECT_EQ(sourceLoad(), -1.0f) << "not measured before the note";
        playNote(host, *instrument, 1.2);
        EXPECT_GT(instrument->countedBlocks.load(), 0);
        EXPECT_EQ(instrument->allocations.load(), 0) << "the device thread's blocks allocate nothing";
        std::vector<BEngineStatistics> figures;
        BEngine::collectInstanceStatistics(figures, false);
        ASSERT_EQ(figures.size(), 1u);
        EXPECT_GT(figures[0].cpuLoad, 0.0f) << "the measured load, not the initial 0";
        EXPECT_GE(figures[0].peakCpuLoad, figures[0].cpuLoad);
        // The render's clock counts whole milliseconds: a short source stage
        // may measure 0, but it was measured.
        EXPECT_GE(sourceLoad(), 0.0f) << "the group's source-mode block shows its measured load";
        host.stop();
        EXPECT_EQ(host.instrument, nullptr) << "the host deleted the instrument on stop";

        // The file PCM records interleaved stereo floats: the left channel.
        const std::vector<uint8_t> bytes = zt::readFile(recording);
        std::vector<float> left(bytes.size() / 8);
        for (size_t i = 0; i < left.size(); ++i)
            std::memcpy(&left[i], bytes.data() + 8 * i, 4);
        expectNote(left, level);
    }
}

TEST_F(HostPlayTest, TheJackDriverPlaysTheNoteThatJackRecRecordsTwiceInARow)
{
    zt::JackServer server(256);
    if (!server.running())
        GTEST_SKIP() << server.skipReason();
    if (!zt::haveProgram("jack_rec") || !zt::haveProgram("python3"))
        GTEST_SKIP() << "jack_rec (package jackd2) and python3 record and measure the port";
    QV::QSA::DriverFactories factories;
    factories.jack = [](QV::QSA::AudioEngine* engine) -> std::unique_ptr<QV::QSA::BaseDriver> {
        return std::make_unique<QV::QSA::JackDriver>(engine, platform::jack::jackLibraryNames());
    };
    QV::AB::InterfaceQSA host(0, 128, idleClocks());
    host.setDriverFactories(factories);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        CountingInstrument* instrument = startWithInstrument(host);
        ASSERT_NE(instrument, nullptr);
        ASSERT_EQ(host.getSampleRate(), kRate);
        const double level = levelOf(*instrument);
        // Our first output port, as another client sees it.
        const std::string port = e2e::firstJackOutputPort();
        ASSERT_FALSE(port.empty()) << "no output port of ours";
        const fs::path wav = dir / ("jack" + std::to_string(run) + ".wav");
        std::thread recorder([&] { e2e::recordJackPort(wav, port, 3); });
        // jack_rec connects within a few periods; the note follows and is
        // held long enough that a late connection still hears a second of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        playNote(host, *instrument, 1.6);
        recorder.join();
        EXPECT_GT(instrument->countedBlocks.load(), 0);
        EXPECT_EQ(instrument->allocations.load(), 0) << "the JACK thread's blocks allocate nothing";
        host.stop();

        expectNote(e2e::wavSamples(wav), level);
    }
}

} // namespace
