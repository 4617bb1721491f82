// The program as a new user starts it: `zantrel A440.zqi` with a home
// folder of its own on a private Xvfb server and a private JACK server on
// its dummy back end, which takes the sound at the pace of a sound card.
// The audio setup dialog comes first and is confirmed with OK. The main
// window is found by its title and shown once a device runs, the
// keyboard notes are switched on and Q (note 60) pressed with xdotool while
// jack_rec records the program's first output: the instrument in slot 1
// plays its 440 Hz note. The window is kept as a picture, and the window's
// delete message ends the program with exit code 0; the session's usage
// statistics reach the loopback server the user's setting names, and the
// quick-load folders were made beside the link to the instrument the user
// had put in the instruments folder. Without a
// display the program says so in one line and writes nothing. The header's
// F3, F4 and view menu show the rack's keyboard, master and quick-load
// sections, and a key clicked on the keyboard sounds in the output.
#include "e2e_support.h"
#include "program_process.h"

#include "app/audio_setup_dialog.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/patchio/patch_saving.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/settings/content_libraries.h"
#include "platform/registry/registry_store.h"
#include "varave/gp/file_name.h"
#include "varave/gp/registry.h"
#include "instrument_builder.h"
#include "platform/x11/x11_test_client.h"
#include "services/statistics/tests/recording_server.h"
#include "host/tests/jack_server.h"
#include "platform/jack/jack_library.h"
#include "platform/module/module.h"
#include "xvfb_server.h"
#include "xwd_image.h"
#include "xwd_pixel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using e2e::Program;
using e2e::programFile;

// Records one JACK output port in this process, from the moment its input is
// connected, into a buffer of `seconds` (the server's thread writes, the test
// reads what it has published). A held note is released once the recording
// holds enough of it, however late a loaded machine starts it.
class PortRecorder {
public:
    PortRecorder(const std::string& port, double seconds)
    {
        static auto* library = new platform::module::Module;
        if (!library->isOpen())
            library->open(platform::jack::jackLibraryNames().front());
        if (!platform::jack::resolveJackFunctions(*library, jack_))
            return;
        int status = 0;
        client_ = jack_.clientOpen("zt-recorder", platform::jack::kNoStartServer, &status);
        if (client_ == nullptr)
            return;
        input_ = jack_.portRegister(client_, "in", platform::jack::kDefaultAudioType, platform::jack::kPortIsInput, 0);
        samples_.assign(size_t(seconds * jack_.getSampleRate(client_)), 0.0f);
        if (input_ == nullptr || jack_.setProcessCallback(client_, &PortRecorder::process, this) != 0 ||
            jack_.activate(client_) != 0)
            return;
        active_ = true;
        if (zt::runCommand("jack_connect '" + port + "' zt-recorder:in").exitCode != 0)
            return;
        connected_ = zt::waitFor(
            [this] {
                const char** list = jack_.portGetConnections(input_);
                platform::jack::freeConnectionList(list);
                return list != nullptr;
            },
            30.0);
    }
    ~PortRecorder()
    {
        if (active_)
            jack_.deactivate(client_);
        if (client_ != nullptr)
            jack_.clientClose(client_);
    }
    PortRecorder(const PortRecorder&) = delete;
    PortRecorder& operator=(const PortRecorder&) = delete;

    bool connected() const noexcept { return connected_; }
    // Waits (at most `seconds`) until `frames` frames from the first sounding
    // one are recorded; true when they are.
    bool waitForSound(size_t frames, double seconds) const
    {
        return zt::waitFor([&] { return soundingFrames() >= frames; }, seconds);
    }
    // The recording from its first sounding frame on.
    std::vector<float> sound() const
    {
        const auto end = samples_.begin() + std::ptrdiff_t(written_.load(std::memory_order_acquire));
        return std::vector<float>(std::find_if(samples_.begin(), end, [](float v) { return v != 0.0f; }), end);
    }

private:
    size_t soundingFrames() const
    {
        const size_t written = written_.load(std::memory_order_acquire);
        size_t first = 0;
        while (first < written && samples_[first] == 0.0f)
            ++first;
        return written - first;
    }
    static int process(platform::jack::Frames frames, void* argument)
    {
        auto& self = *static_cast<PortRecorder*>(argument);
        const auto* in = static_cast<const float*>(self.jack_.portGetBuffer(self.input_, frames));
        const size_t at = self.written_.load(std::memory_order_relaxed);
        const size_t count = std::min(size_t(frames), self.samples_.size() - at);
        if (in != nullptr && count > 0) {
            std::copy(in, in + count, self.samples_.begin() + std::ptrdiff_t(at));
            self.written_.store(at + count, std::memory_order_release);
        }
        return 0;
    }

    platform::jack::JackFunctions jack_;
    platform::jack::Client* client_ = nullptr;
    platform::jack::Port* input_ = nullptr;
    bool active_ = false;
    bool connected_ = false;
    std::vector<float> samples_;
    std::atomic<size_t> written_{0};
};

class ProgramStartTest : public e2e::ProgramTest {
protected:
    static constexpr uint32_t kRate = 48000;

    void SetUp() override
    {
        ProgramTest::SetUp();
        home = dir / "home";
        fs::create_directories(home);
    }
    // The environment of a user who never ran the program, with the JACK
    // and statistics servers the test runs.
    std::vector<std::string> environment(const std::string& display) const
    {
        std::vector<std::string> extra;
        if (!jackServer.empty())
            extra.push_back("JACK_DEFAULT_SERVER=" + jackServer);
        if (!statisticsServer.empty())
            extra.push_back("ZANTREL_STATISTICS_CONFIG_SERVER=" + statisticsServer);
        return e2e::programEnvironment(home, dir / "machine", dir / "asound.conf", display, extra);
    }
    static std::vector<std::string> filesBelow(const fs::path& folder)
    {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            files.push_back(entry.path().string());
        return files;
    }

