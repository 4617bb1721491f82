// The program on a desktop: `zantrel` on a private Xvfb server with ALSA's
// null device and no JACK server (but for the test whose server shuts down
// under the running program, which says so in a box, and the one whose
// patchbay connection outlives the options closing), driven with xdotool
// and read back with xwd at known points of its windows. A new user's
// first start shows the audio setup dialog (its page tabs, the input latency row, the driver
// list below its field, OK in one click) and then, on screen, the message
// box of an instrument file that cannot be loaded; files and arguments the
// program does not open from its command line are named on standard error
// and in a message box. An instrument whose sample folder was moved brings
// up the content-missing dialog, whose Skip loads it without the sample.
// The database tab scans the user's content folder when its options say
// Update, searches what the user types and loads a double-clicked row into
// the rack. The windows are kept as pictures under build/artefacts.
#include "program_process.h"

#include "app/audio_setup_dialog.h"
#include "app/dialog_controls.h"
#include "app/missing_samples_dialog.h"
#include "app/option_dialogs.h"
#include "engine/settings/preferences.h"
#include "ui/browser/browser_container.h"
#include "varave/gp/registry.h"
#include "e2e_support.h"
#include "engine/model/tests/engine_test_support.h"
#include "platform/x11/x11_test_client.h"
#include "host/tests/jack_server.h"
#include "xvfb_server.h"
#include "xwd_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using e2e::Program;
using e2e::programFile;