    // The instrument a new user opens: a 440 Hz tone on key 60, as the
    // program saves it.
    fs::path saveA440()
    {
        gPreferences.loadSamplesInBackground = false;
        zt::InstrumentRecipe recipe;
        recipe.zones.push_back({e2e::soxTone(dir / "a440.wav", 440.0, 4 * kRate, kRate), 60});
        zt::OfflineInstrument maker(kRate, 512);
        std::string error;
        EXPECT_NE(zt::buildInstrument(maker.instrument(), recipe, 0, error), nullptr) << error;
        fs::create_directories(dir / "saved");
        const fs::path file = dir / "saved" / "A440.zqi";
        EXPECT_EQ(SavePatch(maker.instrument(), 0, -1, e2e::enginePath(file), e2e::enginePath(dir / "saved" / "Samples"),
                            1, false, true, -1, false, false, nullptr),
                  PatchSaveResult::kSaved);
        return file;
    }
    // A new user has no stored device: the setup dialog opens on the device
    // its probe found, and the user confirms it with OK. Then the main window
    // is found and focused once it shows (it shows once a device runs). A
    // first start plans its transforms: under the sanitizers that takes a
    // while, and on a loaded machine showing the window as long: the same
    // limits. `window` stays 0 on a failure.
    void confirmSetupAndFocusMainWindow(Program& program, platform::x11::X11TestClient& client,
                                        const std::string& x, uint32_t& window)
    {
        window = 0;
        uint32_t setup = 0;
        for (int i = 0; i < 2400 && setup == 0 && program.running(); ++i) {
            setup = client.findWindowByTitle(QV::AB::kSetupDialogTitle);
            if (setup == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_NE(setup, 0u) << "no setup dialog; " << e2e::programReport(program, home, dir / "stderr.txt");
        const std::string ok = " " + std::to_string(QV::AB::MainSetupForm::kWidth - 176) + " " +
            std::to_string(QV::AB::MainSetupForm::kHeight - 23);
        for (int i = 0; i < 600 && program.running() && client.findWindowByTitle(QV::AB::kSetupDialogTitle) != 0; ++i) {
            zt::runCommand(x + "xdotool mousemove --window " + std::to_string(setup) + ok + " click 1 2>/dev/null");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        uint32_t found = 0;
        for (int i = 0; i < 2400 && found == 0 && program.running(); ++i) {
            found = client.findWindowByTitle("Zantrel 5");
            if (found == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_NE(found, 0u) << "no main window; " << e2e::programReport(program, home, dir / "stderr.txt");
        const std::string id = std::to_string(found);
        bool focused = false;
        for (int i = 0; i < 2400 && !focused && program.running(); ++i) {
            focused = zt::runCommand(x + "xdotool windowfocus --sync " + id + " 2>/dev/null").exitCode == 0;
            if (!focused)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // What the server shows then says whether the program waits behind a
        // window of its own (a question before the main window shows).
        ASSERT_TRUE(focused) << "the main window was never shown; the server's windows:\n"
                             << zt::runCommand(x + "xwininfo -id " + id + " 2>&1 | grep 'Map State'").output
                             << zt::runCommand(x + "xwininfo -root -tree 2>&1").output
                             << e2e::programReport(program, home, dir / "stderr.txt");
        window = found;
    }

    fs::path home;
    std::string jackServer; // the JACK server the program finds, if any
    std::string statisticsServer; // the statistics configuration server, if any
};

TEST_F(ProgramStartTest, WithoutADisplayTheProgramSaysSoOrAnswersItsVersionAndTouchesNothing)
{
    for (const std::string& display : {std::string(), std::string(":4711")}) {
        SCOPED_TRACE(display);
        Program program({programFile().string()}, environment(display), dir.path(), dir / "stderr.txt");
        EXPECT_EQ(program.wait(60), 1);
        const std::string said = zt::readTextFile(dir / "stderr.txt");
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(said.rfind("zantrel: cannot open display", 0), 0u) << said;
        EXPECT_NE(said.find(display.empty() ? "DISPLAY is not set" : display), std::string::npos) << said;
        EXPECT_TRUE(filesBelow(home).empty()) << "nothing is written under HOME";
    }
    // The version needs no display.
    Program version({programFile().string(), "--version"}, environment(""), dir.path(), dir / "stderr.txt",
                    dir / "stdout.txt");
    EXPECT_EQ(version.wait(60), 0);
    EXPECT_EQ(zt::readTextFile(dir / "stdout.txt"), "Zantrel 5 5.6.6.16\n");
    EXPECT_EQ(zt::readTextFile(dir / "stderr.txt"), "");
    EXPECT_TRUE(filesBelow(home).empty());
}

// The server ends the program's connection (a window manager's kill, a
// server going down) while its first windows show: the program says so
// and quits through its own shutdown, as after a quit (code 0), and
// nothing at exit meets a service already gone.
TEST_F(ProgramStartTest, AKilledDisplayConnectionEndsTheProgramThroughItsShutdown)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    zt::XvfbServer server("1280x800x24");
    if (!server.running())
        GTEST_SKIP() << server.skipReason();
    zt::writeFile(dir / "asound.conf", "pcm.!default { type null }\n");
    platform::x11::X11TestClient client;
    ASSERT_TRUE(client.open(server.display()));
    Program program({programFile().string()}, environment(server.display()), dir.path(), dir / "stderr.txt");
    uint32_t window = 0;
    for (int i = 0; i < 2400 && window == 0 && program.running(); ++i) {
        window = client.findWindowByTitle("Zantrel 5");
        if (window == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(window, 0u) << "no main window; " << e2e::programReport(program, home, dir / "stderr.txt");
    const std::string x = "DISPLAY=" + server.display() + " ";
    EXPECT_EQ(zt::runCommand(x + "xdotool windowkill " + std::to_string(window) + " 2>/dev/null").exitCode, 0);
    EXPECT_EQ(program.wait(120), 0) << e2e::programReport(program, home, dir / "stderr.txt");
    const std::string said = zt::readTextFile(dir / "stderr.txt");
    EXPECT_NE(said.find("the connection to display " + server.display() + " was lost"), std::string::npos) << said;
    for (const char* report : {"runtime error", "Sanitizer", "ERROR:"})
        EXPECT_EQ(said.find(report), std::string::npos) << said;
    EXPECT_EQ(e2e::keptCrashReports(home), "");
}

// The system asks the program to quit: a desktop's logout sends SIGTERM,
// here while a new user's audio setup still waits for its OK; Ctrl+C in the
// terminal sends SIGINT, and closing the terminal SIGHUP, once the main
// window shows. Each ends the program as File > Exit does, without a
// question nobody may answer: code 0, and the settings an exit writes (the
// window's place among them) are stored.
TEST_F(ProgramStartTest, AQuitSignalEndsTheProgramAsAnExitAndStoresTheSettings)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    zt::XvfbServer server("1280x800x24");
    if (!server.running())
        GTEST_SKIP() << server.skipReason();
    zt::JackServer jack(256);
    if (!jack.running())
        GTEST_SKIP() << jack.skipReason();
    jackServer = jack.name();
    zt::writeFile(dir / "asound.conf", "pcm.!default { type null }\n");
    platform::x11::X11TestClient client;
    ASSERT_TRUE(client.open(server.display()));
    const std::string x = "DISPLAY=" + server.display() + " ";
    // A child inherits an ignored signal (a run in the background, under
    // nohup), which the program leaves ignored.
    struct sigaction before[2] {};
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &standard, &before[0]);
    ::sigaction(SIGHUP, &standard, &before[1]);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        home = dir / ("home-" + std::to_string(signal));
        fs::create_directories(home);
        Program program({programFile().string()}, environment(server.display()), dir.path(), dir / "stderr.txt");
        if (signal == SIGTERM) {
            uint32_t setup = 0;
            for (int i = 0; i < 2400 && setup == 0 && program.running(); ++i) {
                setup = client.findWindowByTitle(QV::AB::kSetupDialogTitle);
                if (setup == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ASSERT_NE(setup, 0u) << "no setup dialog; " << e2e::programReport(program, home, dir / "stderr.txt");
        } else {
            uint32_t window = 0;
            ASSERT_NO_FATAL_FAILURE(confirmSetupAndFocusMainWindow(program, client, x, window));
        }
        ASSERT_TRUE(program.running());
        ASSERT_EQ(::kill(program.id(), signal), 0);
        EXPECT_EQ(program.wait(60), 0) << e2e::programReport(program, home, dir / "stderr.txt");
        EXPECT_EQ(e2e::keptCrashReports(home), "");
        const auto stored = e2e::readProgramNumbers(home, {"windowPos_X", "quickloadHeight"});
        EXPECT_TRUE(stored[1].has_value()) << "the settings were not written";
        if (signal != SIGTERM)
            EXPECT_GT(stored[0].value_or(-100000), -100000) << "the window's place";
    }
    ::sigaction(SIGINT, &before[0], nullptr);
    ::sigaction(SIGHUP, &before[1], nullptr);
}

// The user closed the window with an instrument changed and not saved; its
// "Really quit?" still waits when the logout's SIGTERM comes. Nobody answers
// it then: the program ends as if Yes had been chosen, not keeps running.
TEST_F(ProgramStartTest, AQuitSignalEndsTheProgramWhileTheQuitQuestionWaits)
{
    for (const char* tool : {"xdotool", "sox"})
        if (!zt::haveProgram(tool))
            GTEST_SKIP() << tool << " is not installed";
    zt::XvfbServer server("1280x800x24");
    if (!server.running())
        GTEST_SKIP() << server.skipReason();
    zt::JackServer jack(256);
    if (!jack.running())
        GTEST_SKIP() << jack.skipReason();
    jackServer = jack.name();
    const fs::path file = saveA440();
    ASSERT_FALSE(HasFailure());
    zt::writeFile(dir / "asound.conf", "pcm.!default { type null }\n");
    platform::x11::X11TestClient client;
    ASSERT_TRUE(client.open(server.display()));
    const std::string x = "DISPLAY=" + server.display() + " ";
    Program program({programFile().string(), file.string()}, environment(server.display()), dir.path(),
                    dir / "stderr.txt");
    uint32_t window = 0;
    ASSERT_NO_FATAL_FAILURE(confirmSetupAndFocusMainWindow(program, client, x, window));
    // The instrument's pan slider in the rack, dragged to the left.
    const std::string id = std::to_string(window);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(zt::runCommand(x + "xdotool mousemove --window " + id + " 840 141 mousedown 1 mousemove --window " +
                             id + " 820 141 mousemove --window " + id + " 800 141 mouseup 1")
                  .exitCode,
              0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    client.sendDeleteWindow(window);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(program.running()) << "no question was asked; "
                                   << e2e::programReport(program, home, dir / "stderr.txt");
    ASSERT_EQ(::kill(program.id(), SIGTERM), 0);
    EXPECT_EQ(program.wait(60), 0) << e2e::programReport(program, home, dir / "stderr.txt");
    EXPECT_TRUE(e2e::readProgramNumbers(home, {"quickloadHeight"})[0].has_value()) << "the settings were not written";
}

TEST_F(ProgramStartTest, ANewUserOpensAnInstrumentTypesTheKeyboardCodeAndClosesTheWindow)
{
    for (const char* tool : {"xdotool", "xwd", "convert", "sox", "jack_rec", "jack_lsp", "python3"})
        if (!zt::haveProgram(tool))
            GTEST_SKIP() << tool << " is not installed";
    zt::XvfbServer server("1280x800x24");
    if (!server.running())
        GTEST_SKIP() << server.skipReason();
    // The first device a new user's start finds; ALSA's null PCM comes after
    // it and is never asked.
    zt::JackServer jack(256);
    if (!jack.running())
        GTEST_SKIP() << jack.skipReason();
    jackServer = jack.name();

    const fs::path file = saveA440();
    ASSERT_FALSE(HasFailure());

    // A quick-load link to it, put in the instruments folder by hand.
    const fs::path quickLoad = home / ".local/share/Quorvane/Zantrel 5/QuickLoad";
    fs::create_directories(quickLoad / "Instr");
    ASSERT_TRUE(QV::GP::FileName::createShortcut(QV::GP::FileName(file.string()),
                                                 QV::GP::FileName((quickLoad / "Instr/A440.zqi.lnk").string())));

    zt::writeFile(dir / "asound.conf", "pcm.!default { type null }\n");
    // The usage statistics' configuration server, named by the setting,
    // sends the service to itself.
    statistics_test::RecordingServer statistics;
    statistics.respond("/tracking.cfg", 200, "TrackingServiceURL=" + statistics.url("/track") + "\nVersion=1\n");
    statistics.respond("/track", 200, "1");
    statisticsServer = statistics.base();
    platform::x11::X11TestClient client;
    ASSERT_TRUE(client.open(server.display()));
    Program program({programFile().string(), file.string()}, environment(server.display()), dir.path(),
                    dir / "stderr.txt");

    const std::string x = "DISPLAY=" + server.display() + " ";
    uint32_t window = 0;
    ASSERT_NO_FATAL_FAILURE(confirmSetupAndFocusMainWindow(program, client, x, window));
    const std::string id = std::to_string(window);
    EXPECT_EQ(zt::runCommand(x + "xdotool type --delay 30 hdtkkgxhjv").exitCode, 0);

    const std::string port = e2e::firstJackOutputPort();
    ASSERT_FALSE(port.empty()) << "the program has no JACK output";
    // The README's connections of the program's first stereo output to the
    // speakers, as a user types them, reach the ports this program made.
    const std::vector<std::string> connections = zt::readmeCommands("jack_connect");
    EXPECT_EQ(connections.size(), 2u) << "the README connects the first stereo output";
    for (const std::string& line : connections) {
        zt::writeFile(dir / "connect.sh", line + "\nprintf '%s\\n' " + line.substr(line.find(' ') + 1) + "\n");
        const zt::CommandResult connected = zt::runCommandWithErrors("bash " + (dir / "connect.sh").string());
        ASSERT_EQ(connected.exitCode, 0) << line << "\n" << connected.transcript();
        // The script printed the two ports after connecting them.
        std::istringstream ports(connected.output);
        std::string from, to;
        std::getline(ports, from);
        std::getline(ports, to);
        EXPECT_EQ(from.rfind("Quorvane:", 0), 0u) << line;
        const std::string listed = zt::runCommand("jack_lsp -c '" + from + "'").output;
        EXPECT_NE(listed.find(" " + to + "\n"), std::string::npos) << line << "\n" << listed;
    }

    // The note is held while the program's first output is recorded, until
    // a second of it is (a loaded machine may start it late).
    PortRecorder recorder(port, 60.0);
    ASSERT_TRUE(recorder.connected()) << "the recorder is not connected to " << port;
    EXPECT_EQ(zt::runCommand(x + "xdotool keydown q").exitCode, 0);
    const bool heard = recorder.waitForSound(kRate, 30.0);
    EXPECT_EQ(zt::runCommand(x + "xdotool keyup q").exitCode, 0);
    const std::vector<float> recorded = recorder.sound();
    ASSERT_TRUE(heard) << "less than a second of the note was recorded in 30 s: " << recorded.size() << " frames";
    const auto first = recorded.begin();
    // The program's period can miss its deadline on a loaded machine, and
    // JACK then hands the recorder a stale or empty period: each such splice
    // spoils a cycle or two. A wrong pitch shows in every cycle, so most of
    // them at 440 Hz is the sign of the right note.
    const e2e::Tone tone = e2e::measureTone(std::vector<float>(first, first + kRate), kRate);
    EXPECT_TRUE(tone.mostCyclesNear(440.0, 1.0))
        << "median of the 0.1 s windows " << tone.windowedHz << " Hz; cycles: " << ::testing::PrintToString(tone.cycleHz);
    EXPECT_FALSE(tone.windowHz.empty());
    EXPECT_GT(tone.rms, 0.01) << "the note is heard";

    const fs::path artefacts = zt::sourceDir() / "build" / "artefacts";
    fs::create_directories(artefacts);
    const fs::path png = artefacts / "zantrel-main-window.png";
    fs::remove(png);
    EXPECT_EQ(zt::runCommand(x + "xwd -silent -id " + id + " | convert xwd:- png:'" + png.string() + "'").exitCode, 0);
    EXPECT_TRUE(fs::exists(png));
    // The header's strip ends 88 px left of the window's right edge at any
    // rack or browser width, its meters keep to that end: the voices and
    // CPU labels' dark fields 2 px inside their corners. A new user's
    // content is 640 px high, under the menu bar. The status bar's grip
    // sits at the bottom-right corner.
    int width = 0, height = 0;
    std::istringstream(zt::runCommand(x + "xwininfo -id " + id + " | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}'").output) >> width >> height;
    ASSERT_GT(width, 304);
    const auto pixel = [&](int px, int py) {
        return zt::runCommand(x + "xwd -silent -id " + id + " | " + zt::kXwdPixel + " " + std::to_string(px) + " " +
                              std::to_string(py)).output;
    };
    const std::string meterField = std::to_string(0x181B1E) + "\n";
    const int top = height - 640;
    EXPECT_EQ(pixel(width - 302, top + 27), meterField) << "the voices label";
    EXPECT_EQ(pixel(width - 182, top + 27), meterField) << "the CPU label";
    EXPECT_EQ(pixel(width - 10, height - 10), std::to_string(0x5A626B) + "\n") << "the resize grip";
    // The browser, under the 60 px header, shows its tab row where the
    // stand-in had one dark field: a new user's stored tab, the libraries,
    // is the first and shows selected, the files tab beside it does not.
    EXPECT_EQ(pixel(7, top + 60 + 7), std::to_string(0x5F6368) + "\n") << "the selected libraries tab";
    EXPECT_EQ(pixel(70, top + 60 + 7), std::to_string(0x2A3036) + "\n") << "the files tab";
    // A click on the files tab shows its folder tree and its file list on
    // the lists' own grey, where the stand-in frame was a darker field.
    EXPECT_EQ(zt::runCommand(x + "xdotool mousemove --window " + id + " 90 " + std::to_string(top + 60 + 14) +
                             " click 1").exitCode,
              0);
    const std::string listGrey = std::to_string(0x2F2F2F) + "\n";
    for (int i = 0; i < 50 && pixel(250, top + 400) != listGrey; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(pixel(7, top + 60 + 7), std::to_string(0x2A3036) + "\n") << "the libraries tab, off";
    EXPECT_EQ(pixel(250, top + 60 + 150), listGrey) << "the folder tree";
    EXPECT_EQ(pixel(250, top + 400), listGrey) << "the file list";
    const fs::path filesPng = artefacts / "zantrel-files-tab.png";
    fs::remove(filesPng);
    EXPECT_EQ(zt::runCommand(x + "xwd -silent -id " + id + " | convert xwd:- png:'" + filesPng.string() + "'").exitCode,
              0);
    // The instrument the user opened is the rack's one row: the large
    // header's background just inside the row's top-left corner, under the
    // rack's header bar (34 px) and inside the page list's margin (8); below
    // the row (68 px high) the list's own dark background.
    const int rowLeft = width - 664 + 8;
    const int rowTop = top + 60 + 34;
    EXPECT_EQ(pixel(rowLeft + 60, rowTop + 2), std::to_string(0xF0EFE4) + "\n") << "the instrument's row";
    EXPECT_EQ(pixel(rowLeft + 60, rowTop + 68 + 20), std::to_string(0x1A1A1A) + "\n") << "the list below the row";
    // The row's Edit button opens the instrument for editing: the edit bar
    // takes the header bar's place above the rack, its background where
    // the header bar shows the multi's name field.
    const int barX = width - 664 + 3 + 300;
    const int barY = top + 60 + 8;
    EXPECT_EQ(pixel(barX, barY), std::to_string(0x1A1D20) + "\n") << "the multi's name field";
    const std::string editButton = std::to_string(rowLeft + 26) + " " + std::to_string(rowTop + 57);
    EXPECT_EQ(zt::runCommand(x + "xdotool mousemove --window " + id + " " + editButton + " click 1").exitCode, 0);
    const std::string editBar = std::to_string(0x23272B) + "\n";
    for (int i = 0; i < 50 && pixel(barX, barY) != editBar; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(pixel(barX, barY), editBar) << "the edit bar";
    const fs::path editPng = artefacts / "zantrel-edit-bar.png";
    fs::remove(editPng);
    EXPECT_EQ(zt::runCommand(x + "xwd -silent -id " + id + " | convert xwd:- png:'" + editPng.string() + "'").exitCode, 0);

    client.sendDeleteWindow(window);
    EXPECT_EQ(program.wait(120), 0) << e2e::programReport(program, home, dir / "stderr.txt");

    // The quick-load start read the trees and made the missing folders; the
    // link stays as it was.
    EXPECT_TRUE(fs::is_directory(quickLoad / "Multi"));
    EXPECT_TRUE(fs::is_directory(quickLoad / "Bank"));
    EXPECT_EQ(filesBelow(quickLoad / "Instr"), std::vector<std::string>{(quickLoad / "Instr/A440.zqi.lnk").string()});

    // The start fetched the configuration; the exit delivered "Application
    // end" behind "Application start", which carries the host and screens.
    const std::vector<statistics_test::RecordingServer::Request> requests = statistics.requests();
    ASSERT_FALSE(requests.empty()) << "the statistics never reached the configuration server";
    EXPECT_EQ(requests[0].method + " " + requests[0].path, "GET /tracking.cfg");
    std::vector<std::string> events;
    for (const auto& post : statistics.posts()) {
        const web::json::value body = statistics_test::postedJson(post.body);
        if (!body.is_array())
            continue; // the alias that introduces the user
        for (const web::json::value& event : body.as_array()) {
            events.push_back(event.at("event").as_string());
            if (events.back() != "Application start")
                continue;
            const web::json::value& properties = event.at("properties");
            EXPECT_EQ(properties.at("Abnormal termination").as_integer(), 0);
            EXPECT_EQ(properties.at("PlugIn Type").as_string(), "Standalone");
            EXPECT_EQ(properties.at("Host name").as_string(), "");
            EXPECT_EQ(properties.at("Screen count").as_integer(), 1);
        }
    }
    EXPECT_EQ(events, (std::vector<std::string>{"Application start", "Application end"}));
}

// The sections of the rack a user opens from the header, in the program's
// own window: F3 shows the keyboard at the rack's bottom (its white and
// black keys where form resource 26 puts them, the last key inside the
// window) and a click on key 36 (note 60 at the keyboard's offset of two
// octaves) plays the instrument's 440 Hz note in the recorded output; F4
// shows the master panel at the rack's top; the view menu's last entry shows
// the quick-load pane at the bottom with its tabs and folder column.
TEST_F(ProgramStartTest, TheHeadersKeysAndViewMenuShowTheKeyboardMasterAndQuickLoadSections)
{
    for (const char* tool : {"xdotool", "xwd", "convert", "sox", "jack_rec", "jack_lsp", "python3"})
        if (!zt::haveProgram(tool))
            GTEST_SKIP() << tool << " is not installed";
    zt::XvfbServer server("1280x800x24");
    if (!server.running())
        GTEST_SKIP() << server.skipReason();
    zt::JackServer jack(256);
    if (!jack.running())
        GTEST_SKIP() << jack.skipReason();
    jackServer = jack.name();
    const fs::path file = saveA440();
    ASSERT_FALSE(HasFailure());
    zt::writeFile(dir / "asound.conf", "pcm.!default { type null }\n");
    platform::x11::X11TestClient client;
    ASSERT_TRUE(client.open(server.display()));
    Program program({programFile().string(), file.string()}, environment(server.display()), dir.path(),
                    dir / "stderr.txt");
    const std::string x = "DISPLAY=" + server.display() + " ";
    uint32_t window = 0;
    ASSERT_NO_FATAL_FAILURE(confirmSetupAndFocusMainWindow(program, client, x, window));
    const std::string id = std::to_string(window);

    int width = 0, height = 0;
    std::istringstream(zt::runCommand(x + "xwininfo -id " + id + " | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}'").output) >> width >> height;
    const auto pixel = [&](int px, int py) {
        return zt::runCommand(x + "xwd -silent -id " + id + " | " + zt::kXwdPixel + " " + std::to_string(px) + " " +
                              std::to_string(py)).output;
    };
    const auto rgb = [](uint32_t colour) { return std::to_string(colour & 0xFFFFFFu) + "\n"; };
    const fs::path artefacts = zt::sourceDir() / "build" / "artefacts";
    fs::create_directories(artefacts);
    const auto keep = [&](const char* name) {
        const fs::path png = artefacts / name;
        fs::remove(png);
        EXPECT_EQ(zt::runCommand(x + "xwd -silent -id " + id + " | convert xwd:- png:'" + png.string() + "'").exitCode, 0);
    };
    // A new user's content is 640 px high under the menu bar: the header
    // (60), the rack, the info bar (50) and the status bar (20). The rack is
    // the window's right-hand 664 pixels.
    const int top = height - 640;
    const int rackLeft = width - 664;
    const int rackTop = top + 60;
    const int rackBottom = height - 70;
    // A key typed while the window is still taking the focus can go astray:
    // one that changed nothing (the point keeps its colour) is typed again.
    const auto pressUntil = [&](const char* key, int px, int py, uint32_t colour) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            EXPECT_EQ(zt::runCommand(x + "xdotool key " + std::string(key)).exitCode, 0) << key;
            for (int i = 0; i < 30; ++i) {
                if (pixel(px, py) == rgb(colour))
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    };

    const int keysTop = rackBottom - 74;
    // The instrument's zone spans every key: all show the mapped keys' look.
    const uint32_t kWhiteKey = 0x9CC8F0u;
    const uint32_t kBlackKey = 0x647C93u;
    pressUntil("F3", rackLeft + 64 + 4, keysTop + 62, kWhiteKey);
    EXPECT_EQ(pixel(rackLeft + 64 + 4, keysTop + 62), rgb(kWhiteKey)) << "key 0, below the black keys";
    EXPECT_EQ(pixel(rackLeft + 72 + 4, keysTop + 12), rgb(kBlackKey)) << "key 1";
    EXPECT_EQ(pixel(rackLeft + 664 - 12 + 4, keysTop + 62), rgb(kWhiteKey)) << "the last key, whole";
    keep("zantrel-keyboard.png");

    const std::string port = e2e::firstJackOutputPort();
    ASSERT_FALSE(port.empty()) << "the program has no JACK output";
    PortRecorder recorder(port, 60.0);
    ASSERT_TRUE(recorder.connected()) << "the recorder is not connected to " << port;
    // Low on the key: the loudest velocity; held until a second is recorded.
    const int keyX = rackLeft + 64 + 3 * 7 * 12 + 6;
    EXPECT_EQ(zt::runCommand(x + "xdotool mousemove --window " + id + " " + std::to_string(keyX) + " " +
                             std::to_string(keysTop + 64) + " mousedown 1")
                  .exitCode,
              0);
    const bool heard = recorder.waitForSound(kRate, 30.0);
    EXPECT_EQ(zt::runCommand(x + "xdotool mouseup 1").exitCode, 0);
    const std::vector<float> recorded = recorder.sound();
    ASSERT_TRUE(heard) << "less than a second of the note was recorded in 30 s: " << recorded.size() << " frames";
    const auto first = recorded.begin();
    const e2e::Tone tone = e2e::measureTone(std::vector<float>(first, first + kRate), kRate);
    EXPECT_TRUE(tone.mostCyclesNear(440.0, 1.0)) << "median of the 0.1 s windows " << tone.windowedHz << " Hz";
    EXPECT_GT(tone.rms, 0.01) << "the clicked key is heard";

    // The master's volume and tune fields (dark) and its background.
    const uint32_t kField = 0x181B1Eu;
    pressUntil("F4", rackLeft + 106 + 3, rackTop + 27 + 3, kField);
    EXPECT_EQ(pixel(rackLeft + 106 + 3, rackTop + 27 + 3), rgb(kField)) << "the volume field";
    EXPECT_EQ(pixel(rackLeft + 216 + 3, rackTop + 27 + 3), rgb(kField)) << "the tune field";
    EXPECT_EQ(pixel(rackLeft + 4, rackTop + 2), rgb(0x2A2E33u)) << "the master's background";
    keep("zantrel-master.png");

    // The view menu's last entry, "Quickload (Ctrl+F)": the pane replaces
    // the keyboard at the rack's bottom. The header's controls start 101
    // pixels right of the browser, the view button 56 further.
    const int viewX = rackLeft + 101 + 56 + 24;
    EXPECT_EQ(zt::runCommand(x + "xdotool mousemove --window " + id + " " + std::to_string(viewX) + " " +
                             std::to_string(top + 17) + " click 1")
                  .exitCode,
              0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The menu opens below the button, one 18-pixel row an entry.
    EXPECT_EQ(zt::runCommand(x + "xwd -silent -root | convert xwd:- png:'" + (artefacts / "zantrel-view-menu.png").string() + "'").exitCode, 0);
    EXPECT_EQ(zt::runCommand(x + "xdotool mousemove --window " + id + " " + std::to_string(viewX + 43) + " " +
                             std::to_string(top + 118) + " click 1")
                  .exitCode,
              0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // A new user's pane has the lowest height, 110: the tab strip, then the
    // folders form across the rack, where the keyboard was. The instruments'
    // tab is the one on.
    const int paneTop = rackBottom - 110;
    EXPECT_EQ(pixel(rackLeft + 94 + 3, paneTop + 5), rgb(0x3A4048u)) << "the multis tab, off";
    EXPECT_EQ(pixel(rackLeft + 218 + 8, paneTop + 5), rgb(0x6B6F75u)) << "the instruments tab, on";
    EXPECT_EQ(pixel(rackLeft + 74, paneTop + 60), rgb(0x2F2F2Fu)) << "the folder column";
    EXPECT_EQ(pixel(rackLeft + 600, paneTop + 60), rgb(0x2F2F2Fu)) << "the folders form, the rack's width";
    keep("zantrel-quick-load.png");

    client.sendDeleteWindow(window);
    EXPECT_EQ(program.wait(120), 0) << e2e::programReport(program, home, dir / "stderr.txt");
}

} // namespace

namespace {

// Registers a content library the way its installer leaves it, in the
// registry of the user whose home is `home` (machine hive `machine`), and
// sets the stored tab of the browser to the libraries.
void registerLibraryFor(const fs::path& home, const fs::path& machine, int32_t id, const std::string& name,
                        const fs::path& folder)
{
    const auto saved = [](const char* name) { return std::string(std::getenv(name) ? std::getenv(name) : ""); };
    const std::string config = saved("XDG_CONFIG_HOME");
    const std::string machineDir = saved("QV_MACHINE_DIR");
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("QV_MACHINE_DIR", machine.c_str(), 1);
    platform::registry::closeStore();
    QV::GP::openRegistry("Zantrel 5", "Zantrel 5");
    EXPECT_TRUE(registerContentLibrary(id, name, BPath::fromFileName(QV::GP::FileName(folder.string() + "/")), true));
    EXPECT_TRUE(QV::GP::writeRegistryInt("lastBrowserView", 0, 0));
    releaseContentLibraries(0);
    QV::GP::closeRegistry();
    platform::registry::closeStore();
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("QV_MACHINE_DIR", machineDir.c_str(), 1);
}

} // namespace

// A user with one library registered starts the program: the browser opens
// on the libraries tab, whose first banner shows the library's own picture
// (its folder's "Info/wallpaper.png") where the tab's list is otherwise dark.
TEST_F(ProgramStartTest, TheLibrariesTabShowsTheRegisteredLibrarysBanner)
{
    for (const char* tool : {"xdotool", "xwd", "convert", "python3"})
        if (!zt::haveProgram(tool))
            GTEST_SKIP() << tool << " is not installed";
    zt::XvfbServer server("1280x800x24");
    if (!server.running())
        GTEST_SKIP() << server.skipReason();
    const fs::path library = dir / "Strings Library";
    fs::create_directories(library / "Info");
    fs::create_directories(library / "Instruments");
    zt::writeFile(library / "Strings Library_info.zqx", "x");
    ASSERT_EQ(zt::runCommand("convert -size 600x98 xc:'#C83218' png24:'" + (library / "Info" / "wallpaper.png").string()
                             + "'")
                  .exitCode,
              0);
    fs::create_directories(dir / "machine");
    registerLibraryFor(home, dir / "machine", 0x123, "Strings Library", library);
    ASSERT_FALSE(HasFailure());
    zt::writeFile(dir / "asound.conf", "pcm.!default { type null }\n");
    platform::x11::X11TestClient client;
    ASSERT_TRUE(client.open(server.display()));
    Program program({programFile().string()}, environment(server.display()), dir.path(), dir / "stderr.txt");
    const std::string x = "DISPLAY=" + server.display() + " ";
    uint32_t window = 0;
    ASSERT_NO_FATAL_FAILURE(confirmSetupAndFocusMainWindow(program, client, x, window));
    const std::string id = std::to_string(window);
    int width = 0, height = 0;
    std::istringstream(zt::runCommand(x + "xwininfo -id " + id + " | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}'").output) >> width >> height;
    const auto pixel = [&](int px, int py) {
        return zt::runCommand(x + "xwd -silent -id " + id + " | " + zt::kXwdPixel + " " + std::to_string(px) + " " +
                              std::to_string(py)).output;
    };
    // The browser lies under the 60-pixel header at the window's left; its
    // libraries tab puts the list 8 pixels in and 56 down, and the first
    // banner's picture fills the banner's top 98 pixels.
    const int top = height - 640;
    const int bannerX = 8 + 100;
    const int bannerY = top + 60 + 56 + 50;
    const int belowX = 8 + 100;
    const int belowY = top + 60 + 56 + 99 + 40; // in the list under the only banner
    const std::string kWallpaper = std::to_string(0xC83218) + "\n";
    std::string shown;
    for (int i = 0; i < 100 && shown != kWallpaper; ++i) {
        shown = pixel(bannerX, bannerY);
        if (shown != kWallpaper)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const fs::path artefacts = zt::sourceDir() / "build" / "artefacts";
    fs::create_directories(artefacts);
    const fs::path png = artefacts / "zantrel-libraries-tab.png";
    fs::remove(png);
    EXPECT_EQ(zt::runCommand(x + "xwd -silent -id " + id + " | convert xwd:- png:'" + png.string() + "'").exitCode, 0);
    EXPECT_EQ(shown, kWallpaper) << "the library's wallpaper (0xC83218) at its banner; "
                                   << e2e::programReport(program, home, dir / "stderr.txt");
    EXPECT_EQ(pixel(belowX, belowY), std::to_string(0x1A1A1A) + "\n") << "the list's own colour below the banner";
    client.sendDeleteWindow(window);
    EXPECT_EQ(program.wait(120), 0) << e2e::programReport(program, home, dir / "stderr.txt");
}

namespace {

// Sets the browser's stored tab in the registry of the user whose home is
// `home` (machine hive `machine`).
void storeBrowserTabFor(const fs::path& home, const fs::path& machine, int32_t tab)
{
    const auto saved = [](const char* name) { return std::string(std::getenv(name) ? std::getenv(name) : ""); };
    const std::string config = saved("XDG_CONFIG_HOME");
    const std::string machineDir = saved("QV_MACHINE_DIR");
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("QV_MACHINE_DIR", machine.c_str(), 1);
    platform::registry::closeStore();
    QV::GP::openRegistry("Zantrel 5", "Zantrel 5");
    EXPECT_TRUE(QV::GP::writeRegistryInt("lastBrowserView", tab, 0));
    QV::GP::closeRegistry();
    platform::registry::closeStore();
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("QV_MACHINE_DIR", machineDir.c_str(), 1);
}

} // namespace

// A user whose browser was left on the "Expert" tab opens A440.zqi and its
// Edit button: the groups page lists the instrument's group, and while Q
// (note 60) is held its row shows the sounding indicator's green
// loudspeaker. The "Engine" button then shows the engine's figures: text
// pixels in the CPU value's place.
TEST_F(ProgramStartTest, TheExpertTabShowsTheSoundingGroupAndTheEngineFigures)
{
    for (const char* tool : {"xdotool", "xwd", "convert", "sox", "python3"})
        if (!zt::haveProgram(tool))
            GTEST_SKIP() << tool << " is not installed";
    zt::XvfbServer server("1280x800x24");
    if (!server.running())
        GTEST_SKIP() << server.skipReason();
    zt::JackServer jack(256);
    if (!jack.running())
        GTEST_SKIP() << jack.skipReason();
    jackServer = jack.name();
    const fs::path file = saveA440();
    ASSERT_FALSE(HasFailure());
    fs::create_directories(dir / "machine");
    storeBrowserTabFor(home, dir / "machine", 3);
    ASSERT_FALSE(HasFailure());
    zt::writeFile(dir / "asound.conf", "pcm.!default { type null }\n");
    platform::x11::X11TestClient client;
    ASSERT_TRUE(client.open(server.display()));
    Program program({programFile().string(), file.string()}, environment(server.display()), dir.path(),
                    dir / "stderr.txt");
    const std::string x = "DISPLAY=" + server.display() + " ";
    uint32_t window = 0;
    ASSERT_NO_FATAL_FAILURE(confirmSetupAndFocusMainWindow(program, client, x, window));
    const std::string id = std::to_string(window);
    int width = 0, height = 0;
    std::istringstream(zt::runCommand(x + "xwininfo -id " + id + " | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}'").output) >> width >> height;
    const int top = height - 640;
    const fs::path dump = dir / "window.xwd";
    const auto capture = [&] { return zt::runCommand(x + "xwd -silent -id " + id + " > '" + dump.string() + "'").exitCode; };
    const auto pixel = [&](int px, int py) {
        return zt::runCommand("cat '" + dump.string() + "' | " + zt::kXwdPixel + " " + std::to_string(px) + " " +
                              std::to_string(py)).output;
    };
    // Whether a colour shows anywhere in a rectangle of the last capture.
    const auto colourIn = [&](int left, int topY, int w, int h, const char* hex) {
        return zt::runCommand("convert xwd:'" + dump.string() + "' -crop " + std::to_string(w) + "x" + std::to_string(h)
                              + "+" + std::to_string(left) + "+" + std::to_string(topY) + " +repage txt:- | grep -ci '"
                              + hex + "'").output != "0\n";
    };
    // The rack's one row and its Edit button, as the start test finds them.
    const int rowLeft = width - 664 + 8;
    const int rowTop = top + 60 + 34;
    const std::string rowColour = std::to_string(0xF0EFE4) + "\n";
    for (int i = 0; i < 100; ++i) {
        capture();
        if (pixel(rowLeft + 60, rowTop + 2) == rowColour)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(pixel(rowLeft + 60, rowTop + 2), rowColour) << "the instrument's row";
    EXPECT_EQ(zt::runCommand(x + "xdotool mousemove --window " + id + " " + std::to_string(rowLeft + 26) + " "
                             + std::to_string(rowTop + 57) + " click 1").exitCode,
              0);
    // The edit bar takes the rack header's place once the instrument is
    // open for editing.
    const int barX = width - 664 + 3 + 300;
    const int barY = top + 60 + 8;
    const std::string editBar = std::to_string(0x23272B) + "\n";
    for (int i = 0; i < 50; ++i) {
        capture();
        if (pixel(barX, barY) == editBar)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(pixel(barX, barY), editBar) << "the edit bar";
    // The groups page: under the view's page buttons (32 px down in the
    // browser) the page host (57), its list with the search bar hidden (5)
    // and the list's header; the group's row holds the indicator at its
    // right end.
    const int browserTop = top + 60;
    const int rowsTop = browserTop + 57 + 5 + 20;
    EXPECT_EQ(zt::runCommand(x + "xdotool type --delay 30 hdtkkgxhjv").exitCode, 0);
    zt::runCommand(x + "xdotool keydown q");
    bool sounding = false;
    for (int i = 0; i < 40 && !sounding; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        capture();
        sounding = colourIn(150, rowsTop, 160, 30, "#5AD25A");
    }
    const fs::path artefacts = zt::sourceDir() / "build" / "artefacts";
    fs::create_directories(artefacts);
    const fs::path groupsPng = artefacts / "zantrel-expert-tab-groups.png";
    fs::remove(groupsPng);
    EXPECT_EQ(zt::runCommand("convert xwd:'" + dump.string() + "' png:'" + groupsPng.string() + "'").exitCode, 0);
    zt::runCommand(x + "xdotool keyup q");
    EXPECT_TRUE(sounding) << "the sounding indicator in the group's row; "
                          << e2e::programReport(program, home, dir / "stderr.txt");
    bool silent = false;
    for (int i = 0; i < 60 && !silent; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        capture();
        silent = !colourIn(150, rowsTop, 160, 30, "#5AD25A");
    }
    EXPECT_TRUE(silent) << "no indicator once the note ended";

    // "Engine", the last of the four page buttons, shows the engine page in
    // the page host; the CPU value lies 169 px in and 226 down on it, over
    // the page's background, and "CPU Profiling Mode" (9 in, 334 down)
    // shows whole above the host's bottom.
    EXPECT_EQ(zt::runCommand(x + "xdotool mousemove --window " + id + " " + std::to_string(width - 664 - 40) + " "
                             + std::to_string(browserTop + 42) + " click 1").exitCode,
              0);
    const int valueX = 3 + 169;
    const int valueY = browserTop + 57 + 226;
    const std::string background = std::to_string(0x1E2226) + "\n";
    int textPixels = 0;
    for (int i = 0; i < 50 && textPixels == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        capture();
        for (int dx = 0; dx < 24; ++dx)
            for (int dy : {4, 6, 8})
                textPixels += pixel(valueX + dx, valueY + dy) != background ? 1 : 0;
    }
    EXPECT_GT(textPixels, 0) << "the CPU value's text";
    EXPECT_EQ(pixel(valueX + 60, valueY + 6), background) << "the page's background past the value";
    const std::string buttonFace = std::to_string(0x2A3036) + "\n";
    EXPECT_EQ(pixel(3 + 9 + 3, browserTop + 57 + 334 + 2), buttonFace) << "the profiling button's top";
    EXPECT_EQ(pixel(3 + 9 + 3, browserTop + 57 + 353 - 3), buttonFace) << "the profiling button's bottom";
    const fs::path enginePng = artefacts / "zantrel-expert-tab-engine.png";
    fs::remove(enginePng);
    EXPECT_EQ(zt::runCommand("convert xwd:'" + dump.string() + "' png:'" + enginePng.string() + "'").exitCode, 0);
    client.sendDeleteWindow(window);
    EXPECT_EQ(program.wait(120), 0) << e2e::programReport(program, home, dir / "stderr.txt");
}

namespace {

// Where the marker of a modulation row stands in a window: its column and
// top row, and the left edge of the table under it; none (-1) without the
// marker's colour in the window.
struct MarkerPlace {
    int32_t x = -1, top = -1, rows = 0, tableLeft = -1;
};
MarkerPlace markerIn(const zt::XwdImage& image)
{
    constexpr uint32_t kMarker = 0xFF9A1E;
    constexpr uint32_t kShapingFrame = 0x1F2226;
    MarkerPlace place;
    for (int32_t y = 0; y < image.height() && place.x < 0; ++y)
        for (int32_t x = 0; x < image.width() && place.x < 0; ++x)
            if (image.pixel(x, y) == kMarker) {
                place.x = x;
                place.top = y;
            }
    if (place.x < 0)
        return place;
    while (image.pixel(place.x, place.top + place.rows) == kMarker)
        ++place.rows;
    // Left of it the table's columns, each a pixel apart, then the
    // shaping area's plain frame.
    const int32_t y = place.top + 10;
    int32_t x = place.x - 1;
    for (int32_t plain = 0; x > 0 && plain < 3; --x)
        plain = image.pixel(x, y) == kShapingFrame ? plain + 1 : 0;
    place.tableLeft = x + 4;
    return place;
}


} // namespace

// A user opens an instrument whose LFO on the volume is shaped by a table,
// its modulation row expanded in the amplifier's rows, and holds Q on the
// computer keyboard while the program plays on ALSA's null device: the
// row's marker stands over the table and moves on with the LFO between two
// pictures of the window. A click on the row's "Active" switch takes it
// away, a second brings it back, and a click on the row's expand switch
// takes it away again. Kept as build/artefacts/zantrel-modulation-marker.png.
TEST_F(ProgramStartTest, AnExpandedShapedRowsMarkerMovesWithItsLfoWhileAKeyIsHeld)
{
    for (const char* tool : {"xdotool", "xwd", "convert", "sox"})
        if (!zt::haveProgram(tool))
            GTEST_SKIP() << tool << " is not installed";
    zt::XvfbServer server("1280x800x24");
    if (!server.running())
        GTEST_SKIP() << server.skipReason();
    // A server name nobody runs: the program plays on the null device.
    jackServer = "zt-none-" + std::to_string(::getpid());

    // The instrument: a looped 440 Hz tone on key 60, a 1 Hz LFO on its
    // volume shaped by a table, the row expanded under the amplifier.
    gPreferences.loadSamplesInBackground = false;
    zt::InstrumentRecipe recipe;
    recipe.zones.push_back({e2e::soxTone(dir / "a440.wav", 440.0, 2 * kRate, kRate), 60, 0, 127, 1, 127, 0.0,
                            zt::BuiltLoopMode::continuous, 4800, 48000});
    const fs::path file = dir / "saved" / "Marker.zqi";
    {
        zt::OfflineInstrument maker(kRate, 512);
        BEngine& engine = maker.instrument();
        std::string error;
        BProgram* program = zt::buildInstrument(engine, recipe, 0, error);
        ASSERT_NE(program, nullptr) << error;
        ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kLFO, 0, 2, -1), 0);
        int32_t slot = -1;
        for (int32_t m = 0; m < BGroup::kInternalModulators && slot < 0; ++m)
            if (const BParInternalMod* block = program->group(0)->internalModulators.slot(m);
                block && block->type == BParInternalMod::kLFO)
                slot = m;
        ASSERT_GE(slot, 0);
        SetEngineParameter(engine, 0, 347, 3, "1", slot, 0, 0, true, false, true);
        const BParValue on = BParValue::ofBool(true);
        for (const BParTag tag : {BParTag(539), BParTag(545)})
            SetEngineParameter(engine, 0, tag, BParValueRequest::kNormalised, &on, slot, 0, 0, false, false, true);
        program->group(0)->internalModulators.slot(slot)->targets[0].tableEditorOpen = true;
        program->storedEditor.ampRouterOpen = true;
        fs::create_directories(file.parent_path());
        ASSERT_EQ(SavePatch(engine, 0, -1, e2e::enginePath(file), e2e::enginePath(dir / "saved" / "Samples"), 1,
                            false, true, -1, false, false, nullptr),
                  PatchSaveResult::kSaved);
    }

    zt::writeFile(dir / "asound.conf", "pcm.!default { type null }\n");
    platform::x11::X11TestClient client;
    ASSERT_TRUE(client.open(server.display()));
    Program program({programFile().string(), file.string()}, environment(server.display()), dir.path(),
                    dir / "stderr.txt");
    const std::string x = "DISPLAY=" + server.display() + " ";
    uint32_t window = 0;
    ASSERT_NO_FATAL_FAILURE(confirmSetupAndFocusMainWindow(program, client, x, window));
    const std::string id = std::to_string(window);
    const auto picture = [&] { return zt::XwdImage::of(server.display(), window); };
    const auto clickAt = [&](int32_t px, int32_t py) {
        EXPECT_EQ(zt::runCommand(x + "xdotool mousemove --window " + id + " " + std::to_string(px) + " " +
                                 std::to_string(py) + " click 1").exitCode,
                  0);
    };
    // Waits (up to `seconds`) until the marker's place answers `wanted`.
    const auto awaitMarker = [&](const std::function<bool(const MarkerPlace&)>& wanted, int seconds) {
        MarkerPlace place;
        for (int i = 0; i < seconds * 10 && program.running(); ++i) {
            place = markerIn(picture());
            if (wanted(place))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return place;
    };
    const zt::XwdImage first = picture();
    ASSERT_FALSE(first.empty());
    const int32_t width = first.width();
    const int32_t top = first.height() - 640;

    // The rack's one row and its Edit button, as the start test finds them.
    const int32_t rowLeft = width - 664 + 8;
    const int32_t rowTop = top + 60 + 34;
    for (int i = 0; i < 100 && picture().pixel(rowLeft + 60, rowTop + 2) != 0xF0EFE4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(picture().pixel(rowLeft + 60, rowTop + 2), 0xF0EFE4) << "the instrument's row";
    clickAt(rowLeft + 26, rowTop + 57);
    const MarkerPlace shown = awaitMarker([](const MarkerPlace& p) { return p.x >= 0; }, 30);
    ASSERT_GE(shown.x, 0) << "the expanded row shows its marker; "
                          << e2e::programReport(program, home, dir / "stderr.txt");
    EXPECT_GE(shown.rows, 40) << "a line down the table";

    // The keyboard's notes on, Q held: the LFO moves the marker.
    EXPECT_EQ(zt::runCommand(x + "xdotool type --delay 30 hdtkkgxhjv").exitCode, 0);
    EXPECT_EQ(zt::runCommand(x + "xdotool keydown q").exitCode, 0);
    const MarkerPlace before = awaitMarker([&](const MarkerPlace& p) { return p.x >= 0 && p.x != shown.x; }, 20);
    const MarkerPlace after = awaitMarker([&](const MarkerPlace& p) { return p.x >= 0 && p.x != before.x; }, 20);
    const fs::path artefacts = zt::sourceDir() / "build" / "artefacts";
    fs::create_directories(artefacts);
    const fs::path png = artefacts / "zantrel-modulation-marker.png";
    fs::remove(png);
    EXPECT_EQ(zt::runCommand(x + "xwd -silent -id " + id + " | convert xwd:- png:'" + png.string() + "'").exitCode, 0);
    ASSERT_GE(before.x, 0);
    ASSERT_GE(after.x, 0);
    EXPECT_NE(before.x, shown.x) << "the held note moves the marker";
    EXPECT_NE(after.x, before.x) << "and moves it on";
    EXPECT_EQ(after.top, shown.top) << "along the table's top";
    ASSERT_GT(after.tableLeft, 0);
    EXPECT_LE(after.tableLeft, std::min(before.x, after.x));

    // The row's switches, where its form puts them beside the table (90 px
    // in and 50 down in the row): Active at 10..80 x 52..68, the expand
    // switch at 613..628 x 4..20.
    const int32_t rowX = after.tableLeft - 90;
    const int32_t rowY = after.top - 50;
    const auto gone = [](const MarkerPlace& p) { return p.x < 0; };
    clickAt(rowX + 45, rowY + 60);
    EXPECT_LT(awaitMarker(gone, 10).x, 0) << "the shaping off takes the marker away";
    clickAt(rowX + 45, rowY + 60);
    EXPECT_GE(awaitMarker([](const MarkerPlace& p) { return p.x >= 0; }, 10).x, 0) << "on again, it is back";
    clickAt(rowX + 620, rowY + 12);
    EXPECT_LT(awaitMarker(gone, 10).x, 0) << "the row collapsed takes it away";
    EXPECT_EQ(zt::runCommand(x + "xdotool keyup q").exitCode, 0);

    // The Active clicks changed the instrument: the window's close asks
    // whether to quit, which the logout's SIGTERM answers.
    client.sendDeleteWindow(window);
    if (program.wait(5) < 0)
        EXPECT_EQ(::kill(program.id(), SIGTERM), 0);
    EXPECT_EQ(program.wait(120), 0) << e2e::programReport(program, home, dir / "stderr.txt");
}