struct Geometry {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// A rectangle of a window: [left, right) x [top, bottom).
struct Area {
    int32_t left, top, right, bottom;
};

// The pixels of the area light enough to be the dialogs' white text.
int32_t textPixels(const zt::XwdImage& image, const Area& a)
{
    int32_t n = 0;
    for (int32_t y = a.top; y < a.bottom; ++y)
        for (int32_t x = a.left; x < a.right; ++x) {
            const int64_t p = image.pixel(x, y);
            n += p >= 0 && ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0 ? 1 : 0;
        }
    return n;
}

// The runs of rows of the area that hold text: one per line of text.
int32_t textLines(const zt::XwdImage& image, const Area& a)
{
    int32_t lines = 0;
    bool inside = false;
    for (int32_t y = a.top; y < a.bottom; ++y) {
        const bool text = textPixels(image, {a.left, y, a.right, y + 1}) > 0;
        lines += text && !inside ? 1 : 0;
        inside = text;
    }
    return lines;
}

class ProgramDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"xdotool", "xwd", "xwininfo", "convert"})
            if (!zt::haveProgram(tool))
                GTEST_SKIP() << tool << " is not installed";
        if (!server.running())
            GTEST_SKIP() << server.skipReason();
        fs::create_directories(home);
        zt::writeFile(dir / "asound.conf", "pcm.!default { type null }\n");
    }

    std::unique_ptr<Program> start(const std::vector<std::string>& arguments)
    {
        e2e::storeProgramSettings(home, settings);
        std::vector<std::string> argv{programFile().string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return std::make_unique<Program>(argv,
                                         e2e::programEnvironment(home, dir / "machine", dir / "asound.conf",
                                                                 server.display(), extraEnvironment),
                                         dir.path(), dir / "stderr.txt");
    }
    std::string said() const { return zt::readTextFile(dir / "stderr.txt"); }
    // Stores whole-number settings of the program's own key, as the
    // program's preferences keep them.
    void storeNumbers(const std::vector<std::pair<std::string, int32_t>>& values)
    {
        const std::string previous = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        platform::registry::closeStore();
        QV::GP::openRegistry("Zantrel 5", "Zantrel 5");
        for (const auto& [name, value] : values)
            QV::GP::writeRegistryInt(name.c_str(), value, 0);
        QV::GP::closeRegistry();
        platform::registry::closeStore();
        ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    }
    uint32_t mainWindow(Program& program)
    {
        return awaitWindow(
            program,
            [&] {
                for (uint32_t window : shown("Zantrel 5"))
                    if (geometry(window).height >= 400)
                        return window;
                return 0u;
            },
            240);
    }

    zt::CommandResult x(const std::string& command)
    {
        return zt::runCommand("DISPLAY=" + server.display() + " " + command + " 2>/dev/null");
    }
    // The viewable top-level windows named `title` ("" for unnamed ones).
    std::vector<uint32_t> shown(const std::string& title)
    {
        std::istringstream in(x("xdotool search --onlyvisible --name '^" + title + "$'").output);
        std::vector<uint32_t> ids;
        for (uint32_t id; in >> id;)
            ids.push_back(id);
        return ids;
    }
    Geometry geometry(uint32_t window)
    {
        const std::string info = x("xwininfo -id " + std::to_string(window)).output;
        auto field = [&](const char* name) {
            const size_t at = info.find(name);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(name));
        };
        return {field("Absolute upper-left X: "), field("Absolute upper-left Y: "), field("Width: "),
                field("Height: ")};
    }
    // Waits (up to `seconds`, while the program runs) until `found` gives a
    // window; 0 when none came.
    uint32_t awaitWindow(Program& program, const std::function<uint32_t()>& found, int seconds)
    {
        for (int i = 0; i < seconds * 10 && program.running(); ++i) {
            if (const uint32_t window = found())
                return window;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return found();
    }
    bool awaitGone(uint32_t window, int seconds)
    {
        for (int i = 0; i < seconds * 10; ++i) {
            if (x("xwininfo -id " + std::to_string(window)).output.find("IsViewable") == std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // A viewable "Zantrel 5" window other than the main window: a message
    // box (the main window is as tall as the form manager's layout).
    uint32_t messageBox()
    {
        for (uint32_t window : shown("Zantrel 5"))
            if (geometry(window).height < 400)
                return window;
        return 0;
    }
    void click(int32_t screenX, int32_t screenY)
    {
        x("xdotool mousemove " + std::to_string(screenX) + " " + std::to_string(screenY) + " click 1");
    }
    zt::XwdImage picture(uint32_t window)
    {
        // A window drawn just now reaches the server within a repaint tick.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return zt::XwdImage::of(server.display(), window);
    }
    void keep(uint32_t window, const std::string& name)
    {
        const fs::path artefacts = zt::sourceDir() / "build" / "artefacts";
        fs::create_directories(artefacts);
        const fs::path png = artefacts / name;
        fs::remove(png);
        const std::string source = window == 0 ? "-root" : "-id " + std::to_string(window);
        EXPECT_EQ(x("xwd -silent " + source + " | convert xwd:- png:'" + png.string() + "'").exitCode, 0);
        EXPECT_TRUE(fs::exists(png)) << png;
    }
    // Closes the main window as a window manager does for its close box
    // (WM_DELETE_WINDOW): the program ends with 0.
    void closeMainWindow(Program& program)
    {
        const std::vector<uint32_t> windows = shown("Zantrel 5");
        ASSERT_EQ(windows.size(), 1u) << "only the main window is left";
        platform::x11::X11TestClient client;
        ASSERT_TRUE(client.open(server.display()));
        client.sendDeleteWindow(windows[0]);
        EXPECT_EQ(program.wait(120), 0) << said();
    }

    zt::XvfbServer server{"1280x800x24"};
    zt::TempDir dir;
    fs::path home = dir / "home";
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> extraEnvironment; // more of the program's environment
};

// The setup dialog's layout in its window: the page tabs, the page below
// them, the rows of the Audio page and OK.
constexpr Area kAudioTab{12, 10, 112, 30};
constexpr Area kRoutingTab{116, 10, 216, 30};
constexpr Area kMidiTab{220, 10, 320, 30};
constexpr int32_t kPage = QV::AB::MainSetupForm::kPageTop;
constexpr Area kPageTopLeft{12, kPage + 6, 112, kPage + 22};
constexpr Area kDriverField{136, kPage + 28, 500, kPage + 46};
constexpr Area kInputCaption{12, kPage + 154, 128, kPage + 170};
constexpr Area kInputValue{12, kPage + 172, 128, kPage + 188};
constexpr Area kProcessingValue{136, kPage + 172, 252, kPage + 188};
constexpr Area kOkButton{QV::AB::MainSetupForm::kWidth - 228, QV::AB::MainSetupForm::kHeight - 34,
                         QV::AB::MainSetupForm::kWidth - 124, QV::AB::MainSetupForm::kHeight - 12};

int32_t middleX(const Area& a) { return (a.left + a.right) / 2; }
int32_t middleY(const Area& a) { return (a.top + a.bottom) / 2; }

TEST_F(ProgramDesktopTest, AFirstStartShowsTheSetupDialogAndALoadErrorOnScreen)
{
    zt::writeFile(dir / "empty.zqi", std::string());
    auto program = start({(dir / "empty.zqi").string()});

    // A new user has no stored device: the setup dialog comes first.
    const uint32_t setup = awaitWindow(
        *program, [&] { return shown(QV::AB::kSetupDialogTitle).empty() ? 0u : shown(QV::AB::kSetupDialogTitle)[0]; },
        240);
    ASSERT_NE(setup, 0u) << "no setup dialog; the program said: " << said();
    const Geometry at = geometry(setup);
    zt::XwdImage image = picture(setup);
    ASSERT_FALSE(image.empty());
    keep(setup, "zantrel-audio-setup.png");
    // The Audio and MIDI tabs carry their names; the Routing tab, which the
    // program rules out, is the skin's blank plate: a plain dark ground, a
    // shade darker at its edge.
    EXPECT_GT(textPixels(image, kAudioTab), 20);
    EXPECT_GT(textPixels(image, kMidiTab), 20);
    const int32_t tabWidth = kRoutingTab.right - kRoutingTab.left, tabHeight = kRoutingTab.bottom - kRoutingTab.top;
    const int32_t tabInside = (tabWidth - 2) * (tabHeight - 2);
    EXPECT_EQ(image.count(kRoutingTab.left, kRoutingTab.top, kRoutingTab.right, kRoutingTab.bottom, 0xFF363636u),
              tabInside);
    EXPECT_EQ(image.count(kRoutingTab.left, kRoutingTab.top, kRoutingTab.right, kRoutingTab.bottom, 0xFF303030u),
              tabWidth * tabHeight - tabInside);
    // The program has no inputs: the input row has its caption and no value.
    EXPECT_GT(textPixels(image, kInputCaption), 20);
    EXPECT_EQ(textPixels(image, kInputValue), 0);
    EXPECT_GT(textPixels(image, kProcessingValue), 20);

    // The blank tab does not react; the MIDI tab shows its page, and the
    // Audio tab brings its own back.
    auto panelAtPageTop = [&] {
        const zt::XwdImage now = picture(setup);
        return now.count(kPageTopLeft.left, kPageTopLeft.top, kPageTopLeft.right, kPageTopLeft.bottom,
                         dialogcontrols::kPanelColour);
    };
    const int32_t pageTopArea = (kPageTopLeft.right - kPageTopLeft.left) * (kPageTopLeft.bottom - kPageTopLeft.top);
    EXPECT_GT(panelAtPageTop(), pageTopArea / 2) << "the Audio page's caption on the panel";
    click(at.x + middleX(kRoutingTab), at.y + middleY(kRoutingTab));
    EXPECT_GT(panelAtPageTop(), pageTopArea / 2) << "still the Audio page";
    click(at.x + middleX(kMidiTab), at.y + middleY(kMidiTab));
    EXPECT_LT(panelAtPageTop(), pageTopArea / 10) << "the MIDI page's Inputs tab";
    click(at.x + middleX(kAudioTab), at.y + middleY(kAudioTab));
    EXPECT_GT(panelAtPageTop(), pageTopArea / 2);

    // The driver list opens below its field, as wide as the field less 16
    // pixels, its entries light on the skin's dark menu plate.
    click(at.x + middleX(kDriverField), at.y + middleY(kDriverField));
    const int32_t listWidth = kDriverField.right - kDriverField.left - 16;
    const uint32_t list = awaitWindow(
        *program,
        [&] {
            for (uint32_t window : shown(""))
                if (geometry(window).width == listWidth)
                    return window;
            return 0u;
        },
        30);
    ASSERT_NE(list, 0u) << "no driver list";
    const Geometry listAt = geometry(list);
    EXPECT_EQ(listAt.x, at.x + kDriverField.left);
    EXPECT_EQ(listAt.y, at.y + kDriverField.bottom);
    // Placed by the program, not by a window manager's rules.
    EXPECT_NE(x("xwininfo -id " + std::to_string(list)).output.find("Override Redirect State: yes"), std::string::npos);
    const zt::XwdImage listImage = picture(list);
    EXPECT_GT(listImage.count(0, 0, listAt.width, listAt.height, 0x303030), listAt.width * listAt.height / 2);
    EXPECT_EQ(listImage.count(0, 0, 1, listAt.height, 0x5A5A5A), listAt.height) << "the plate's rim";
    EXPECT_GT(textPixels(listImage, {0, 0, listAt.width, listAt.height}), 20) << "the driver's name";
    keep(0, "zantrel-audio-setup-driver-list.png");
    // Choosing the driver shown closes the list and changes nothing.
    click(listAt.x + listAt.width / 2, listAt.y + 10);
    EXPECT_TRUE(awaitGone(list, 30));

    // One click on OK closes the dialog.
    click(at.x + middleX(kOkButton), at.y + middleY(kOkButton));
    EXPECT_TRUE(awaitGone(setup, 120)) << "OK did not close the dialog";

    // Then the instrument file is loaded: the load's error is a box on
    // screen, titled with the product's name, with the error icon, two
    // lines of text with an empty one between and an OK button, which
    // closes it.
    const uint32_t box = awaitWindow(*program, [&] { return messageBox(); }, 240);
    ASSERT_NE(box, 0u) << "no message box; the program said: " << said();
    const Geometry boxAt = geometry(box);
    const zt::XwdImage boxImage = picture(box);
    keep(box, "zantrel-message-box.png");
    EXPECT_GT(boxImage.count(16, 16, 48, 48, 0xC8403C), 500) << "the error icon";
    constexpr int32_t kTextLeft = 16 + 32 + 14;
    EXPECT_EQ(textLines(boxImage, {kTextLeft, 16, boxAt.width - 16, boxAt.height - 16 - 26 - 14}), 2);
    const Area okButton{boxAt.width - 16 - 84, boxAt.height - 16 - 26, boxAt.width - 16, boxAt.height - 16};
    EXPECT_GT(textPixels(boxImage, okButton), 10) << "the OK caption";
    click(boxAt.x + middleX(okButton), boxAt.y + middleY(okButton));
    EXPECT_TRUE(awaitGone(box, 60));
    // Nothing went to the headless presenter, which writes "[message box]".
    EXPECT_EQ(said().find("[message box]"), std::string::npos) << said();
    closeMainWindow(*program);
}

// A file named on the command line that the program does not open, and an
// argument that is neither an option nor a file: one line on standard
// error and the same text in a box, which Enter closes.
TEST_F(ProgramDesktopTest, WhatTheCommandLineNamesAndIsNotOpenedIsSaidOnStderrAndOnScreen)
{
    // A stored device: the main window comes at once.
    settings.emplace_back("AB2 AudioDevice", "WASAPI (Shared Mode) default (default)");
    zt::writeFile(dir / "piano.sf2", std::string("RIFF"));
    const std::string missing = (dir / "missing.zqi").string();
    const std::string soundFont = (dir / "piano.sf2").string();
    const struct {
        std::string argument;
        std::string text;
    } cases[] = {
        {missing, "\"" + missing + "\" does not exist."},
        {soundFont, "\"" + soundFont +
                        "\" is a kind of file Zantrel 5 does not open from the command line; it opens .zqi, .zqb, "
                        ".zqm and .zqsn files."},
        {"--bogus", "\"--bogus\" is neither an option of Zantrel 5 nor a file that exists."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        auto program = start({c.argument});
        const uint32_t box = awaitWindow(*program, [&] { return messageBox(); }, 240);
        ASSERT_NE(box, 0u) << "no message box; the program said: " << said();
        const Geometry boxAt = geometry(box);
        const zt::XwdImage boxImage = picture(box);
        if (c.argument == soundFont)
            keep(box, "zantrel-command-line-file.png");
        EXPECT_EQ(textLines(boxImage, {16 + 32 + 14, 16, boxAt.width - 16, boxAt.height - 16 - 26 - 14}), 1);
        x("xdotool windowfocus --sync " + std::to_string(box) + " key Return");
        EXPECT_TRUE(awaitGone(box, 60));
        EXPECT_EQ(said(), "zantrel: " + c.text + "\n");
        closeMainWindow(*program);
    }
}

// Three files named on the command line: the last is opened, and the two
// before it, which are not, are named on standard error and in a box, one
// a line, where they had been passed over in silence. Kept as
// build/artefacts/zantrel-command-line-files.png.
TEST_F(ProgramDesktopTest, SeveralFilesOnTheCommandLineOpenTheLastAndNameTheOthers)
{
    const fs::path file = dir / "saved" / "Tone.zqi";
    {
        ASSERT_TRUE(enginetest::createTestPools());
        zt::startProgramServices();
        zt::InstrumentRecipe recipe;
        recipe.zones.push_back({e2e::soxTone(dir / "tone.wav", 440.0, 4800, 48000), 60});
        e2e::buildAndSave(recipe, file, 1, 48000, 512, {});
        destroyGlobalPools();
    }
    ASSERT_FALSE(HasFatalFailure());
    fs::copy_file(file, dir / "saved" / "First.zqi");
    const std::string first = (dir / "saved" / "First.zqi").string();
    const std::string second = (dir / "saved" / "Second.zqi").string();
    settings.emplace_back("AB2 AudioDevice", "WASAPI (Shared Mode) default (default)");
    auto program = start({first, second, first, file.string()});
    const uint32_t box = awaitWindow(*program, [&] { return messageBox(); }, 240);
    ASSERT_NE(box, 0u) << "no message box; the program said: " << said();
    const Geometry boxAt = geometry(box);
    const zt::XwdImage boxImage = picture(box);
    keep(box, "zantrel-command-line-files.png");
    EXPECT_GE(textLines(boxImage, {16 + 32 + 14, 16, boxAt.width - 16, boxAt.height - 16 - 26 - 14}), 3);
    x("xdotool windowfocus --sync " + std::to_string(box) + " key Return");
    EXPECT_TRUE(awaitGone(box, 60));
    // Only this box: the last file loaded without a word.
    EXPECT_EQ(said(), "zantrel: Zantrel 5 opens one file from the command line, the last one named (\"" +
                          file.string() + "\"); 2 were not opened:\n\"" + first + "\"\n\"" + second + "\"\n");
    closeMainWindow(*program);
}

// An instrument whose samples were moved away after it was saved: the load
// stops at the content-missing dialog (its form resource: the list in the
// dialogs' list colour beside its row), the close box does not end it, and
// Skip Missing loads the instrument without the sample, asking nothing
// more. Its zone stays: opened for editing, the Expert tab's zone list
// names it (kept as zantrel-skipped-sample-zone.png).
TEST_F(ProgramDesktopTest, AMovedSampleBringsUpContentMissingAndSkipLoadsItsZoneWithoutIt)
{
    const fs::path file = dir / "saved" / "Tone.zqi";
    {
        ASSERT_TRUE(enginetest::createTestPools());
        zt::startProgramServices();
        zt::InstrumentRecipe recipe;
        recipe.zones.push_back({e2e::soxTone(dir / "tone.wav", 440.0, 4800, 48000), 60});
        e2e::buildAndSave(recipe, file, 1, 48000, 512, {});
        destroyGlobalPools();
    }
    ASSERT_FALSE(HasFatalFailure());
    fs::rename(dir / "saved" / "Samples", dir / "moved");
    settings.emplace_back("AB2 AudioDevice", "WASAPI (Shared Mode) default (default)");
    auto program = start({file.string()});

    const uint32_t dialog = awaitWindow(
        *program, [&] { return shown("Content Missing").empty() ? 0u : shown("Content Missing")[0]; }, 240);
    ASSERT_NE(dialog, 0u) << "no content-missing dialog; the program said: " << said();
    const Geometry at = geometry(dialog);
    EXPECT_GT(at.width, 400);
    EXPECT_GT(at.height, 430);
    const zt::XwdImage image = picture(dialog);
    ASSERT_FALSE(image.empty());
    keep(dialog, "zantrel-content-missing.png");
    // The list's ground below its one row, and the row's file name.
    constexpr uint32_t kListGround = kDialogListColour & 0xFFFFFFu;
    EXPECT_EQ(image.count(200, 100, 380, 140, kListGround), 180 * 40);
    EXPECT_GT(textPixels(image, {14, 42, 70, 58}), 10) << "the missing file's name";
    EXPECT_GT(textPixels(image, {12, 6, 220, 22}), 20) << "the headline";

    platform::x11::X11TestClient client;
    ASSERT_TRUE(client.open(server.display()));
    client.sendDeleteWindow(dialog);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(shown("Content Missing").empty()) << "the close box does not end it";

    // Skip Missing (bottom right).
    click(at.x + 331, at.y + 422);
    EXPECT_TRUE(awaitGone(dialog, 60)) << "Skip did not close the dialog";
    // The load goes on without the sample: no second question, no error box.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(program->running());
    EXPECT_TRUE(shown("Content Missing").empty());
    EXPECT_EQ(messageBox(), 0u) << said();

    // The Expert tab, the rack row's Edit button, the Zones page: the zone
    // list's first row holds the zone's name.
    const uint32_t window = mainWindow(*program);
    ASSERT_NE(window, 0u);
    const Geometry main = geometry(window);
    click(main.x + 210, main.y + 93);
    // The edit view has come when the source panel's light ground shows
    // where the rack was dark. A busy program (a loaded machine) may not
    // take the first click on Edit: it is clicked again then.
    const auto editing = [&] {
        const int64_t p = picture(window).pixel(650, 280);
        return p >= 0 && ((p >> 16) & 0xFF) > 0x60;
    };
    for (int32_t attempt = 0; attempt < 3 && !editing(); ++attempt) {
        click(main.x + 359, main.y + 171);
        for (int32_t i = 0; i < 20 && !editing(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(editing()) << "the row's Edit opens the edit view";
    click(main.x + 123, main.y + 122);
    zt::XwdImage zones = picture(window);
    for (int32_t i = 0; i < 20 && textPixels(zones, {12, 164, 90, 180}) <= 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        zones = picture(window);
    }
    keep(window, "zantrel-skipped-sample-zone.png");
    EXPECT_GT(textPixels(zones, {12, 164, 90, 180}), 20) << "the zone of the skipped sample is listed";
    EXPECT_EQ(textPixels(zones, {12, 182, 90, 198}), 0) << "one zone, one row";
    closeMainWindow(*program);
}

// The batch collect from the main window's File menu: its second entry
// opens the settings dialog from its form resource, with both folders not
// set on the dialog's panel; Cancel closes it and nothing is collected.
TEST_F(ProgramDesktopTest, TheHeadersFileMenuOpensTheBatchCollectSettings)
{
    settings.emplace_back("AB2 AudioDevice", "WASAPI (Shared Mode) default (default)");
    auto program = start({});
    const uint32_t main = awaitWindow(
        *program,
        [&] {
            for (uint32_t window : shown("Zantrel 5"))
                if (geometry(window).height >= 400)
                    return window;
            return 0u;
        },
        240);
    ASSERT_NE(main, 0u) << "no main window; the program said: " << said();
    const Geometry at = geometry(main);
    const char* title = "Collect samples / Batch compress";
    uint32_t dialog = 0;
    // The header's File button: a new user's window shows the browser
    // (326 px) and 640 px of content under the menu bar; the header's strip
    // starts 101 px right of the browser, 3 px down, the button 4 px into
    // it. Its menu's sixteenth entry (below the level's 2-pixel top, eleven
    // rows of 18 px and four separators of 7: the quick-load lists' two
    // sub-menus are there once the program's first tick started them) asks
    // before it opens the dialog; Enter takes its default answer, Yes.
    const int32_t top = at.height - 640;
    for (int attempt = 0; attempt < 20 && dialog == 0 && program->running(); ++attempt) {
        click(at.x + 326 + 101 + 4 + 24, at.y + top + 3 + 4 + 10);
        const uint32_t menu = awaitWindow(
            *program,
            [&] {
                for (uint32_t window : shown(""))
                    if (window != main && geometry(window).height > 200 && geometry(window).width < 400)
                        return window;
                return 0u;
            },
            5);
        if (menu == 0)
            continue;
        const Geometry menuAt = geometry(menu);
        click(menuAt.x + 40, menuAt.y + 2 + 11 * 18 + 4 * 7 + 9);
        const uint32_t question = awaitWindow(*program, [&] { return messageBox(); }, 10);
        if (question == 0)
            continue;
        x("xdotool windowfocus --sync " + std::to_string(question) + " key Return");
        EXPECT_TRUE(awaitGone(question, 60));
        dialog = awaitWindow(*program, [&] { return shown(title).empty() ? 0u : shown(title)[0]; }, 10);
    }
    ASSERT_NE(dialog, 0u) << "no batch collect dialog; the program said: " << said();
    const Geometry dialogAt = geometry(dialog);
    const zt::XwdImage image = picture(dialog);
    ASSERT_FALSE(image.empty());
    keep(dialog, "zantrel-batch-collect.png");
    // The form's panel between the folder rows, "< not set >" in both
    // folder displays, and the folder choosers' pictures.
    EXPECT_EQ(image.count(12, 192, 380, 196, 0x243635), 368 * 4);
    EXPECT_GT(textPixels(image, {14, 124, 120, 142}), 20) << "the source display";
    EXPECT_GT(textPixels(image, {14, 170, 120, 188}), 20) << "the destination display";
    EXPECT_GT(textPixels(image, {12, 8, 380, 90}), 200) << "the explanation";
    click(dialogAt.x + 244, dialogAt.y + 394);
    EXPECT_TRUE(awaitGone(dialog, 60)) << "Cancel did not close the dialog";
    EXPECT_EQ(messageBox(), 0u) << said();
    closeMainWindow(*program);
}

// The pixels of the area lighter than the dark grounds of the browser:
// the labels' grey text and the lists' names.
int32_t lightPixels(const zt::XwdImage& image, const Area& a)
{
    int32_t n = 0;
    for (int32_t y = a.top; y < a.bottom; ++y)
        for (int32_t x = a.left; x < a.right; ++x) {
            const int64_t p = image.pixel(x, y);
            n += p >= 0 && ((p >> 16) & 0xFF) > 0x80 && ((p >> 8) & 0xFF) > 0x80 && (p & 0xFF) > 0x80 ? 1 : 0;
        }
    return n;
}

// A user's content folder holds two instruments; the user named it as a
// search folder in an earlier session (the first start, which finds the
// factory folder, had already set the search folders once, so they stay as
// the user left them). The database tab, shown at the start, finds nothing
// until its options' Update scans the folder; then the count label counts
// them, a typed word that nothing carries empties it and one that a name
// carries fills it again, and a double click on the first row loads that
// instrument into the rack.
TEST_F(ProgramDesktopTest, TheDatabaseTabScansSearchesWhatIsTypedAndLoadsADoubleClickedRow)
{
    const fs::path content = home / "Content";
    {
        ASSERT_TRUE(enginetest::createTestPools());
        zt::startProgramServices();
        for (const auto& [name, hz] : {std::pair<const char*, double>{"Warm Pad", 220.0}, {"Bright Keys", 440.0}}) {
            zt::InstrumentRecipe recipe;
            recipe.zones.push_back({e2e::soxTone(dir / (std::string(name) + ".wav"), hz, 4800, 48000), 60});
            e2e::buildAndSave(recipe, content / (std::string(name) + ".zqi"), 1, 48000, 512, {});
        }
        destroyGlobalPools();
    }
    ASSERT_FALSE(HasFatalFailure());
    settings.emplace_back("AB2 AudioDevice", "WASAPI (Shared Mode) default (default)");
    const BPath folder = BPath::fromFileName(QV::GP::FileName(content.string() + "/"));
    settings.emplace_back("searchDBFolderCustom_0000", std::string(folder.toStoredString().text()));
    storeNumbers({{"numSearchDBCustomFolders", 1},
                  {"searchScopeInitializedX", 1},
                  {"lastBrowserView", BrowserContainerForm::kDatabase}});
    auto program = start({});
    const uint32_t main = mainWindow(*program);
    ASSERT_NE(main, 0u) << "no main window; the program said: " << said();
    const Geometry at = geometry(main);
    // The window's content below its menu bar: the browser on the left,
    // the database tab's rows as its form places them.
    const int32_t top = at.height - 640;
    const Area countLabel{200, top + 322, 298, top + 338};
    const Area firstRow{10, top + 362, 300, top + 380};
    const Area rack{340, top + 100, 900, top + 140};
    const auto label = [&] { return lightPixels(picture(main), countLabel); };
    // Waits until `done` holds for the window's picture, at most `seconds`.
    const auto until = [&](const std::function<bool()>& done, int seconds) {
        for (int i = 0; i < seconds * 4 && program->running(); ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return done();
    };
    EXPECT_TRUE(until([&] { return label() == 0; }, 60)) << "nothing is found before a scan";

    // DB Options, then Update on the options' database page.
    uint32_t options = 0;
    for (int attempt = 0; attempt < 10 && options == 0 && program->running(); ++attempt) {
        click(at.x + 257, at.y + top + 100);
        options = awaitWindow(*program, [&] { return shown("Options").empty() ? 0u : shown("Options")[0]; }, 10);
    }
    ASSERT_NE(options, 0u) << "no options dialog; the program said: " << said();
    const Geometry optionsAt = geometry(options);
    keep(options, "zantrel-database-options.png");
    click(optionsAt.x + 733, optionsAt.y + 35 + 141);
    EXPECT_TRUE(awaitGone(options, 60)) << "Update closes the options";
    EXPECT_TRUE(until([&] { return label() > 20; }, 240)) << "the scan's two instruments are counted";
    EXPECT_TRUE(until([&] { return lightPixels(picture(main), firstRow) > 20; }, 30)) << "a result row";

    // A word that nothing carries empties the label; one in a name fills it.
    const std::string id = std::to_string(main);
    click(at.x + 60, at.y + top + 330);
    x("xdotool type --window " + id + " --delay 50 zzz");
    EXPECT_TRUE(until([&] { return label() == 0; }, 30)) << "no results: label 24 empties";
    x("xdotool key --window " + id + " --delay 50 BackSpace BackSpace BackSpace");
    x("xdotool type --window " + id + " --delay 50 pad");
    EXPECT_TRUE(until([&] { return label() > 20; }, 30)) << "\"1 results\" in label 24";
    keep(main, "zantrel-database-tab.png");

    const int32_t rackBefore = lightPixels(picture(main), rack);
    x("xdotool mousemove " + std::to_string(at.x + 40) + " " + std::to_string(at.y + (firstRow.top + firstRow.bottom) / 2) +
      " click --repeat 2 --delay 80 1");
    EXPECT_TRUE(until([&] { return lightPixels(picture(main), rack) > rackBefore + 20; }, 120))
        << "the instrument's row in the rack";
    keep(main, "zantrel-database-tab-loaded.png");
    EXPECT_EQ(messageBox(), 0u) << said();
    closeMainWindow(*program);
}

// A new user changes the instrument the command line loaded, then drags a
// file from the browser's Files tab onto its header: the program asks
// whether to replace it, and the question box takes the user's click (the
// drag gives the pointer back before the drop asks). No keeps the changed
// instrument; closing the window then asks before the changes are lost.
TEST_F(ProgramDesktopTest, ADropOntoAChangedInstrumentAsksAndTheAnswerIsTaken)
{
    const fs::path file = home / "Desktop" / "Tone.zqi";
    {
        ASSERT_TRUE(enginetest::createTestPools());
        zt::startProgramServices();
        zt::InstrumentRecipe recipe;
        recipe.zones.push_back({e2e::soxTone(dir / "tone.wav", 440.0, 4800, 48000), 60});
        e2e::buildAndSave(recipe, file, 1, 48000, 512, {});
        destroyGlobalPools();
    }
    ASSERT_FALSE(HasFatalFailure());
    settings.emplace_back("AB2 AudioDevice", "WASAPI (Shared Mode) default (default)");
    storeNumbers({{"lastBrowserView", BrowserContainerForm::kFiles}});
    auto program = start({file.string()});
    const uint32_t main = mainWindow(*program);
    ASSERT_NE(main, 0u) << "no main window; the program said: " << said();
    const Geometry at = geometry(main);
    const int32_t top = at.height - 640;
    const Area rack{340, top + 100, 900, top + 160};
    const auto until = [&](const std::function<bool()>& done, int seconds) {
        for (int i = 0; i < seconds * 4 && program->running(); ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return done();
    };
    ASSERT_TRUE(until([&] { return lightPixels(picture(main), rack) > 200; }, 120)) << "the instrument's header";
    const auto press = [&](int32_t wx, int32_t wy) {
        x("xdotool mousemove " + std::to_string(at.x + wx) + " " + std::to_string(at.y + wy) + " mousedown 1");
    };
    const auto moveTo = [&](int32_t wx, int32_t wy) {
        x("xdotool mousemove " + std::to_string(at.x + wx) + " " + std::to_string(at.y + wy));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    // The header's volume slider: its handle dragged to the right marks
    // the instrument changed.
    press(840, top + 121);
    moveTo(860, top + 121);
    moveTo(880, top + 121);
    x("xdotool mouseup 1");
    // The Files tab lists the Desktop folder's files below its tree.
    click(at.x + 97, at.y + top + 73);
    click(at.x + 48, at.y + top + 125);
    const Area fileRow{30, top + 304, 110, top + 319};
    ASSERT_TRUE(until([&] { return lightPixels(picture(main), fileRow) > 20; }, 30)) << "Tone.zqi in the list";

    uint32_t question = 0;
    press(65, top + 311);
    for (int32_t step = 1; step <= 5; ++step)
        moveTo(65 + step * 95, top + 311 - step * 45);
    moveTo(560, top + 140);
    x("xdotool mouseup 1");
    question = awaitWindow(*program, [&] { return messageBox(); }, 30);
    ASSERT_NE(question, 0u) << "no question; the program said: " << said();
    keep(0, "zantrel-drop-replace-question.png");
    const Geometry boxAt = geometry(question);
    const Area no{boxAt.width - 16 - 84, boxAt.height - 16 - 26, boxAt.width - 16, boxAt.height - 16};
    EXPECT_GT(textPixels(picture(question), no), 10) << "the No caption";
    click(boxAt.x + middleX(no), boxAt.y + middleY(no));
    ASSERT_TRUE(awaitGone(question, 30)) << "the click on No did not reach the question";
    EXPECT_TRUE(program->running());
    EXPECT_GT(lightPixels(picture(main), rack), 200) << "the changed instrument stays";
    keep(main, "zantrel-drop-replace-kept.png");

    // Closing the window asks, as the rack holds a changed instrument; Yes
    // ends the program.
    platform::x11::X11TestClient client;
    ASSERT_TRUE(client.open(server.display()));
    client.sendDeleteWindow(main);
    const uint32_t quit = awaitWindow(*program, [&] { return messageBox(); }, 30);
    ASSERT_NE(quit, 0u) << "no question before the changes are lost";
    const Geometry quitAt = geometry(quit);
    const Area yes{quitAt.width - 16 - 84 - 8 - 84, quitAt.height - 16 - 26, quitAt.width - 16 - 84 - 8,
                   quitAt.height - 16};
    click(quitAt.x + middleX(yes), quitAt.y + middleY(yes));
    EXPECT_EQ(program->wait(120), 0) << said();
}

// With the options' "Automatically add loaded / saved files to database"
// on (as for a new user), an instrument double-clicked in the Files tab
// is in the database at once: the Database tab finds it by a typed word,
// with no scan.
TEST_F(ProgramDesktopTest, ALoadedInstrumentIsFoundInTheDatabaseTabWithoutAScan)
{
    const fs::path file = home / "Desktop" / "Tone.zqi";
    {
        ASSERT_TRUE(enginetest::createTestPools());
        zt::startProgramServices();
        zt::InstrumentRecipe recipe;
        recipe.zones.push_back({e2e::soxTone(dir / "tone.wav", 440.0, 4800, 48000), 60});
        e2e::buildAndSave(recipe, file, 1, 48000, 512, {});
        destroyGlobalPools();
    }
    ASSERT_FALSE(HasFatalFailure());
    settings.emplace_back("AB2 AudioDevice", "WASAPI (Shared Mode) default (default)");
    storeNumbers({{"lastBrowserView", BrowserContainerForm::kFiles}});
    auto program = start({});
    const uint32_t main = mainWindow(*program);
    ASSERT_NE(main, 0u) << "no main window; the program said: " << said();
    const Geometry at = geometry(main);
    const int32_t top = at.height - 640;
    const Area rack{340, top + 100, 900, top + 140};
    const Area fileRow{30, top + 304, 110, top + 319};
    const Area countLabel{200, top + 322, 298, top + 338};
    const auto until = [&](const std::function<bool()>& done, int seconds) {
        for (int i = 0; i < seconds * 4 && program->running(); ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return done();
    };
    click(at.x + 48, at.y + top + 125);
    ASSERT_TRUE(until([&] { return lightPixels(picture(main), fileRow) > 20; }, 30)) << "Tone.zqi in the list";
    const int32_t rackBefore = lightPixels(picture(main), rack);
    x("xdotool mousemove " + std::to_string(at.x + 65) + " " + std::to_string(at.y + top + 311) +
      " click --repeat 2 --delay 80 1");
    ASSERT_TRUE(until([&] { return lightPixels(picture(main), rack) > rackBefore + 20; }, 120)) << "loaded";

    // The Database tab, and a word of the instrument's name.
    click(at.x + 170, at.y + top + 73);
    click(at.x + 60, at.y + top + 330);
    x("xdotool type --window " + std::to_string(main) + " --delay 50 tone");
    EXPECT_TRUE(until([&] { return lightPixels(picture(main), countLabel) > 20; }, 60))
        << "\"1 results\": the loaded file is in the database";
    keep(main, "zantrel-database-finds-loaded.png");
    EXPECT_EQ(messageBox(), 0u) << said();
    closeMainWindow(*program);
}

// The JACK server the program plays through shuts down while it runs: a
// box says that the device is gone and where to choose another; its OK
// closes it, and the program goes on until the user closes it.
TEST_F(ProgramDesktopTest, TheJackServerShuttingDownIsSaidInABoxAndTheProgramGoesOn)
{
    auto jack = std::make_unique<zt::JackServer>(256);
    if (!jack->running())
        GTEST_SKIP() << jack->skipReason();
    extraEnvironment.push_back("JACK_DEFAULT_SERVER=" + jack->name());
    settings.emplace_back("AB2 AudioDevice", "Jack Jack audio device");
    auto program = start({});
    const uint32_t main = mainWindow(*program);
    ASSERT_NE(main, 0u) << said();
    ASSERT_FALSE(e2e::firstJackOutputPort(120).empty()) << "the program plays through the server; " << said();
    EXPECT_EQ(messageBox(), 0u) << said();

    jack.reset();
    const uint32_t box = awaitWindow(*program, [&] { return messageBox(); }, 120);
    ASSERT_NE(box, 0u) << "no message box; the program said: " << said();
    const Geometry boxAt = geometry(box);
    const zt::XwdImage boxImage = picture(box);
    keep(0, "zantrel-audio-device-lost.png");
    EXPECT_GT(boxImage.count(16, 16, 48, 48, 0xD89A28), 500) << "the warning icon";
    constexpr int32_t kTextLeft = 16 + 32 + 14;
    EXPECT_EQ(textLines(boxImage, {kTextLeft, 16, boxAt.width - 16, boxAt.height - 16 - 26 - 14}), 2);
    const Area okButton{boxAt.width - 16 - 84, boxAt.height - 16 - 26, boxAt.width - 16, boxAt.height - 16};
    click(boxAt.x + middleX(okButton), boxAt.y + middleY(okButton));
    EXPECT_TRUE(awaitGone(box, 60));
    EXPECT_TRUE(program->running());
    closeMainWindow(*program);
}

// A user who connected the program's first output in a patchbay looks at
// the options' Audio page and closes them, changing nothing: the program
// routes its outputs again then, and the port, which still carries what its
// name says, keeps its connection. The ports are the output strips' 18
// channels, named after them.
TEST_F(ProgramDesktopTest, APatchbaysConnectionOutlivesTheOptionsClosedOnTheAudioPage)
{
    if (!zt::haveProgram("jack_connect") || !zt::haveProgram("jack_lsp"))
        GTEST_SKIP() << "the JACK tools are not installed";
    zt::JackServer jack(256);
    if (!jack.running())
        GTEST_SKIP() << jack.skipReason();
    extraEnvironment.push_back("JACK_DEFAULT_SERVER=" + jack.name());
    settings.emplace_back("AB2 AudioDevice", "Jack Jack audio device");
    auto program = start({});
    const uint32_t main = mainWindow(*program);
    ASSERT_NE(main, 0u) << said();
    const std::string port = e2e::firstJackOutputPort(120);
    ASSERT_EQ(port, "Quorvane:Out 1 - st. 1 L") << said();
    ASSERT_EQ(zt::runCommand("jack_connect '" + port + "' system:playback_1").exitCode, 0);
    const auto connected = [&] {
        return zt::runCommand("jack_lsp -c '" + port + "'").output.find("   system:playback_1\n") != std::string::npos;
    };
    ASSERT_TRUE(connected());

    const Geometry at = geometry(main);
    const int32_t top = at.height - 640;
    uint32_t options = 0;
    for (int attempt = 0; attempt < 10 && options == 0 && program->running(); ++attempt) {
        click(at.x + 622, at.y + top + 17); // the header's Options button
        options = awaitWindow(*program, [&] { return shown("Options").empty() ? 0u : shown("Options")[0]; }, 10);
    }
    ASSERT_NE(options, 0u) << "no options dialog; the program said: " << said();
    const Geometry optionsAt = geometry(options);
    click(optionsAt.x + 653, optionsAt.y + 19); // the Audio tab
    std::this_thread::sleep_for(std::chrono::seconds(1));
    keep(options, "zantrel-options-audio-jack.png");
    click(optionsAt.x + 737, optionsAt.y + 309); // Close
    ASSERT_TRUE(awaitGone(options, 60)) << said();

    // The routing runs as the options close; a port made anew would have
    // come back unconnected by now.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(connected()) << zt::runCommand("jack_lsp -c").output;
    std::vector<std::string> ports;
    std::istringstream listed(zt::runCommand("jack_lsp").output);
    for (std::string line; std::getline(listed, line);)
        if (line.rfind("Quorvane:", 0) == 0)
            ports.push_back(line);
    EXPECT_EQ(ports.size(), 18u) << zt::runCommand("jack_lsp").output;
    EXPECT_NE(std::find(ports.begin(), ports.end(), "Quorvane:Out 10 - surr. 5.1 Rs"), ports.end());
    EXPECT_EQ(messageBox(), 0u) << said();
    closeMainWindow(*program);
}

} // namespace
